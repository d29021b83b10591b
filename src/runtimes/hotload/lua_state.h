#pragma once
// The Lua state of the hot-load runtime and the rules for crossing between C++ and Lua:
//  - C++ enters Lua only through Call: lua_pcall with a message handler that takes the
//    traceback at the point of the error. A failed call is thrown as ScriptError.
//  - Every lua_CFunction is Native<Body>: a C++ exception is caught inside the body, its text
//    copied out, and lua_error is raised only once no C++ object is left on the C frame.
//    Bodies call only Lua functions that cannot raise (raw accessors, pushes) while they hold
//    C++ objects; the one exception is running out of memory.
//  - C++ holds Lua values through LuaRef, which holds the state weakly: a value that outlives
//    its runtime (a component after a reset) is inert, never dangling.
//  - Downloaded code cannot hang or exhaust the app: every entry into Lua runs under a time
//    budget (a count hook checks the deadline and raises an error past it), and the heap has a
//    cap past which Lua's own allocations fail with "not enough memory". Native code called from
//    Lua may exceed the cap briefly, so a memory error never unwinds through C++ frames.
#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/application.h"
#include "services/bytes.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "runtimes/hotload/frame_budget.h"

namespace hotshell::hotload {

class Visibility;
class ScriptClass;

// A script that ran past its time budget. The component whose hook it was is disabled.
class BudgetExceeded : public ScriptError {
 public:
  using ScriptError::ScriptError;
};

// Lua ran out of heap under the cap, or an entry was refused because it just had.
class HeapExhausted : public ScriptError {
 public:
  using ScriptError::ScriptError;
};

class LuaState : public std::enable_shared_from_this<LuaState> {
 public:
  LuaState(const Visibility& visibility, bool allowPrecompiled);
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* L() const { return _L; }
  static LuaState& Of(lua_State* L);  // the state a Lua thread belongs to

  const Visibility& visibility;
  bool allowPrecompiled = false;
  // Scripted types by full name (the latest definition) and the namespaces they open.
  std::map<std::string, std::shared_ptr<ScriptClass>> classes;
  std::set<std::string> scriptNamespaces;

  // A native member resolved for a type, kept once found (visibility only ever grows).
  struct Member {
    const FieldInfo* field = nullptr;
    const StaticFieldInfo* staticField = nullptr;
    bool method = false;
  };
  std::unordered_map<const TypeInfo*, std::unordered_map<std::string, Member>> members;

  int64_t bytesInUse() const { return _inUse; }
  // Throws "not enough memory" when script code running under an entry is past the heap cap
  // even after a full collection; called where a native call from Lua begins.
  void RefuseWhenOverCap(lua_State* L);
  // The heap was refused memory in this frame even after a full collection and still stands
  // near the cap: a new entry would only pay for another collection and fail the same way.
  bool Starved() const;
  int64_t peakBytes() const { return _peak; }
  void ResetPeak() { _peak = _inUse; }

  ScriptLimits limits;
  FrameBudget frameBudget;  // what the scripts of one frame may spend together

  // Native code re-entered from Lua (a hook starting a routine that starts the next, closes of
  // coroutines closing others) nests on one C stack that Lua does not count across threads.
  // Every entry and every coroutine close counts; past kMaxNesting it fails with kTooDeep.
  static constexpr int kMaxNesting = 100;
  static constexpr const char* kTooDeep = "scripts nested too deeply (native recursion)";
  bool EnterNested();  // false: already at kMaxNesting
  void LeaveNested() { --_nesting; }
  // The running code's time budget is spent: every script instruction now fails.
  bool BudgetSpent() const { return _depth > 0 ? _overran : _strayOverran; }
  bool scriptFinalizer = false;  // a script's __gc runs (sandbox.cpp): the heap cap holds for it
  // The CPU time of the last outermost entry (log subscribers left out), once: then zero.
  FrameBudget::Duration TakeLastEntryTime() { return std::exchange(_lastEntry, {}); }

  // Throws ReflectionError naming `what` while the state closes. Finalizers still run then, but
  // the app is on its way out: they may no longer reach native members (a settings write, a
  // scene load, a new object).
  static void RefuseWhenClosing(lua_State* L, const std::string& what);

  // One entry from native code into Lua, for as long as it lives. The outermost entry sets the
  // deadline; entries nested inside it (Lua → native → Lua) share it. Lua code it runs is held
  // to the heap cap even when native code called it.
  // Construct only where EnterNested() just succeeded: the entry leaves that nesting level.
  class Entry {
   public:
    Entry(lua_State* L, double seconds);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool overran() const { return _state._overran; }

   private:
    LuaState& _state;
    int _savedNative;
  };
  // While native code called from Lua runs: its allocations may pass the cap.
  class NativeScope {
   public:
    explicit NativeScope(lua_State* L) : _state(Of(L)) { ++_state._native; }
    ~NativeScope() { --_state._native; }
    NativeScope(const NativeScope&) = delete;
    NativeScope& operator=(const NativeScope&) = delete;

   private:
    LuaState& _state;
  };

 private:
  using Clock = std::chrono::steady_clock;
  static void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize);
  static void CountHook(lua_State* L, lua_Debug* ar);
  static void Warn(void* ud, const char* message, int toContinue);
  bool FinalizingNative() const;
  lua_State* _L = nullptr;
  int64_t _inUse = 0;
  int64_t _peak = 0;
  int64_t _grown = 0;               // bytes ever allocated, for spacing full collections at the cap
  int64_t _fullFrame = -1;          // the frame and the growth at which a full collection ...
  int64_t _fullGrown = 0;           // ... last left the heap past the cap
  int64_t _starvedFrame = -1;       // the frame of the last allocation refused at the cap
  int _depth = 0;                   // entries in progress
  int _nesting = 0;                 // entries and coroutine closes in progress
  FrameBudget::Duration _lastEntry{};
  int _native = 0;                  // native calls from Lua in progress, innermost entry
  bool _overran = false;            // the current entry passed its deadline
  // A budget is of CPU time that the script's thread spends, so a loaded device that preempts a
  // script does not count against it. The wall clock is the cheap first look: it never runs
  // behind the thread's CPU time, so only once it passes a deadline is the CPU time read, and
  // the deadline moves by what was not spent.
  struct Budget {
    Clock::time_point start;          // on the wall clock
    Clock::time_point deadline;
    Clock::duration allowed{};        // CPU time the entry may spend
    std::chrono::nanoseconds cpuStart{};
    int64_t subscriberStart = 0;      // Debug::SubscriberNanoseconds at Arm: left out of the budget
    void Arm(Clock::time_point now, double seconds);
    bool Spent(Clock::time_point now);  // false: the deadline moved on
    Clock::duration Used() const;       // CPU time since Arm, log subscribers left out
    // Used, or for a short entry the wall time (never less, and a fraction of the cost to read).
    Clock::duration UsedAtEnd(Clock::time_point now) const;
  };
  Budget _budget;                   // of the current entry
  bool _strayArmed = false;         // Lua running outside any entry (a finalizer) has a budget
  bool _strayOverran = false;
  Budget _strayBudget;
  std::string _warning;             // pieces of a warning until its last one
  bool _closing = false;            // lua_close is running
};

// A reference from C++ to one Lua value, released with the reference.
class LuaRef {
 public:
  // The value at index of L's stack, whichever thread L is; it stays on the stack.
  LuaRef(lua_State* L, int index);
  ~LuaRef();
  LuaRef(const LuaRef&) = delete;
  LuaRef& operator=(const LuaRef&) = delete;

  std::shared_ptr<LuaState> Lock() const;  // null once the state is closed
  void Push(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, _ref); }

 private:
  std::weak_ptr<LuaState> _state;
  int _ref = LUA_NOREF;
};

// Restores the stack top when it goes, whatever happened in between.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : _L(L), _top(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(_L, _top); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* _L;
  int _top;
};

// Calls the function below the nargs arguments on top of the stack, leaving nresults results
// (LUA_MULTRET allowed), within budgetSeconds (0: the call budget of the limits). Throws
// ScriptError with the message and the traceback, BudgetExceeded when it ran too long; the
// function and its arguments are gone either way.
void Call(lua_State* L, int nargs, int nresults, double budgetSeconds = 0);

// The message of the error value on top of the stack, for errors met outside Call.
std::string ErrorText(lua_State* L, int index);
// The chunk name ("=MainCode.dll.bytes: code/MainCode.lua") a code image loads under: its name,
// and the source file a closing WithSourceName line names (runtime.cpp).
std::string ChunkName(ByteView image, const std::string& name);

namespace detail {
int RunGuarded(lua_State* L, int (*body)(lua_State*)) noexcept;  // -1: an error text was kept
int RaiseKeptError(lua_State* L);                                  // does not return
}  // namespace detail

template <int (*Body)(lua_State*)>
int Native(lua_State* L) {
  const int results = detail::RunGuarded(L, Body);
  if (results >= 0) return results;
  return detail::RaiseKeptError(L);
}

}  // namespace hotshell::hotload
