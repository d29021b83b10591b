#pragma once
// The hot-load runtime, on Lua 5.4. It takes two kinds of image:
//
//  - Metadata images describe one native module as code images may use it:
//      {"format":"hotshell-metadata/1","module":"Hotshell.Engine.Core.dll",
//       "types":[{"name":"Hotshell.Engine.Transform","members":["localPosition", ...]}]}
//    Only the listed types and members of modules whose image is loaded are visible to Lua.
//    `hotshell metadata --out DIR` writes every native module's image from the registry.
//  - Code images are Lua chunks. Loading one runs it with a module object through which it
//    defines its types by full name:
//      local module = ...
//      local Paths = module:Type("Kiln.AssetBundleManager")
//      function Paths.GetAssetsBundleWebRequestSubPath(name) return "AssetBundles/" .. name end
//      local Root = module:Component("Kiln.GameRoot", { speed = "number", title = {"string", "Kiln"} })
//      function Root:Update() self.transform:Translate(Hotshell.Engine.Vector3(self.speed, 0, 0)) end
//    Component types join the reflection registry, so scenes and templates can name them.
//
// Reflection over a loaded code image: type by full name → public method by name → Invoke
// with a target and arguments → a Value. A Lua error anywhere (hook, method, callback) is a
// ScriptError carrying the Lua traceback; no C++ exception ever crosses Lua's C frames.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/bytes.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace hotshell::hotload {

enum class Mode {
  Exact = 0,     // every listed type and member must exist natively
  Superset = 1,  // the image may list types and members the native module lacks
};

enum class LoadResult {
  OK = 0,
  InvalidImage,       // not a metadata image: not JSON, or not of the image's shape
  UnsupportedFormat,  // a metadata image of another format version
  UnknownModule,      // names no native module of this build
  AlreadyLoaded,      // this module's metadata is loaded already; the first load stays
  MissingType,        // Exact: a listed type is not in the native module
  MissingMember,      // Exact: a listed member is not on its native type
  UnknownMode,        // a mode this runtime does not have
  ModuleMismatch,     // the image names another module than the one it was loaded for
};

const char* ModeName(Mode mode);              // "Exact", "Superset"; "Unknown" for others
const char* ResultName(LoadResult result);    // the enumerator's name, e.g. "AlreadyLoaded"

// A code image that did not load (its message is Lua's, e.g. "MainCode.dll:3: syntax error ...")
// or did not run (its stack trace is the Lua traceback).
class LoadError : public ScriptError {
 public:
  using ScriptError::ScriptError;
};

class ScriptClass;
class LuaState;
class LuaRef;

class CodeMethod {
 public:
  const std::string& name() const { return _name; }
  // A method whose first parameter is `self` gets the target: a live instance of the type is
  // passed as its Lua table, any other object as itself. Other methods are static and ignore
  // the target. Returns the first result; a result of no Value kind (a plain table) is none.
  // Throws ScriptError when the Lua call fails.
  Value Invoke(Object* target, std::span<const Value> args) const;
  bool takesSelf() const { return _takesSelf; }

 private:
  friend class CodeType;
  std::string _name;
  bool _takesSelf = false;
  std::shared_ptr<ScriptClass> _class;
  std::shared_ptr<LuaRef> _function;
};

class CodeType {
 public:
  explicit CodeType(std::shared_ptr<ScriptClass> cls);
  ~CodeType();
  const std::string& fullName() const;
  bool isComponent() const;
  // A public method: a function of the type whose name does not start with "_". Looked up when
  // asked, so methods added after the image loaded are found too.
  const CodeMethod* FindMethod(const std::string& name) const;

 private:
  std::shared_ptr<ScriptClass> _class;
  mutable std::vector<std::unique_ptr<CodeMethod>> _methods;
};

class CodeImage {
 public:
  const std::string& name() const { return _name; }
  const CodeType* FindType(const std::string& fullName) const;  // nullptr when not defined here
  std::vector<std::string> TypeNames() const;                    // in definition order

 private:
  friend class Runtime;
  std::string _name;
  std::vector<std::unique_ptr<CodeType>> _types;
};

class Runtime {
 public:
  static Runtime& Main();
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Loads a metadata image; the answer is logged by the caller and never thrown. With a module
  // (the one its file is named after) the image must name that module, so a misnamed image can
  // neither load as another module nor make that module's own image answer AlreadyLoaded.
  LoadResult LoadMetadata(ByteView image, Mode mode, const std::string& module = "");
  bool IsModuleVisible(const std::string& module) const;
  std::vector<std::string> LoadedModules() const;  // in load order

  // Loads and runs a code image. Throws LoadError when the chunk does not load or run; the
  // types it defined are then discarded. Loading an image again redefines its types.
  // `precompiled`: this one image may be a precompiled chunk (its bytes were checked against a
  // signed release); what it loads itself stays under AllowPrecompiled.
  std::shared_ptr<CodeImage> LoadCodeImage(ByteView image, const std::string& name, bool precompiled = false);

  // Precompiled chunks: Lua does not verify bytecode, and malformed bytecode can corrupt the
  // process, so they are refused unless allowed here. Off by default.
  void AllowPrecompiled(bool allow);
  bool allowsPrecompiled() const;
  // Lua source compiled to a precompiled chunk (for publishing), in a state of its own. The chunk
  // keeps its line information and its source name, as LoadCodeImage names a source image (the
  // image name, and the file a closing WithSourceName line names), so its errors and tracebacks
  // read "MainCode.dll.bytes: code/MainCode.lua:12:"; `strip` drops both (a smaller chunk whose
  // errors read "?:"). Throws LoadError when the source does not compile.
  static Bytes Precompile(ByteView source, const std::string& name, bool strip = false);

  // Runs Lua source in the runtime's global environment and returns its first result
  // (tests, consoles). Throws ScriptError.
  Value Execute(std::string_view source, const std::string& chunkName = "chunk");

  // Time budgets and heap cap of scripts; from app.json unless set here (kept until Reset).
  void Limits(const ScriptLimits& limits);

  MemoryStats Heap() const;  // scriptHeapSize: high-water mark since the last collection; Used: now
  void CollectGarbage();

  // A fresh runtime: every code image, scripted type and loaded module is dropped and
  // precompiled chunks are refused again. Components of the old state that are still alive
  // become inert. For tests and a full restart.
  void Reset();

 private:
  std::shared_ptr<LuaState> State();
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// How a scripted component came up: whether its Start has run, and the first error its Awake or
// Start threw (the hook's name, then the error's first line; empty: none). errorOrder orders
// such errors across the process (0: none), so the earliest of several, the cause rather than a
// consequence, can be told. Nothing for a component that is not scripted.
struct ScriptStart {
  bool ran = false;
  std::string error;
  uint64_t errorOrder = 0;
};
std::optional<ScriptStart> ScriptStartOf(const Component& component);

// [SECTION] Checking a code image's source

// A code image's source with the name of the file it comes from ("code/MainCode.lua") on a
// comment line at its end; errors of that image then name the file as well as the image
// ("MainCode.dll: code/MainCode.lua:12: ..."). The image stays a plain Lua chunk.
Bytes WithSourceName(ByteView source, const std::string& sourceFile);

// Compiles Lua source text without running it, in a state of its own. Returns the compiler's
// message ("<chunkName>:<line>: ...") when it does not compile, else an empty text.
std::string CompileError(ByteView source, const std::string& chunkName);

// [SECTION] Metadata images of this build's native modules

// The packaged modules and the host-bridge module, then any other module a native type names.
std::vector<std::string> NativeModules();
// The metadata image of one native module, from the registry.
std::string MetadataImage(const std::string& module);

struct MetadataSummary {
  std::string module;
  std::string path;  // the file written: the module name, with no extension added
  size_t types = 0, members = 0, bytes = 0;
};
// Writes every native module's image into folder (made if missing). Throws fs::Error.
std::vector<MetadataSummary> WriteMetadataImages(
    const std::string& folder, const std::function<void(const MetadataSummary&, size_t index, size_t count)>& progress = {});

}  // namespace hotshell::hotload
