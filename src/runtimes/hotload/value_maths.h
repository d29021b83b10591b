#pragma once
// The native helpers of the value classes (values.lua): the rotation maths comes from the engine,
// so a rotation computed in a script and one computed in C++ agree.
#include <lua.hpp>

namespace hotshell::hotload {

// Pushes the helpers' table (Euler, EulerAngles, Multiply, Rotate), which values.lua receives.
void PushValueMaths(lua_State* L);

}  // namespace hotshell::hotload
