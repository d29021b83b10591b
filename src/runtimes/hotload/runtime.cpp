// [SECTION] The runtime and its state
// [SECTION] Metadata images
// [SECTION] Code images
// [SECTION] Reflection over code images
#include <algorithm>
#include <optional>

#include "runtimes/hotload.h"
#include "runtimes/hotload/bindings.h"
#include "runtimes/hotload/code_module.h"
#include "runtimes/hotload/lua_state.h"
#include "runtimes/hotload/metadata.h"
#include "runtimes/hotload/script_class.h"
#include "runtimes/hotload/values.h"
#include "services/trace.h"

namespace hotshell::hotload {

// [SECTION] The runtime and its state

struct Runtime::Impl {
  // LuaState keeps a reference to this object, so it is declared first: members go in reverse
  // order, and the state closes while the reference still holds.
  Visibility visibility;
  std::shared_ptr<LuaState> state;  // made on first use; the only owner
  // This and the limits live outside the state so that values set before its first use are there
  // when State() builds it.
  bool allowPrecompiled = false;
  std::optional<ScriptLimits> limits;
};

Runtime& Runtime::Main() {
  static Runtime runtime;
  return runtime;
}

// Both hooks capture this, so the destructor takes them out before anything else goes.
Runtime::Runtime() : _impl(std::make_unique<Impl>()) {
  Memory::SetScriptHeap([this] { return Heap(); }, [this] { CollectGarbage(); });
}

Runtime::~Runtime() {
  Memory::SetScriptHeap(nullptr, nullptr);
  Reset();
}

// The new state is stored only once OpenRuntime has succeeded. If Call throws, the local pointer
// closes the half-opened state and the next use starts afresh.
std::shared_ptr<LuaState> Runtime::State() {
  if (_impl->state) return _impl->state;
  auto state = std::make_shared<LuaState>(_impl->visibility, _impl->allowPrecompiled);
  // Set before the first Call, which already takes its time budget from the limits.
  if (_impl->limits) state->limits = *_impl->limits;
  lua_State* L = state->L();
  lua_pushcfunction(L, Native<OpenRuntime>);
  Call(L, 0, 0);
  _impl->state = std::move(state);
  return _impl->state;
}

// Returns the runtime to its defaults: metadata, limits and the precompiled permission have to be
// given again before the next load.
void Runtime::Reset() {
  if (_impl->state) {
    // The names come from the state's own map, so the registry is cleared before the state goes.
    for (const auto& [name, cls] : _impl->state->classes) Registry::Main().Remove(name);
    _impl->state.reset();  // closes the Lua state; references into it turn inert
  }
  // Cleared after the state, which refers to it and may still run finalizers while closing.
  _impl->visibility.Clear();
  _impl->allowPrecompiled = false;
  _impl->limits.reset();
}

void Runtime::Limits(const ScriptLimits& limits) {
  _impl->limits = limits;
  if (_impl->state) _impl->state->limits = limits;
}

void Runtime::AllowPrecompiled(bool allow) {
  _impl->allowPrecompiled = allow;
  // Takes effect at once for scripts too: the sandboxed load() reads this flag at each call.
  if (_impl->state) _impl->state->allowPrecompiled = allow;
}

bool Runtime::allowsPrecompiled() const { return _impl->allowPrecompiled; }

// The size reported is the peak since it was last reset, not memory reserved. Asking does not
// create a state.
MemoryStats Runtime::Heap() const {
  MemoryStats m;
  if (!_impl->state) return m;
  m.scriptHeapSize = _impl->state->peakBytes();
  m.scriptHeapUsed = _impl->state->bytesInUse();
  return m;
}

void Runtime::CollectGarbage() {
  if (!_impl->state) return;
  lua_gc(_impl->state->L(), LUA_GCCOLLECT);
  _impl->state->ResetPeak();
}

// Takes source text only, even where precompiled chunks are allowed. The result is converted to a
// Value before the guard drops it from the stack.
Value Runtime::Execute(std::string_view source, const std::string& chunkName) {
  auto state = State();
  lua_State* L = state->L();
  StackGuard guard(L);
  if (luaL_loadbufferx(L, source.data(), source.size(), ("=" + chunkName).c_str(), "t") != LUA_OK)
    throw ScriptError(ErrorText(L, -1), "");
  Call(L, 0, 1);
  return ResultValue(L, -1);
}

// [SECTION] Metadata images

LoadResult Runtime::LoadMetadata(ByteView image, Mode mode, const std::string& expectedModule) {
  // Stays empty when the image names no module; a refused image that names one is still traced
  // under it.
  std::string module;
  const LoadResult result = _impl->visibility.Load(
      std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), mode, expectedModule, &module);
  trace::Emit("metadata_load", {{"module", module}, {"mode", ModeName(mode)}, {"ret", ResultName(result)}});
  return result;
}

bool Runtime::IsModuleVisible(const std::string& module) const { return _impl->visibility.ModuleLoaded(module); }

std::vector<std::string> Runtime::LoadedModules() const { return _impl->visibility.modules(); }

// [SECTION] Code images

constexpr std::string_view kSourceLine = "\n--# source: ";

// The chunk name of a code image: its image name, and the file it was published from when its
// last line names one, so that errors lead to the file the team edits.
std::string ChunkName(ByteView image, const std::string& name) {
  // For example, "return 1\n--# source: code/A.lua\n" loaded as "X" has the marker at 8 and the
  // path from 21, giving "=X: code/A.lua". The leading "=" makes Lua show the name as it stands.
  const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
  // The last marker counts. Code following it would leave a newline inside the path, which fails
  // the character test below, so the plain name is used.
  const size_t at = text.rfind(kSourceLine);
  if (at == std::string_view::npos) return "=" + name;
  std::string_view source = text.substr(at + kSourceLine.size());
  if (source.ends_with('\n')) source.remove_suffix(1);
  // Only a plain short path on the very last line: the name is shown, never trusted.
  const bool plain = !source.empty() && source.size() <= 48 &&
                     std::all_of(source.begin(), source.end(), [](char c) { return c > ' ' && c < 0x7f; });
  return plain ? "=" + name + ": " + std::string(source) : "=" + name;
}

// The path is not checked here: one with a space or over 48 characters is still appended, but
// ChunkName then ignores it.
Bytes WithSourceName(ByteView source, const std::string& sourceFile) {
  Bytes out(source.begin(), source.end());
  // A comment on a line of its own after the last: the line numbers of the source stay as they are.
  const std::string line = std::string(kSourceLine) + sourceFile + "\n";
  out.insert(out.end(), line.begin(), line.end());
  return out;
}

// Runs the image's chunk once with a fresh module as its only argument and returns a handle to the
// types it defined. Every failure of compiling or running surfaces as LoadError, including a spent
// time budget or a full heap, since both derive from ScriptError.
std::shared_ptr<CodeImage> Runtime::LoadCodeImage(ByteView image, const std::string& name, bool precompiled_) {
  auto state = State();
  lua_State* L = state->L();
  StackGuard guard(L);
  // Lua tells binary chunks from text by this same first byte.
  const bool precompiled = !image.empty() && image[0] == static_cast<uint8_t>(LUA_SIGNATURE[0]);
  const bool binaryAllowed = state->allowPrecompiled || precompiled_;
  if (precompiled && !binaryAllowed) {
    trace::Emit("code_load", {{"name", name}, {"ok", false}});
    throw LoadError(name + ": precompiled chunks are not accepted by this runtime", "");
  }

  CodeModule module(name);
  module.Push(L);  // anchor, module
  // An absolute index, so it stays right while the chunk and module above it come and go.
  const int anchor = lua_gettop(L) - 1;
  const std::string chunkName = ChunkName(image, name);
  if (luaL_loadbufferx(L, reinterpret_cast<const char*>(image.data()), image.size(), chunkName.c_str(),
                       binaryAllowed ? "bt" : "t") != LUA_OK)
  {
    trace::Emit("code_load", {{"name", name}, {"ok", false}});
    throw LoadError(ErrorText(L, -1), "");
  }
  // Call expects the function below its arguments.
  lua_insert(L, -2);  // anchor, chunk, module
  try {
    Call(L, 1, 0, state->limits.loadSeconds);
  } catch (const ScriptError& e) {
    // Done before the throw, while the guard has not yet cut the anchor off the stack.
    CodeModule::Close(L, anchor);
    trace::Emit("code_load", {{"name", name}, {"ok", false}});
    throw LoadError(e.what(), e.stackTrace());  // the types it defined go with the module
  }
  CodeModule::Close(L, anchor);
  // Reached only when the whole chunk ran, so an image failing halfway is never sealed and yields
  // no handle.
  module.Seal(*state);

  auto handle = std::make_shared<CodeImage>();
  handle->_name = name;
  for (const auto& cls : module.classes) handle->_types.push_back(std::make_unique<CodeType>(cls));
  trace::Emit("code_load", {{"name", name}, {"ok", true}, {"types", static_cast<int64_t>(module.classes.size())}});
  return handle;
}

// [SECTION] Reflection over code images

const CodeType* CodeImage::FindType(const std::string& fullName) const {
  for (const auto& t : _types)
    if (t->fullName() == fullName) return t.get();
  return nullptr;
}

std::vector<std::string> CodeImage::TypeNames() const {
  std::vector<std::string> out;
  for (const auto& t : _types) out.push_back(t->fullName());
  return out;
}

CodeType::CodeType(std::shared_ptr<ScriptClass> cls) : _class(std::move(cls)) {}
CodeType::~CodeType() = default;
const std::string& CodeType::fullName() const { return _class->fullName; }
bool CodeType::isComponent() const { return _class->isComponent; }

// Returned pointers stay good as the list grows, because it owns each method separately.
// Redefining a function adds a second entry under the same name; a pointer obtained earlier goes
// on calling the old function.
const CodeMethod* CodeType::FindMethod(const std::string& name) const {
  if (name.empty() || name[0] == '_') return nullptr;  // "_" marks what a type keeps to itself
  // Declared before the guard, so the stack is restored while the state is surely still open.
  auto state = _class->table.Lock();
  if (!state) return nullptr;
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  _class->table.Push(L);
  lua_pushlstring(L, name.data(), name.size());
  // A raw read: inherited functions reached through a metatable are not found, and neither are
  // non-function values.
  if (lua_rawget(L, -2) != LUA_TFUNCTION) return nullptr;
  const int function = lua_gettop(L);
  for (const auto& m : _methods) {  // the same function as last time: the same method
    if (m->_name != name) continue;
    m->_function->Push(L);
    const bool same = lua_rawequal(L, -1, function);
    lua_pop(L, 1);
    if (same) return m.get();
  }
  auto method = std::make_unique<CodeMethod>();
  method->_name = name;
  method->_takesSelf = TakesSelf(L, function);
  method->_class = _class;
  method->_function = std::make_shared<LuaRef>(L, function);
  _methods.push_back(std::move(method));
  return _methods.back().get();
}

// The local pointer keeps the state open until the call returns, even if the runtime is reset
// meanwhile.
Value CodeMethod::Invoke(Object* target, std::span<const Value> args) const {
  auto state = _function->Lock();
  if (!state) throw ReflectionError(_class->fullName + "." + _name + " belongs to a runtime that has been reset");
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  _function->Push(L);
  return CallScriptMethod(L, _takesSelf, target, args);
}

// Compiles in a throwaway state without running anything; an empty result means the source
// compiles.
std::string CompileError(ByteView source, const std::string& chunkName) {
  lua_State* L = luaL_newstate();
  if (!L) throw std::runtime_error("cannot start Lua to compile " + chunkName);
  const std::string chunk = "=" + chunkName;
  const int status = luaL_loadbufferx(L, reinterpret_cast<const char*>(source.data()), source.size(), chunk.c_str(), "t");
  // Copied out here because lua_close frees Lua's own string.
  std::string message = status == LUA_OK ? "" : lua_tostring(L, -1);
  lua_close(L);
  return message;
}

}  // namespace hotshell::hotload
