// [SECTION] The instance table's metamethods
// [SECTION] The behaviour
#include "runtimes/hotload/script_behaviour.h"

#include "runtimes/hotload/bindings.h"
#include "runtimes/hotload/values.h"
#include "runtimes/hotload.h"

#include <string>
#include <string_view>

namespace hotshell::hotload {

// [SECTION] The instance table's metamethods

namespace {

// Follows the Ref in the metatable's box to the component. The result is null once the component
// is destroyed, while scripts may still hold the table, so each caller has to handle null.
ScriptBehaviour* InstanceBehaviour(lua_State* L, int meta) {
  lua_rawgeti(L, meta, kInstanceBox);
  auto* box = TestBox<ObjectBox>(L, -1, kObjectMeta);
  lua_pop(L, 1);
  return box ? dynamic_cast<ScriptBehaviour*>(box->ref.get()) : nullptr;
}

// Pushes the metatable of the instance at 1; anything else is refused.
int InstanceMeta(lua_State* L) {
  if (MetaKind(L, 1) != "instance") throw ReflectionError("expected a component instance, got a " + DescribeLuaValue(L, 1));
  lua_getmetatable(L, 1);
  return lua_gettop(L);
}

// (instance, key)
int InstanceIndex(lua_State* L) {
  const int meta = InstanceMeta(L);
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_rawgeti(L, meta, kInstanceKinds);
    lua_pushvalue(L, 2);
    // The kinds table decides whether a key is declared. The store cannot, because a field holding
    // nil has no entry there and the lookup would fall through to a class member of the same name.
    if (lua_rawget(L, -2) != LUA_TNIL) {
      lua_rawgeti(L, meta, kInstanceStore);
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      bool isObject = false;
      if (!ToObject(L, -1, &isObject) && isObject) lua_pushnil(L);  // destroyed: reads as nil
      return 1;
    }
    lua_settop(L, meta);
  }
  lua_rawgeti(L, meta, kInstanceClass);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TNIL) return 1;
  // The nil left by the class lookup is the result. Native members have string names, so other key
  // types end here.
  if (lua_type(L, 2) != LUA_TSTRING) return 1;
  ScriptBehaviour* self = InstanceBehaviour(L, meta);
  if (!self) {
    lua_pushnil(L);
    return 1;
  }
  if (!PushNativeMember(L, *self, NativeTypeOf(*self), lua_tostring(L, 2))) lua_pushnil(L);
  return 1;
}

// (instance, key, value)
int InstanceNewIndex(lua_State* L) {
  // Declared fields are written to the store and not to the instance table, so a later assignment
  // to the same field comes here again. An undeclared key set raw at the end is from then on read
  // and written by Lua without these metamethods, until it is set back to nil.
  const int meta = InstanceMeta(L);
  ScriptBehaviour* self = InstanceBehaviour(L, meta);
  if (lua_type(L, 2) == LUA_TSTRING) {
    const std::string key = lua_tostring(L, 2);
    lua_rawgeti(L, meta, kInstanceKinds);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) == LUA_TNUMBER) {
      const auto kind = static_cast<ValueKind>(lua_tointeger(L, -1));
      Value value;
      // A destroyed component gives no way to its ScriptClass, so the write falls back on the kind
      // alone and an object field's type name goes unchecked. Either way the value is converted
      // first: an Int field stores 3.0 as 3 and refuses 3.5.
      const DeclaredField* field = self ? self->scriptClass().FindField(key) : nullptr;
      if (field) {
        value = self->scriptClass().Coerce(*field, ToValue(L, 3));
      } else if (!CoerceTo(kind, "", ToValue(L, 3), value)) {
        throw ReflectionError(key + " takes " + KindText(kind) + ", not " + DescribeLuaValue(L, 3));
      }
      lua_rawgeti(L, meta, kInstanceStore);
      PushValue(L, value);
      lua_setfield(L, -2, key.c_str());
      return 0;
    }
    if (self && SetNativeMember(L, *self, NativeTypeOf(*self), key, 3)) return 0;
  }
  // Drops the working values so that key and value are the top two, as lua_rawset expects. The raw
  // write also keeps this metamethod from calling itself.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int InstanceToString(lua_State* L) {
  const int meta = InstanceMeta(L);
  lua_pushliteral(L, "__name");
  lua_rawget(L, meta);
  const std::string type = lua_tostring(L, -1) ? lua_tostring(L, -1) : "component";
  ScriptBehaviour* self = InstanceBehaviour(L, meta);
  // A component named Lamp of type Game.Lamp reads "Lamp (Game.Lamp)", and "destroyed Game.Lamp"
  // once it is gone.
  const std::string text = self ? self->name() + " (" + type + ")" : "destroyed " + type;
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

}  // namespace

// [SECTION] The behaviour

ScriptBehaviour::ScriptBehaviour(std::shared_ptr<ScriptClass> cls) : _class(std::move(cls)) {
  auto state = _class->table.Lock();
  if (!state) return;  // its runtime is gone: the component exists but does nothing
  lua_State* L = state->L();
  StackGuard guard(L);
  if (!lua_checkstack(L, 8)) throw std::bad_alloc();
  lua_newtable(L);
  const int instance = lua_gettop(L);
  lua_createtable(L, 4, 6);
  // Holds because the metatable was pushed right after the instance table.
  const int meta = instance + 1;
  lua_pushliteral(L, "instance");
  lua_setfield(L, meta, "__kind");
  lua_pushlstring(L, _class->fullName.data(), _class->fullName.size());
  lua_setfield(L, meta, "__name");
  lua_pushcfunction(L, Native<InstanceIndex>);
  lua_setfield(L, meta, "__index");
  lua_pushcfunction(L, Native<InstanceNewIndex>);
  lua_setfield(L, meta, "__newindex");
  lua_pushcfunction(L, Native<InstanceToString>);
  lua_setfield(L, meta, "__tostring");
  lua_pushboolean(L, 0);
  lua_setfield(L, meta, "__metatable");  // scripts cannot swap it
  // This box stays out of the object cache: PushObject hands scripts of this state the instance
  // table instead of a userdata.
  NewBox<ObjectBox>(L, kObjectMeta, [this] { return ObjectBox{Ref<Object>(this), nullptr, nullptr}; });
  lua_rawseti(L, meta, kInstanceBox);
  // Each instance gets its own store, filled with the initial values. The class table and the
  // kinds below are shared by reference, so a method added to the class later is seen by existing
  // instances.
  lua_createtable(L, 0, static_cast<int>(_class->fields.size()));
  for (const DeclaredField& f : _class->fields) {
    PushValue(L, f.initial);
    lua_setfield(L, -2, f.name.c_str());
  }
  lua_rawseti(L, meta, kInstanceStore);
  _class->table.Push(L);
  lua_rawseti(L, meta, kInstanceClass);
  if (_class->kinds) _class->kinds->Push(L);
  else lua_newtable(L);
  lua_rawseti(L, meta, kInstanceKinds);
  lua_setmetatable(L, instance);
  // Keeps the instance table alive for as long as the component, even when no script refers to it.
  _instance = std::make_unique<LuaRef>(L, instance);
}

ScriptBehaviour::~ScriptBehaviour() = default;

bool ScriptBehaviour::PushInstance(lua_State* L) const {
  if (!_instance) return false;
  auto state = _instance->Lock();
  // A Lua value belongs to one state. On false, PushObject falls back to a userdata box, which
  // works in another state.
  if (!state || state.get() != &LuaState::Of(L)) return false;
  _instance->Push(L);
  return true;
}

// The caller must have checked _instance and hold its locked state. Three values stay on the stack
// with the store on top, for the caller's StackGuard to remove.
void ScriptBehaviour::PushFieldStore(lua_State* L) const {
  lua_checkstack(L, 4);
  _instance->Push(L);
  lua_getmetatable(L, -1);
  lua_rawgeti(L, -1, kInstanceStore);
}

Value ScriptBehaviour::GetField(const DeclaredField& field) const {
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return field.initial;
  lua_State* L = state->L();
  StackGuard guard(L);
  PushFieldStore(L);
  lua_getfield(L, -1, field.name.c_str());
  // ResultValue gives an empty Value for something that has no native form, where ToValue would
  // throw.
  return ResultValue(L, -1);
}

void ScriptBehaviour::SetField(const DeclaredField& field, const Value& value) {
  // Coerced before the state is looked at, so a value of the wrong kind throws even when the
  // runtime is gone. A fitting value is then dropped.
  const Value coerced = _class->Coerce(field, value);
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return;
  lua_State* L = state->L();
  StackGuard guard(L);
  PushFieldStore(L);
  PushValue(L, coerced);
  lua_setfield(L, -2, field.name.c_str());
}

std::optional<ScriptStart> ScriptStartOf(const Component& component) {
  const auto* b = dynamic_cast<const ScriptBehaviour*>(&component);
  if (!b) return std::nullopt;
  return ScriptStart{b->startRan(), b->startError(), b->startErrorOrder()};
}

void ScriptBehaviour::StartHook(const char* name) {
  static uint64_t errors = 0;
  const bool start = std::string_view(name) == "Start";
  try {
    Hook(name);
  } catch (const std::exception& e) {
    if (_startError.empty()) {
      const std::string what = e.what();
      // Keeps the hook's name and the first line: "boom\ntrace" from Awake becomes "Awake: boom".
      // Without a newline, find gives npos and substr takes the whole text.
      _startError = std::string(name) + ": " + what.substr(0, what.find('\n'));
      _startErrorOrder = ++errors;
    }
    // A Start that threw still counts as run. So does a missing one, since Hook then returns
    // normally.
    if (start) _startRan = true;
    throw;
  }
  if (start) _startRan = true;
}

bool ScriptBehaviour::HasHook(const char* name) const {
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return false;
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 2);
  _class->table.Push(L);
  lua_pushstring(L, name);
  // A raw lookup, the same one Hook makes, so both agree on whether the hook exists.
  return lua_rawget(L, -2) == LUA_TFUNCTION;
}

void ScriptBehaviour::Hook(const char* name, bool perFrame) {
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return;
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  _class->table.Push(L);
  lua_pushstring(L, name);
  if (lua_rawget(L, -2) != LUA_TFUNCTION) return;
  // Asked after the lookup, so a behaviour without this hook never reaches the budget.
  if (perFrame && !state->frameBudget.Admits(*this)) return;
  _instance->Push(L);
  // Discards time left from an earlier entry, so that Charge takes this hook's time alone, even if
  // the call below is never made.
  state->TakeLastEntryTime();
  struct Charge {  // the hook's time, however it ends
    LuaState& state;
    const ScriptBehaviour& self;
    ~Charge() { state.frameBudget.Charge(self, state.TakeLastEntryTime()); }
  } charge{*state, *this};
  // These two failures switch the behaviour off before they are rethrown. Other errors pass
  // through and leave it enabled, so its hook is tried again.
  try {
    // Each failure at the cap costs a full collection inside Lua: thousands of hooks a frame
    // would pay one each. Until the next frame, or until memory is freed, they fail unrun.
    if (state->Starved()) throw HeapExhausted("not enough memory", "");
    Call(L, 1, 0);
  } catch (const BudgetExceeded&) {
    enabled(false);  // a hook that hangs would hang every frame: the frame goes on without it
    throw;
  } catch (const HeapExhausted&) {
    enabled(false);  // likewise one that finds no memory: each failure costs a full collection
    throw;
  }
}

}  // namespace hotshell::hotload
