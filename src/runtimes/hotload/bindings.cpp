// [SECTION] Member lookup with visibility
// [SECTION] Methods: overloads by argument count
// [SECTION] Object userdata
// [SECTION] Type tables, namespaces, globals
// [SECTION] Libraries and globals
#include "runtimes/hotload/bindings.h"

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "runtimes/hotload/lua_state.h"
#include "runtimes/hotload/metadata.h"
#include "runtimes/hotload/sandbox.h"
#include "runtimes/hotload/script_class.h"
#include "runtimes/hotload/values.h"

namespace hotshell::hotload {

namespace {
// Only the addresses of these variables matter: lua_rawgetp and lua_rawsetp use them as registry
// keys, which cannot collide with string or integer keys. OpenRuntime stores a table under each,
// so every Lua state has its own caches.
char g_typeTables;   // registry keys of the caches: type tables by TypeInfo*,
char g_methodCache;  // method functions by TypeInfo* and name,
char g_namespaces;   // namespace tables and enum tables by name
char g_enums;
}  // namespace

// [SECTION] Member lookup with visibility

const TypeInfo* NativeTypeOf(const Object& object) {
  // The registry may answer with a scripted type, whose members live in Lua. Walking up to the
  // first unscripted base gives the type from which native member lookup starts.
  const TypeInfo* t = Registry::Main().FindFor(object);
  while (t && t->scripted) t = t->base;
  if (t) return t;
  // A class nobody registered still answers as the nearest engine type.
  const char* fallback = dynamic_cast<const Behaviour*>(&object)    ? "Hotshell.Engine.Behaviour"
                         : dynamic_cast<const Component*>(&object)  ? "Hotshell.Engine.Component"
                         : dynamic_cast<const GameObject*>(&object) ? "Hotshell.Engine.GameObject"
                                                                    : "Hotshell.Engine.Object";
  return Registry::Main().Find(std::string(fallback));
}

namespace {

// Finds a member by walking from start up through its bases, and remembers hits per start type and
// key. A null start finds nothing. A method is recorded only as a flag, because its overload
// depends on the call's arguments and is chosen in CallMethod.
const LuaState::Member* Resolve(LuaState& state, const TypeInfo* start, const std::string& key) {
  auto& known = state.members[start];
  if (auto it = known.find(key); it != known.end()) return &it->second;
  for (const TypeInfo* t = start; t; t = t->base) {
    // Visibility is asked at each level. A type that hides the name does not end the search, so a
    // base that shows the same name can still supply it.
    if (!state.visibility.TypeVisible(*t) || !state.visibility.MemberVisible(*t, key)) continue;
    LuaState::Member m;
    // Within one type an instance field wins over a static field, and either wins over a method,
    // so at most one of the three marks is set.
    for (const FieldInfo& f : t->fields)
      if (f.name == key) m.field = &f;
    for (const StaticFieldInfo& f : t->statics)
      if (!m.field && f.name == key) m.staticField = &f;
    for (const MethodInfo& method : t->methods)
      if (!m.field && !m.staticField && method.name == key) m.method = true;
    // The address is that of the cached copy, not of the local m, which is gone after the return.
    if (m.field || m.staticField || m.method) return &(known[key] = m);
  }
  // A miss is not cached, so a member that becomes visible when more metadata is loaded is found
  // on the next access.
  return nullptr;
}

// Why a member cannot be reached: absent, or present natively but not shown by the metadata.
std::string Missing(LuaState& state, const TypeInfo* start, const std::string& key) {
  const std::string typeName = start ? start->fullName : "object";
  for (const TypeInfo* t = start; t; t = t->base) {
    // OwnMembers ignores visibility, so this second walk tells a native but hidden member from a
    // misspelt name and can name the type that declares it.
    const std::vector<std::string> own = OwnMembers(*t);
    if (std::find(own.begin(), own.end(), key) == own.end()) continue;
    if (!state.visibility.ModuleLoaded(t->module))
      return t->fullName + "." + key + " is not visible to code images: the metadata of " + t->module + " is not loaded";
    return t->fullName + "." + key + " is not visible to code images: the metadata of " + t->module +
           " does not list it";
  }
  return typeName + " has no member '" + key + "'";
}

void PushMethod(lua_State* L, const TypeInfo* start, const std::string& name);

}  // namespace

// Pushes exactly one value and returns true, or pushes nothing and returns false, leaving the
// caller to raise the error. Static fields can be read through an object too. A method is pushed
// for the start type rather than the type that declares it, so CallMethod sees overloads from the
// whole chain.
bool PushNativeMember(lua_State* L, Object& object, const TypeInfo* start, const std::string& key) {
  const LuaState::Member* m = Resolve(LuaState::Of(L), start, key);
  if (!m) return false;
  if (m->field) PushValue(L, m->field->get(object));
  else if (m->staticField) PushValue(L, m->staticField->get());
  else PushMethod(L, start, key);
  return true;
}

bool SetNativeMember(lua_State* L, Object& object, const TypeInfo* start, const std::string& key, int valueIndex) {
  const LuaState::Member* m = Resolve(LuaState::Of(L), start, key);
  if (!m) return false;
  if (m->method) throw ReflectionError(start->fullName + "." + key + " is a method");
  if (m->field && !m->field->set) throw ReflectionError(start->fullName + "." + key + " is read-only");
  if (m->staticField && !m->staticField->set) throw ReflectionError(start->fullName + "." + key + " is read-only");
  LuaState::RefuseWhenClosing(L, start->fullName + "." + key);
  try {
    const Value v = ToValue(L, valueIndex);
    if (m->field) m->field->set(object, v);
    else m->staticField->set(v);
  } catch (const ReflectionError& e) {
    throw ReflectionError(start->fullName + "." + key + ": " + e.what());
  }
  return true;
}

// [SECTION] Methods: overloads by argument count

namespace {

// upvalues: the TypeInfo* the lookup starts at, the method's name.
int CallMethod(lua_State* L) {
  const auto* start = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  const std::string name = lua_tostring(L, lua_upvalueindex(2));
  LuaState& state = LuaState::Of(L);
  // With obj:Move(1, 2) Lua passes the object as argument 1, so count is 3 and the matching
  // instance overload has arity 2. For a static call count equals the arity.
  const int count = lua_gettop(L);
  bool targetIsObject = false;
  // A destroyed object gives a null target while targetIsObject is true. The flag, not the
  // pointer, therefore decides which overloads fit.
  Object* target = count >= 1 ? ToObject(L, 1, &targetIsObject) : nullptr;

  const MethodInfo* onObject = nullptr;
  const MethodInfo* onType = nullptr;
  bool takesObject = false;  // some overload wants an object and count - 1 arguments
  // The walk does not stop at the first type that has the name: bases can add overloads with other
  // argument counts. For the same count the first match stays, so a derived type's overload hides
  // its base's.
  for (const TypeInfo* t = start; t; t = t->base) {
    if (!state.visibility.TypeVisible(*t) || !state.visibility.MemberVisible(*t, name)) continue;
    for (const MethodInfo& m : t->methods) {
      if (m.name != name) continue;
      if (!m.isStatic && m.arity == count - 1 && targetIsObject && !onObject) onObject = &m;
      // This matters only when argument 1 is no object. For obj.Move(5), written with a dot, count
      // is 1 and an instance overload of arity 1 matches, so the error below can suggest the colon
      // form.
      if (!m.isStatic && m.arity == (targetIsObject ? count - 1 : count)) takesObject = true;
      if (m.isStatic && m.arity == count && !onType) onType = &m;
    }
  }
  // An instance overload goes before a static one. With an object and one more argument, an
  // instance method of arity 1 is taken even if a static method of arity 2 exists.
  const MethodInfo* chosen = onObject ? onObject : onType;
  const std::string label = start->fullName + "." + name;
  LuaState::RefuseWhenClosing(L, label);
  if (!chosen) {
    if (takesObject) throw ReflectionError(label + " is called on an object: obj:" + name + "(...)");
    throw ReflectionError(label + ": no overload takes " + std::to_string(count - (targetIsObject ? 1 : 0)) +
                          " argument(s)");
  }
  // Checked only for an instance overload. A destroyed object passed as an ordinary argument to a
  // static method goes through ToValue like the other arguments.
  if (chosen == onObject && !target) throw ReflectionError(label + ": the object has been destroyed");

  std::vector<Value> args;
  // Skips the object in an instance call. Script authors count arguments without it, so for
  // obj:Move(1, 2) a bad value at stack index 3 is reported as argument 3 - 2 + 1 = 2.
  const int firstArg = chosen == onObject ? 2 : 1;
  for (int i = firstArg; i <= count; ++i) {
    try {
      args.push_back(ToValue(L, i));
    } catch (const ReflectionError& e) {
      throw ReflectionError(label + ": argument " + std::to_string(i - firstArg + 1) + ": " + e.what());
    }
  }
  Value result;
  try {
    result = chosen->invoke(chosen == onObject ? target : nullptr, args);
  } catch (const ScriptError&) {
    throw;  // a script callback failed: its message already says where
  } catch (const std::exception& e) {
    throw ReflectionError(label + ": " + e.what());
  }
  PushValue(L, result);
  return 1;
}

// Looks up the method function in a two-level cache, first by start type and then by name, so
// reading the same method twice from that type gives the same Lua function. The net effect on the
// stack is one pushed value.
void PushMethod(lua_State* L, const TypeInfo* start, const std::string& name) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_methodCache);
  const int cache = lua_gettop(L);
  if (lua_rawgetp(L, cache, start) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    // The copy is consumed by the store, which leaves the new table on the stack as the by-name
    // level.
    lua_pushvalue(L, -1);
    lua_rawsetp(L, cache, start);
  }
  const int byName = lua_gettop(L);
  lua_pushlstring(L, name.data(), name.size());
  if (lua_rawget(L, byName) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    // The closure carries the type and name instead of a chosen overload, so each call selects
    // again by its arguments and the current visibility.
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(start));
    lua_pushlstring(L, name.data(), name.size());
    lua_pushcclosure(L, Native<CallMethod>, 2);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, byName);
  }
  // The stack holds the cache, the by-name table and the function. Replacing the cache slot with
  // the function and cutting the stack there leaves just the function.
  lua_replace(L, cache);
  lua_settop(L, cache);
}

// [SECTION] Object userdata

ObjectBox& Box(lua_State* L) { return *static_cast<ObjectBox*>(luaL_checkudata(L, 1, kObjectMeta)); }

// The type is read from the box because the object may already be gone; error texts can then still
// say what it was.
std::string BoxTypeName(const ObjectBox& box) { return box.type ? box.type->fullName : "object"; }

// The live object of the box at index 1, for a member access named by the string at index 2.
Object& MemberTarget(lua_State* L, std::string& key) {
  // A destroyed object is reported before the key is looked at. The key must be a real string:
  // lua_tostring would also accept a number and convert it in place.
  ObjectBox& box = Box(L);
  Object* o = box.ref.get();
  if (!o) throw ReflectionError("attempt to use a destroyed " + BoxTypeName(box) + " (check with alive(obj))");
  if (lua_type(L, 2) != LUA_TSTRING) throw ReflectionError(BoxTypeName(box) + " members are named by strings");
  key = lua_tostring(L, 2);
  return *o;
}

int ObjectIndex(lua_State* L) {
  std::string key;
  Object& o = MemberTarget(L, key);
  // The type comes from the live object on each access, not from the box, whose type serves the
  // messages here.
  const TypeInfo* type = NativeTypeOf(o);
  if (!PushNativeMember(L, o, type, key)) throw ReflectionError(Missing(LuaState::Of(L), type, key));
  return 1;
}

int ObjectNewIndex(lua_State* L) {
  std::string key;
  Object& o = MemberTarget(L, key);
  const TypeInfo* type = NativeTypeOf(o);
  if (!SetNativeMember(L, o, type, key, 3)) throw ReflectionError(Missing(LuaState::Of(L), type, key));
  return 0;
}

// Unlike member access this accepts a destroyed object, so printing one gives a text such as
// "destroyed Hotshell.Engine.GameObject" and no error.
int ObjectToString(lua_State* L) {
  ObjectBox& box = Box(L);
  const Object* o = box.ref.get();
  const std::string text = o ? o->name() + " (" + BoxTypeName(box) + ")" : "destroyed " + BoxTypeName(box);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// Compares the objects behind the boxes, so two boxes of one object are equal. Boxes whose objects
// are both destroyed hold null and compare equal as well.
int ObjectEquals(lua_State* L) {
  auto* a = TestBox<ObjectBox>(L, 1, kObjectMeta);
  auto* b = TestBox<ObjectBox>(L, 2, kObjectMeta);
  lua_pushboolean(L, a && b && a->ref.get() == b->ref.get());
  return 1;
}

int FunctionCall(lua_State* L) {
  auto* box = static_cast<FunctionBox*>(luaL_checkudata(L, 1, kFunctionMeta));
  std::vector<Value> args;
  // Lua puts the called value itself at index 1, so the callback's arguments start at 2.
  for (int i = 2; i <= lua_gettop(L); ++i) args.push_back(ToValue(L, i));
  const Value result = box->function->Call(args);
  PushValue(L, result);
  return 1;
}

// [SECTION] Type tables, namespaces, globals

const TypeInfo* TypeOfTable(lua_State* L, int index) {
  const TypeInfo* type = TypeOfTypeTable(L, index);
  if (!type) throw ReflectionError("expected a type table, got a " + DescribeLuaValue(L, index));
  return type;
}

// A static member access (type table, key, ...): the type, the member's name and what it resolves to.
struct StaticAccess {
  const TypeInfo* type;
  std::string key;
  const LuaState::Member* member;  // nullptr when the type has no such member
};

StaticAccess ResolveStatic(lua_State* L) {
  const TypeInfo* type = TypeOfTable(L, 1);
  if (lua_type(L, 2) != LUA_TSTRING) throw ReflectionError(type->fullName + " members are named by strings");
  std::string key = lua_tostring(L, 2);
  const LuaState::Member* member = Resolve(LuaState::Of(L), type, key);
  return {type, std::move(key), member};
}

// (type table, key)
int TypeIndex(lua_State* L) {
  const auto [type, key, m] = ResolveStatic(L);
  if (!m) throw ReflectionError(Missing(LuaState::Of(L), type, key));
  if (m->field) throw ReflectionError(type->fullName + "." + key + " belongs to an object: read it as obj." + key);
  if (m->staticField) PushValue(L, m->staticField->get());
  else PushMethod(L, type, key);
  return 1;
}

// (type table, key, value)
int TypeNewIndex(lua_State* L) {
  const auto [type, key, m] = ResolveStatic(L);
  if (!m || !m->staticField)
    throw ReflectionError(m ? type->fullName + "." + key + " is no static property" : Missing(LuaState::Of(L), type, key));
  if (!m->staticField->set) throw ReflectionError(type->fullName + "." + key + " is read-only");
  LuaState::RefuseWhenClosing(L, type->fullName + "." + key);
  try {
    m->staticField->set(ToValue(L, 3));
  } catch (const ReflectionError& e) {
    throw ReflectionError(type->fullName + "." + key + ": " + e.what());
  }
  return 0;
}

// (table): the __name of its metatable, for tostring of type tables and namespaces.
int MetaName(lua_State* L) {
  // lua_rawget takes the name straight from the metatable, so no metamethod runs while the text is
  // made.
  luaL_checktype(L, 1, LUA_TTABLE);
  if (!lua_getmetatable(L, 1)) return luaL_argerror(L, 1, "no type table or namespace");
  lua_pushliteral(L, "__name");
  lua_rawget(L, -2);
  return 1;
}

// Pushes the one table that stands for this type in this Lua state, so scripts can compare types
// with ==. The table itself stays empty: every read and write then reaches TypeIndex and
// TypeNewIndex, where visibility is checked.
void PushTypeTable(lua_State* L, const TypeInfo* type) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_typeTables);
  if (lua_rawgetp(L, -1, type) == LUA_TTABLE) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  RememberTypeTable(L, -1, type);
  lua_createtable(L, 0, 7);
  ProtectMetatable(L, -1);
  lua_pushliteral(L, "type");
  lua_setfield(L, -2, "__kind");
  lua_pushlstring(L, type->fullName.data(), type->fullName.size());
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, Native<TypeIndex>);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, Native<TypeNewIndex>);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, MetaName);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  // The stack is cache, table, copy, so -3 is the cache. Removing the cache afterwards leaves the
  // table as the single result.
  lua_rawsetp(L, -3, type);
  lua_remove(L, -2);
}

int NamespaceIndex(lua_State* L);

// Pushes the table cached under the name, calling make on a miss. make must push exactly one
// value: the store below finds the cache at -4, beneath that value, the name and the copy.
void PushCached(lua_State* L, const void* cacheKey, const std::string& name, void (*make)(lua_State*, const std::string&)) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, cacheKey);
  lua_pushlstring(L, name.data(), name.size());
  if (lua_rawget(L, -2) != LUA_TTABLE) {
    lua_pop(L, 1);
    make(L, name);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_remove(L, -2);
}

// The namespace table holds none of its members. Each lookup goes through NamespaceIndex, so types
// that become visible later appear in a namespace a script already holds.
void MakeNamespace(lua_State* L, const std::string& name) {
  lua_newtable(L);
  lua_createtable(L, 0, 5);
  ProtectMetatable(L, -1);
  lua_pushliteral(L, "namespace");
  lua_setfield(L, -2, "__kind");
  lua_pushlstring(L, name.data(), name.size());
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, Native<NamespaceIndex>);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, MetaName);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, -2);
}

void MakeEnum(lua_State* L, const std::string& name) {
  // The name must be a registered enum, since the result is used unchecked; PushName makes sure of
  // that before it calls here. The table has no metatable, so an unknown value name reads as nil.
  const EnumInfo* e = Registry::Main().FindEnum(name);
  lua_createtable(L, 0, static_cast<int>(e->values.size()));
  for (const auto& [valueName, value] : e->values) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, valueName.c_str());
  }
}

// Pushes what a dotted name stands for, or nil.
void PushName(lua_State* L, const std::string& name) {
  LuaState& state = LuaState::Of(L);
  // Script-defined classes come first, so one hides a native type, enum or namespace of the same
  // full name.
  if (auto it = state.classes.find(name); it != state.classes.end()) return it->second->table.Push(L);
  const Registry& registry = Registry::Main();
  // The full name must match exactly, so any other name the registry might answer to is not
  // accepted here. A hidden native type falls through and usually ends as nil.
  if (const TypeInfo* t = registry.Find(name); t && t->fullName == name && !t->scripted) {
    if (state.visibility.TypeVisible(*t)) return PushTypeTable(L, t);
  }
  if (registry.FindEnum(name)) return PushCached(L, &g_enums, name, MakeEnum);
  if (PushValueType(L, name)) return;
  if (state.visibility.NamespaceVisible(name) || state.scriptNamespaces.count(name) || IsValueTypeNamespace(name))
    return PushCached(L, &g_namespaces, name, MakeNamespace);
  lua_pushnil(L);
}

// (namespace, key)
int NamespaceIndex(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING || MetaKind(L, 1) != "namespace") {
    lua_pushnil(L);
    return 1;
  }
  // The metatable holds the full dotted name, so names grow step by step: Hotshell, then
  // Hotshell.Engine, then Hotshell.Engine.Transform, which PushName resolves to a type table.
  lua_getmetatable(L, 1);
  lua_pushliteral(L, "__name");
  lua_rawget(L, -2);
  PushName(L, std::string(lua_tostring(L, -1)) + "." + lua_tostring(L, 2));
  return 1;
}

// (_G, key): names no global holds resolve as types and namespaces.
int GlobalIndex(lua_State* L) {
  // Lua asks here only for keys absent from _G, so a global set by a script wins over a type or
  // namespace of that name. The answer is not stored in _G, and an unknown name is nil, not an
  // error.
  if (lua_type(L, 2) != LUA_TSTRING) {
    lua_pushnil(L);
    return 1;
  }
  PushName(L, lua_tostring(L, 2));
  return 1;
}

// [SECTION] Libraries and globals

// alive(x): false for nil and for destroyed objects.
int Alive(lua_State* L) {
  bool isObject = false;
  const Object* o = ToObject(L, 1, &isObject);
  // For an object the pointer decides. Any other value counts as alive unless it is nil or
  // missing, so alive(false) is true.
  lua_pushboolean(L, isObject ? o != nullptr : !lua_isnoneornil(L, 1));
  return 1;
}

int LogTop(lua_State* L) {
  size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  Debug::Log(std::string_view(text, size));
  return 0;
}

// print(...) writes an info entry of the log stream, its arguments joined by tabs.
int Print(lua_State* L) {
  // The count is taken before the buffer starts, because the buffer may keep slots of its own on
  // the stack above the arguments.
  const int count = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    // Honours __tostring, so objects and type tables print readably. The string it leaves on top
    // is consumed by luaL_addvalue.
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  // Logging is C++ code and runs in a guarded call; its error is raised only after that call has
  // returned.
  if (detail::RunGuarded(L, LogTop) < 0) return detail::RaiseKeptError(L);
  return 0;
}

void NewCache(lua_State* L, const void* key) {
  lua_newtable(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

}  // namespace

int OpenRuntime(lua_State* L) {
  OpenSandboxedLibraries(L);
  lua_pushcfunction(L, Print);
  lua_setglobal(L, "print");
  lua_pushcfunction(L, Native<Alive>);
  lua_setglobal(L, "alive");

  OpenValues(L);
  NewCache(L, &g_typeTables);
  NewCache(L, &g_methodCache);
  NewCache(L, &g_namespaces);
  NewCache(L, &g_enums);

  luaL_getmetatable(L, kObjectMeta);
  const luaL_Reg objectMeta[] = {{"__index", Native<ObjectIndex>},
                                 {"__newindex", Native<ObjectNewIndex>},
                                 {"__tostring", Native<ObjectToString>},
                                 {"__eq", ObjectEquals},
                                 {nullptr, nullptr}};
  luaL_setfuncs(L, objectMeta, 0);
  lua_pop(L, 1);
  luaL_getmetatable(L, kFunctionMeta);
  lua_pushcfunction(L, Native<FunctionCall>);
  lua_setfield(L, -2, "__call");
  lua_pop(L, 1);

  lua_pushglobaltable(L);
  lua_createtable(L, 0, 2);
  ProtectMetatable(L, -1);
  lua_pushcfunction(L, Native<GlobalIndex>);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  return 0;
}

}  // namespace hotshell::hotload
