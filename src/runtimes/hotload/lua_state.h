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
#include <lua.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/registry.h"

namespace hotshell::hotload {

class Visibility;
class ScriptClass;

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
  int64_t peakBytes() const { return _peak; }
  void ResetPeak() { _peak = _inUse; }

 private:
  static void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize);
  lua_State* _L = nullptr;
  int64_t _inUse = 0;
  int64_t _peak = 0;
};

// A reference from C++ to one Lua value, released with the reference.
class LuaRef {
 public:
  LuaRef(LuaState& state, int index);  // the value at index stays on the stack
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
// (LUA_MULTRET allowed). Throws ScriptError with the message and the traceback; the function
// and its arguments are gone either way.
void Call(lua_State* L, int nargs, int nresults);

// The message of the error value on top of the stack, for errors met outside Call.
std::string ErrorText(lua_State* L, int index);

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
