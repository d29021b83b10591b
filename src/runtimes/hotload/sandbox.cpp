// The Lua that code images get: the language, not the machine. No files, processes or native
// modules; load() takes text chunks unless precompiled chunks are allowed; finalizers run under
// the time budget. This is the boundary between downloaded code and the process.
#include "runtimes/hotload/sandbox.h"

#include <initializer_list>
#include <utility>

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

// Runs the function below nargs arguments on top of L in a fresh thread; false: it failed, and its
// error value is on top. Lua calls finalizers with debug hooks
// off; a fresh thread inherits the hook and has it on again, so the budget stops them there.
bool RunHooked(lua_State* L, int nargs) {
  lua_State* co = lua_newthread(L);
  lua_insert(L, -(nargs + 2));
  lua_xmove(L, co, nargs + 1);
  int results = 0;
  const int status = lua_resume(co, L, nargs, &results);
  if (status == LUA_OK || status == LUA_YIELD) {
    lua_pop(L, 1);  // the thread
    return true;
  }
  lua_xmove(co, L, 1);
  lua_remove(L, -2);
  return false;
}

// Objects given a metatable with __gc are not finalized themselves: a sentinel of ours is, and it
// holds the object. Lua would read __gc again at finalization, so a __gc set or replaced after
// setmetatable (or a C function such as tostring that calls back into the script) would run with
// hooks off; the sentinel reads it then and always runs it hooked.
constexpr const char* kSentinels = "hotshell.finalizerSentinels";  // object → sentinel, weak keys
constexpr const char* kSentinelMeta = "hotshell.finalizerSentinel";

int FinalizeSentinel(lua_State* L) {
  if (lua_getiuservalue(L, 1, 1) != LUA_TTABLE || !lua_getmetatable(L, -1)) return 0;
  lua_pushliteral(L, "__gc");
  if (lua_rawget(L, -2) == LUA_TNIL) return 0;
  lua_pushvalue(L, -3);  // the object
  LuaState& state = LuaState::Of(L);
  const bool outer = std::exchange(state.scriptFinalizer, true);
  const bool ran = RunHooked(L, 1);
  state.scriptFinalizer = outer;
  if (ran) return 0;
  return lua_error(L);  // reported as a warning, which the state logs
}

void PushSentinels(lua_State* L) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kSentinels) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 0);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kSentinels);
}

// The object at index gets a sentinel unless it has one (Lua, too, marks an object only once).
void AddSentinel(lua_State* L, int object) {
  PushSentinels(L);
  lua_pushvalue(L, object);
  if (lua_rawget(L, -2) != LUA_TNIL) {
    lua_pop(L, 2);
    return;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, object);
  lua_newuserdatauv(L, 0, 1);
  lua_pushvalue(L, object);
  lua_setiuservalue(L, -2, 1);
  if (luaL_newmetatable(L, kSentinelMeta)) {
    lua_pushcfunction(L, FinalizeSentinel);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
  lua_setmetatable(L, -2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Whether the table at index has a raw __gc; the value (or nil) stays on top, at index 3 here.
bool PushRawGc(lua_State* L, int index) {
  lua_pushliteral(L, "__gc");
  return lua_rawget(L, index) != LUA_TNIL;
}

// Sets the raw __gc of the metatable at index to the value at index 3, or to nil.
void SetRawGc(lua_State* L, int index, bool kept) {
  lua_pushliteral(L, "__gc");
  if (kept) lua_pushvalue(L, 3);
  else lua_pushnil(L);
  lua_rawset(L, index);
}

// setmetatable(t, mt) whose __gc runs under the time budget like every other script code.
int SafeSetMetatable(lua_State* L) {
  lua_settop(L, 2);
  const bool finalized = lua_type(L, 2) == LUA_TTABLE && PushRawGc(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 2);
  if (!finalized) {
    lua_call(L, 2, 1);
    return 1;
  }
  SetRawGc(L, 2, false);  // hidden while Lua looks for it: the object itself is never marked
  const int status = lua_pcall(L, 2, 1, 0);
  SetRawGc(L, 2, true);  // back, whatever happened
  if (status != LUA_OK) return lua_error(L);
  AddSentinel(L, 1);
  return 1;
}

// xpcall(f, handler, ...): Lua calls the handler of an error raised by the time budget's hook with
// hooks still off. Once the budget is spent no script code may run anyway, so the handler is not
// called then and the error stays as it was. A C handler (debug.traceback) gets only the text.
int GuardedHandler(lua_State* L) {
  lua_settop(L, 1);
  if (LuaState::Of(L).BudgetSpent()) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

int SafeXpcall(lua_State* L) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  if (!lua_iscfunction(L, 2)) {
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// coroutine.close runs the coroutine's pending __close handlers on a C stack Lua does not count
// across coroutines: nested closes are counted with the state's other native nesting.
int SafeClose(lua_State* L) {
  LuaState& state = LuaState::Of(L);
  if (!state.EnterNested()) return luaL_error(L, "%s", LuaState::kTooDeep);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  state.LeaveNested();
  if (status != LUA_OK) return lua_error(L);
  return lua_gettop(L);
}

void Wrap(lua_State* L, const char* library, const char* name, lua_CFunction guarded) {
  if (library) lua_getglobal(L, library);
  else lua_pushglobaltable(L);
  lua_getfield(L, -1, name);
  lua_pushcclosure(L, guarded, 1);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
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
  Wrap(L, nullptr, "load", SafeLoad);
  Wrap(L, nullptr, "setmetatable", SafeSetMetatable);
  Wrap(L, nullptr, "xpcall", SafeXpcall);
  Wrap(L, LUA_COLIBNAME, "close", SafeClose);
}

}  // namespace hotshell::hotload
