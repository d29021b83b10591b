// The Lua that code images get: the language, not the machine. No files, processes or native
// modules; load() takes text chunks unless precompiled chunks are allowed; finalizers run under
// the time budget. This is the boundary between downloaded code and the process.
#include "runtimes/hotload/sandbox.h"

#include <initializer_list>

#include "runtimes/hotload/lua_state.h"

namespace hotshell::hotload {
namespace {

// load() with text chunks only, unless precompiled chunks are allowed (see Runtime).
int SafeLoad(lua_State* L) {
  if (!LuaState::Of(L).allowPrecompiled) {
    if (lua_gettop(L) < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// upvalue: the script's finalizer. Lua runs finalizers with debug hooks off, so the time budget
// could not stop an endless one; a fresh thread has them on again.
int GuardedFinalizer(lua_State* L) {
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 2);
  int results = 0;
  const int status = lua_resume(co, L, 1, &results);
  if (status == LUA_OK || status == LUA_YIELD) return 0;
  lua_xmove(co, L, 1);
  return lua_error(L);  // reported as a warning, which the state logs
}

// setmetatable(t, mt) whose __gc runs under the time budget like every other script code.
int SafeSetMetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE && lua_getfield(L, 2, "__gc") == LUA_TFUNCTION && !lua_iscfunction(L, -1)) {
    lua_pushcclosure(L, GuardedFinalizer, 1);
    lua_setfield(L, 2, "__gc");
  }
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 2, 1);
  return 1;
}

void KeepOnly(lua_State* L, const char* library, std::initializer_list<const char*> names) {
  lua_getglobal(L, library);
  lua_newtable(L);
  for (const char* name : names) {
    lua_getfield(L, -2, name);
    lua_setfield(L, -2, name);
  }
  lua_setglobal(L, library);
  lua_pop(L, 1);
}

}  // namespace

void OpenSandboxedLibraries(lua_State* L) {
  const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},          {LUA_COLIBNAME, luaopen_coroutine},
                                {LUA_TABLIBNAME, luaopen_table},    {LUA_STRLIBNAME, luaopen_string},
                                {LUA_MATHLIBNAME, luaopen_math},    {LUA_UTF8LIBNAME, luaopen_utf8},
                                {LUA_OSLIBNAME, luaopen_os},        {LUA_DBLIBNAME, luaopen_debug}};
  for (const luaL_Reg& lib : libraries) {
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  KeepOnly(L, LUA_OSLIBNAME, {"clock", "date", "difftime", "time"});
  KeepOnly(L, LUA_DBLIBNAME, {"traceback"});
  for (const char* name : {"dofile", "loadfile"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "load");
  lua_pushcclosure(L, SafeLoad, 1);
  lua_setglobal(L, "load");
  lua_getglobal(L, "setmetatable");
  lua_pushcclosure(L, SafeSetMetatable, 1);
  lua_setglobal(L, "setmetatable");
}

}  // namespace hotshell::hotload
