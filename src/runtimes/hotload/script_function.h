#pragma once
// Lua functions handed to native code: called as callbacks (a std::function parameter takes
// one), or run as routines, where the function is a Lua coroutine that the frame loop resumes:
//   coroutine.yield()          resume next frame
//   coroutine.yield(seconds)   resume once that much scaled time has passed
//   coroutine.yield(function)  resume in the first frame in which it returns true
#include <memory>

#include "engine/registry.h"
#include "runtimes/hotload/lua_state.h"

namespace hotshell::hotload {

class LuaFunction final : public Function {
 public:
  LuaFunction(lua_State* L, int index);  // the function at index of L, any thread
  // Throws ScriptError when the Lua call fails, ReflectionError once the runtime was reset.
  Value Call(std::span<const Value> args) const override;
  Routine ToRoutine() const override;
  const void* Identity() const override { return _identity; }
  bool PushIfOf(lua_State* L) const;  // pushes the function when it lives in L's state

 private:
  std::shared_ptr<LuaRef> _ref;
  const void* _identity = nullptr;  // the Lua function's own address, held alive by _ref
};

}  // namespace hotshell::hotload
