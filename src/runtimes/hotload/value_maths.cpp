/*
 * Gives Lua the engine's rotation maths on plain numbers. A quaternion travels as four consecutive
 * arguments or results in the order x, y, z, w, and a vector as three. Each helper reads its
 * arguments through CheckFloat, computes with the engine's types and pushes the components singly,
 * leaving the tables to the Lua side.
 */
#include "runtimes/hotload/value_maths.h"

#include "engine/value.h"
#include "services/math.h"

namespace hotshell::hotload {
namespace {

// Numbers in, numbers out, nothing else on the C frame (a Lua error unwinds it).
// Their numbers pass the binding boundary's check too; a refusal is a Lua error naming the argument.
float CheckFloat(lua_State* L, int index) {
  const lua_Number n = luaL_checknumber(L, index);
  if (HoldsNumber<float>(n)) return static_cast<float>(n);
  const char* refusal = lua_pushfstring(L, "expected a finite number within a float's range, not %f", n);
  // luaL_argerror does not return; the cast only gives the function a return expression.
  return static_cast<float>(luaL_argerror(L, index, refusal));
}

int NativeEuler(lua_State* L) {
  const Quaternion r = Quaternion::Euler(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3));
  lua_pushnumber(L, r.x), lua_pushnumber(L, r.y), lua_pushnumber(L, r.z), lua_pushnumber(L, r.w);
  return 4;
}

Quaternion CheckQuaternion(lua_State* L, int first) {
  return {CheckFloat(L, first), CheckFloat(L, first + 1), CheckFloat(L, first + 2), CheckFloat(L, first + 3)};
}

int NativeEulerAngles(lua_State* L) {
  const Vector3 e = CheckQuaternion(L, 1).eulerAngles();
  lua_pushnumber(L, e.x), lua_pushnumber(L, e.y), lua_pushnumber(L, e.z);
  return 3;
}

int NativeMultiply(lua_State* L) {
  // The left operand is arguments 1 to 4, the right one 5 to 8. Swapping them generally gives
  // another rotation.
  const Quaternion r = CheckQuaternion(L, 1) * CheckQuaternion(L, 5);
  lua_pushnumber(L, r.x), lua_pushnumber(L, r.y), lua_pushnumber(L, r.z), lua_pushnumber(L, r.w);
  return 4;
}

int NativeRotate(lua_State* L) {
  const Vector3 v{CheckFloat(L, 5), CheckFloat(L, 6), CheckFloat(L, 7)};
  const Vector3 r = CheckQuaternion(L, 1) * v;
  lua_pushnumber(L, r.x), lua_pushnumber(L, r.y), lua_pushnumber(L, r.z);
  return 3;
}

}  // namespace

void PushValueMaths(lua_State* L) {
  const luaL_Reg helpers[] = {{"Euler", NativeEuler}, {"EulerAngles", NativeEulerAngles},
                              {"Multiply", NativeMultiply}, {"Rotate", NativeRotate}, {nullptr, nullptr}};
  // luaL_newlib sizes the table from the array itself, so helpers must remain an array and end
  // with the null row.
  luaL_newlib(L, helpers);
}

}  // namespace hotshell::hotload
