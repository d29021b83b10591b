#include "runtimes/hotload/lua_state.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/log.h"
#include "engine/native_memory.h"
#include "engine/time.h"

namespace hotshell::hotload {

// [SECTION] The state

namespace {
constexpr int kHookInterval = 1000;  // instructions between two looks at the clock
}

LuaState::LuaState(const Visibility& visibility_, bool allowPrecompiled_)
    : visibility(visibility_),
      allowPrecompiled(allowPrecompiled_),
      limits(Application::scriptLimits()),
      frameBudget(limits) {
  _L = lua_newstate(&LuaState::Allocate, this);
  if (!_L) throw std::bad_alloc();
  *static_cast<LuaState**>(lua_getextraspace(_L)) = this;
  // Threads inherit the hook of the thread that makes them, so every coroutine is counted too.
  lua_sethook(_L, &LuaState::CountHook, LUA_MASKCOUNT, kHookInterval);
  lua_setwarnf(_L, &LuaState::Warn, this);
  // Every entry from C++ is protected, so reaching the panic handler is a bug in this runtime.
  lua_atpanic(_L, [](lua_State* L) {
    std::fprintf(stderr, "hotshell: unprotected Lua error: %s\n", lua_tostring(L, -1));
    return 0;
  });
}

LuaState::~LuaState() {
  _closing = true;
  _strayArmed = false;  // the finalizers that run at close share one fresh budget
  if (_L) lua_close(_L);
}

void LuaState::RefuseWhenClosing(lua_State* L, const std::string& what) {
  if (Of(L)._closing) throw ReflectionError(what + ": the script runtime is closing");
}

void LuaState::RefuseWhenOverCap(lua_State* L) {
  if (_depth == 0 || _inUse <= limits.heapBytes) return;
  // A full collection walks the whole heap. Once one has left the heap past the cap, the next
  // waits for a later frame or for fresh allocation worth a slice of the cap: thousands of hooks
  // a frame at the cap would otherwise pay one each.
  const int64_t frame = Time::frameCount();
  if (frame != _fullFrame || _grown - _fullGrown >= limits.heapBytes / 16) {
    lua_gc(L, LUA_GCCOLLECT);
    if (_inUse <= limits.heapBytes) return;
    _fullFrame = frame;
    _fullGrown = _grown;
  }
  _starvedFrame = frame;
  throw std::runtime_error("not enough memory");
}

bool LuaState::Starved() const {
  return _starvedFrame == Time::frameCount() && _inUse > limits.heapBytes - limits.heapBytes / 16;
}

LuaState& LuaState::Of(lua_State* L) { return **static_cast<LuaState**>(lua_getextraspace(L)); }

void* LuaState::Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
  auto* self = static_cast<LuaState*>(ud);
  if (!ptr) oldSize = 0;  // then it names the kind of object being made, not a size
  if (newSize == 0) {
    std::free(ptr);
    self->_inUse -= static_cast<int64_t>(oldSize);
    return nullptr;
  }
  // Refused only while script code runs under an entry's protected call: native code pushing a
  // hook's name or arguments before that call, or working for the script inside a native call, has
  // no protected frame to raise into (a failure there would abort the app).
  const bool grows = newSize > oldSize;
  if (grows && self->_depth > 0 && self->_native == 0 &&
      self->_inUse + static_cast<int64_t>(newSize - oldSize) > self->limits.heapBytes && !self->FinalizingNative()) {
    self->_starvedFrame = Time::frameCount();
    return nullptr;  // Lua collects and retries, then raises "not enough memory"
  }
  void* p = std::realloc(ptr, newSize);
  if (!p) return nullptr;
  self->_inUse += static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize);
  if (grows) self->_grown += static_cast<int64_t>(newSize - oldSize);
  if (self->_inUse > self->_peak) self->_peak = self->_inUse;
  return p;
}

// Lua stops its collector while it runs a finalizer (lua_gc answers -1 then). A refused allocation
// there (its call frame, its stack) would fail the finalizer for good: a native box's finalizer
// then never releases what it holds. A script's own finalizer stays under the cap.
bool LuaState::FinalizingNative() const {
  return _L && !scriptFinalizer && lua_gc(_L, LUA_GCISRUNNING) == -1;
}

// [SECTION] Budgets

namespace {
std::chrono::nanoseconds ThreadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}
}  // namespace

void LuaState::Budget::Arm(Clock::time_point now, double seconds) {
  allowed = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  start = now;
  deadline = now + allowed;
  cpuStart = ThreadCpuTime();
  subscriberStart = Debug::SubscriberNanoseconds();
}

LuaState::Clock::duration LuaState::Budget::Used() const {
  const std::chrono::nanoseconds captured(Debug::SubscriberNanoseconds() - subscriberStart);
  return std::chrono::duration_cast<Clock::duration>(ThreadCpuTime() - cpuStart - captured);
}

LuaState::Clock::duration LuaState::Budget::UsedAtEnd(Clock::time_point now) const {
  const Clock::duration wall = now - start;
  return wall < std::chrono::milliseconds(1) ? wall : Used();
}

bool LuaState::Budget::Spent(Clock::time_point now) {
  const Clock::duration used = Used();
  if (used >= allowed) return true;
  deadline = now + (allowed - used);
  return false;
}

bool LuaState::EnterNested() {
  if (_nesting >= kMaxNesting) return false;
  ++_nesting;
  return true;
}

LuaState::Entry::Entry(lua_State* L, double seconds) : _state(Of(L)), _savedNative(_state._native) {
  if (_state._depth++ == 0) {
    _state._overran = false;
    _state._budget.Arm(Clock::now(), seconds > 0 ? seconds : _state.limits.callSeconds);
  }
  _state._native = 0;
}

LuaState::Entry::~Entry() {
  _state._native = _savedNative;
  _state.LeaveNested();
  if (--_state._depth == 0) {
    _state._strayArmed = false;
    _state._lastEntry = _state._budget.UsedAtEnd(Clock::now());
    _state.frameBudget.Spend(_state._lastEntry);
  }
}

void LuaState::CountHook(lua_State* L, lua_Debug*) {
  LuaState& s = Of(L);
  const Clock::time_point now = Clock::now();
  if (s._depth == 0 && !s._strayArmed) {
    s._strayArmed = true;
    s._strayOverran = false;
    s._strayBudget.Arm(now, s.limits.callSeconds);
  }
  Budget& budget = s._depth == 0 ? s._strayBudget : s._budget;
  if (now < budget.deadline || !budget.Spent(now)) {
    if (lua_gethookcount(L) != kHookInterval) lua_sethook(L, &LuaState::CountHook, LUA_MASKCOUNT, kHookInterval);
    return;
  }
  if (s._depth > 0) s._overran = true;
  else s._strayOverran = true;
  // From now on every instruction checks, so a pcall in a loop cannot swallow the error for long.
  lua_sethook(L, &LuaState::CountHook, LUA_MASKCOUNT, 1);
  luaL_error(L, "script ran past its time budget (an endless loop?)");
}

// Finalizer errors arrive as warnings, in pieces; each whole one becomes an error entry.
void LuaState::Warn(void* ud, const char* message, int toContinue) {
  auto* self = static_cast<LuaState*>(ud);
  self->_warning += message;
  if (toContinue) return;
  std::string text;
  text.swap(self->_warning);
  if (text.starts_with('@')) return;  // control messages ("@on", "@off")
  try {
    Debug::LogError("Lua: " + text);
  } catch (...) {  // a warning must not unwind through Lua's C frames
  }
}

// [SECTION] References

LuaRef::LuaRef(lua_State* L, int index) : _state(LuaState::Of(L).weak_from_this()) {
  // Taken on the thread that holds the value: a coroutine's index means nothing on the main one.
  lua_pushvalue(L, index);
  _ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LuaRef::~LuaRef() {
  if (auto state = Lock()) luaL_unref(state->L(), LUA_REGISTRYINDEX, _ref);
}

std::shared_ptr<LuaState> LuaRef::Lock() const { return _state.lock(); }

// [SECTION] Protected calls

namespace {

// Keeps the message and the traceback apart: log entries show them as condition and stack.
int MessageHandler(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) lua_pushvalue(L, 1);
  else if (luaL_getmetafield(L, 1, "__tostring") != LUA_TNIL) luaL_tolstring(L, 1, nullptr);
  else lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  const int message = lua_gettop(L);
  lua_createtable(L, 2, 0);
  lua_pushvalue(L, message);
  lua_rawseti(L, -2, 1);
  luaL_traceback(L, L, nullptr, 1);
  lua_rawseti(L, -2, 2);
  return 1;
}

std::string StringAt(lua_State* L, int index) {
  size_t size = 0;
  const char* text = lua_tolstring(L, index, &size);
  return text ? std::string(text, size) : std::string();
}

thread_local char t_kept[4096];

}  // namespace

std::string ErrorText(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) return StringAt(L, index);
  return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

void Call(lua_State* L, int nargs, int nresults, double budgetSeconds) {
  const int base = lua_gettop(L) - nargs;
  if (!LuaState::Of(L).EnterNested()) {
    lua_settop(L, base - 1);
    throw ScriptError(LuaState::kTooDeep, "");
  }
  lua_pushcfunction(L, MessageHandler);
  lua_insert(L, base);
  LuaState::Entry entry(L, budgetSeconds);
  const int status = lua_pcall(L, nargs, nresults, base);
  if (status == LUA_OK) {
    lua_remove(L, base);
    return;
  }
  std::string message, trace;
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_rawgeti(L, -1, 1);
    message = StringAt(L, -1);
    lua_rawgeti(L, -2, 2);
    trace = StringAt(L, -1);
  } else {
    message = ErrorText(L, -1);  // out of memory, or an error inside the handler
  }
  lua_settop(L, base - 1);
  if (entry.overran()) throw BudgetExceeded(message, trace);
  if (status == LUA_ERRMEM || LuaState::Of(L).Starved() || NativeMemory::Over()) throw HeapExhausted(message, trace);
  throw ScriptError(message, trace);
}

namespace detail {

int RunGuarded(lua_State* L, int (*body)(lua_State*)) noexcept {
  try {
    // What native calls allocate for the script passes the cap only by one call's worth: a script
    // already past it gets "not enough memory" here, where raising it is still safe.
    LuaState::Of(L).RefuseWhenOverCap(L);
    NativeMemory::RefuseWhenOver();  // likewise native memory held for scripts
    LuaState::NativeScope native(L);
    return body(L);
  } catch (const std::exception& e) {
    std::snprintf(t_kept, sizeof t_kept, "%s", e.what());
  } catch (...) {
    std::snprintf(t_kept, sizeof t_kept, "%s", "unknown native error");
  }
  return -1;
}

int RaiseKeptError(lua_State* L) {
  luaL_where(L, 1);
  lua_pushstring(L, t_kept);
  lua_concat(L, 2);
  return lua_error(L);
}

}  // namespace detail

}  // namespace hotshell::hotload
