/*
 * Lets native code hold a Lua function and either call it at once or run it as a coroutine over
 * many frames. Each use locks the Lua state first, so a reset runtime is noticed: a call then
 * throws, while a routine already under way simply ends. For a routine, ToRoutine puts the
 * function on a new coroutine, and RunScript resumes it, has ReadYield turn what it yielded into a
 * wait, suspends on that wait and starts over.
 */
#include "runtimes/hotload/script_function.h"

#include "engine/log.h"
#include "engine/time.h"
#include "runtimes/hotload/values.h"

namespace hotshell::hotload {

namespace {

// The caller must keep the returned pointer for as long as it uses the state's L.
std::shared_ptr<LuaState> Require(const LuaRef& ref) {
  auto state = ref.Lock();
  if (!state) throw ReflectionError("the script function's runtime has been reset");
  return state;
}

// What a script routine yielded.
struct Yield {
  enum class Kind { NextFrame, Seconds, Until } kind = Kind::NextFrame;
  double seconds = 0;
  std::shared_ptr<LuaRef> predicate;
};

Yield ReadYield(lua_State* co, int results) {
  Yield y;
  if (results == 0 || lua_isnil(co, -results)) return y;
  // The first yielded value decides and the rest are ignored: yield(2, "x") leaves two results, so
  // -2 is the number 2.
  const int at = lua_absindex(co, -results);
  if (lua_type(co, at) == LUA_TNUMBER) {
    y.kind = Yield::Kind::Seconds;
    y.seconds = lua_tonumber(co, at);
    return y;
  }
  if (lua_type(co, at) == LUA_TFUNCTION) {
    y.kind = Yield::Kind::Until;
    y.predicate = std::make_shared<LuaRef>(co, at);
    return y;
  }
  throw ReflectionError(std::string("a script routine cannot wait for a ") + luaL_typename(co, at) +
                        " (yield nothing, a number of seconds or a function)");
}

bool Holds(const std::weak_ptr<LuaState>& weak, const LuaRef& predicate) {
  auto state = weak.lock();
  if (!state) return true;  // nothing left to wait for: let the routine end
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  predicate.Push(L);
  hotload::Call(L, 0, 1);
  // Lua truth applies: 0 and "" count as true, and just nil and false keep the routine waiting.
  return lua_toboolean(L, -1) != 0;
}

// `thread` is unused but held: it keeps the coroutine alive as long as the routine.
Routine RunScript(std::weak_ptr<LuaState> weak, [[maybe_unused]] std::shared_ptr<LuaRef> thread, lua_State* co) {
  for (;;) {
    Yield wait;
    {
      auto state = weak.lock();
      if (!state) co_return;
      int results = 0;
      int status = LUA_OK;
      {
        if (!state->EnterNested()) throw ScriptError(LuaState::kTooDeep, "");
        LuaState::Entry entry(co, 0);
        // The first resume starts the function and later ones continue it. No arguments are
        // passed, so coroutine.yield returns nothing to the script.
        status = lua_resume(co, state->L(), 0, &results);
      }
      if (status == LUA_OK) co_return;
      if (status != LUA_YIELD) {
        const std::string message = ErrorText(co, -1);
        // A failed coroutine keeps its stack, so its frames can still be listed. The text is built
        // on the main stack.
        luaL_traceback(state->L(), co, nullptr, 0);
        const std::string trace = lua_tostring(state->L(), -1);
        lua_pop(state->L(), 1);
        throw ScriptError(message, trace);
      }
      wait = ReadYield(co, results);
      // Popped after ReadYield has taken its own reference to a predicate, and before the next
      // resume, which needs the results gone.
      lua_pop(co, results);
    }  // the state is never held across a suspension
    // Named waits, not temporaries: g++ 12 mishandles temporaries with destructors in co_await.
    if (wait.kind == Yield::Kind::NextFrame) {
      co_await NextFrame{};
      continue;
    }
    WaitUntil until;
    if (wait.kind == Yield::Kind::Seconds) {
      // The end is fixed at the yield: at time 10, yield(2.5) is ready at the first check from
      // 12.5 on.
      const double end = Time::time() + wait.seconds;
      until.ready = [end] { return Time::time() >= end; };
    } else {
      until.ready = [weak, predicate = wait.predicate] { return Holds(weak, *predicate); };
    }
    co_await until;
  }
}

}  // namespace

LuaFunction::LuaFunction(lua_State* L, int index)
    : _ref(std::make_shared<LuaRef>(L, index)), _identity(lua_topointer(L, index)) {}

Value LuaFunction::Call(std::span<const Value> args) const {
  auto state = Require(*_ref);
  lua_State* L = state->L();
  StackGuard guard(L);
  if (!lua_checkstack(L, static_cast<int>(args.size()) + 4)) throw ReflectionError("too many arguments for a script function");
  _ref->Push(L);
  for (const Value& v : args) PushValue(L, v);
  hotload::Call(L, static_cast<int>(args.size()), 1);
  return ResultValue(L, -1);
}

Routine LuaFunction::ToRoutine() const {
  auto state = Require(*_ref);
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_State* co = lua_newthread(L);
  auto thread = std::make_shared<LuaRef>(L, -1);  // keeps the coroutine alive
  // The function waits on the new coroutine's stack for the first resume. Each call makes its own
  // coroutine, so one function can run as several routines.
  _ref->Push(co);
  return RunScript(state, std::move(thread), co);
}

bool LuaFunction::PushIfOf(lua_State* L) const {
  auto state = _ref->Lock();
  if (!state || state.get() != &LuaState::Of(L)) return false;
  _ref->Push(L);
  return true;
}

}  // namespace hotshell::hotload
