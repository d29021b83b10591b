// [SECTION] Value types: Vector2, Vector3, Vector4, Quaternion, Color
// [SECTION] Objects
// [SECTION] Value → Lua
// [SECTION] Lua → Value
#include "runtimes/hotload/values.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/world/mesh.h"
#include "runtimes/hotload/lua_state.h"
#include "runtimes/hotload/script_behaviour.h"
#include "runtimes/hotload/script_function.h"
#include "runtimes/hotload/value_maths.h"
#include "runtimes/hotload/values_lua.h"

namespace hotshell::hotload {

// [SECTION] Value types: Vector2, Vector3, Vector4, Quaternion, Color

namespace {

// A value class: a C++ type of float members, in Lua a table of numbers under their names with
// the class's metatable. Each row carries its own push and read, so a class is added in one place
// (and in values.lua, which defines its behaviour).
struct ValueType {
  const char* name;                 // the key the prelude returns it under
  const char* meta;                 // registry name of its metatable
  const char* fullName;             // where scripts find it
  size_t alternative;               // the Value alternative it converts
  std::array<const char*, 4> keys;  // its numbers as scripts name them, in order; null past the last
  void (*push)(lua_State* L, const Value& value, const ValueType& type);
  Value (*read)(lua_State* L, int index, const ValueType& type);
};

template <class T> struct Numbers;  // a value class's members, in the order of its keys
template <> struct Numbers<Vector2> { static constexpr std::array members{&Vector2::x, &Vector2::y}; };
template <> struct Numbers<Vector3> { static constexpr std::array members{&Vector3::x, &Vector3::y, &Vector3::z}; };
template <> struct Numbers<Vector4> {
  static constexpr std::array members{&Vector4::x, &Vector4::y, &Vector4::z, &Vector4::w};
};
template <> struct Numbers<Quaternion> {
  static constexpr std::array members{&Quaternion::x, &Quaternion::y, &Quaternion::z, &Quaternion::w};
};
template <> struct Numbers<Color> { static constexpr std::array members{&Color::r, &Color::g, &Color::b, &Color::a}; };

template <class T>
void PushNumbers(lua_State* L, const Value& value, const ValueType& type) {
  const T& v = std::get<T>(value);
  constexpr auto& members = Numbers<T>::members;
  lua_createtable(L, 0, static_cast<int>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    lua_pushnumber(L, v.*members[i]);
    lua_setfield(L, -2, type.keys[i]);
  }
  luaL_setmetatable(L, type.meta);
}

float RawNumber(lua_State* L, int table, const char* key);

template <class T>
Value ReadNumbers(lua_State* L, int index, const ValueType& type) {
  T v{};
  constexpr auto& members = Numbers<T>::members;
  for (size_t i = 0; i < members.size(); ++i) v.*members[i] = RawNumber(L, index, type.keys[i]);
  return v;
}

template <class T>
constexpr ValueType Row(const char* name, const char* meta, const char* fullName, std::array<const char*, 4> keys) {
  return {name, meta, fullName, kAlternativeOf<T>, keys, &PushNumbers<T>, &ReadNumbers<T>};
}

constexpr std::array<ValueType, 5> kValueTypeList = {{
    Row<Vector2>("Vector2", "hotshell.Vector2", "Hotshell.Engine.Vector2", {"x", "y"}),
    Row<Vector3>("Vector3", "hotshell.Vector3", "Hotshell.Engine.Vector3", {"x", "y", "z"}),
    Row<Vector4>("Vector4", "hotshell.Vector4", "Hotshell.Engine.Vector4", {"x", "y", "z", "w"}),
    Row<Quaternion>("Quaternion", "hotshell.Quaternion", "Hotshell.Engine.Quaternion", {"x", "y", "z", "w"}),
    Row<Color>("Color", "hotshell.Color", "Hotshell.Engine.Color", {"r", "g", "b", "a"}),
}};

// The rows follow value.h's kinds: each names the kind of its alternative, in the kinds' order.
constexpr bool RowsFollowKinds() {
  size_t row = 0;
  for (const ValueKindInfo& k : kValueKinds) {
    if (row < kValueTypeList.size() && k.alternative == kValueTypeList[row].alternative) {
      if (std::string_view(k.name) != kValueTypeList[row].name) return false;
      ++row;
    }
  }
  return row == kValueTypeList.size();
}
static_assert(RowsFollowKinds(), "kValueTypeList must name value.h's value kinds, in their order");

// The row of a value alternative, if it is a value class's.
const ValueType* ValueTypeOf(const Value& value) {
  for (const ValueType& t : kValueTypeList)
    if (t.alternative == value.index()) return &t;
  return nullptr;
}

// upvalue: the metatable's registry name. Runs once per box: afterwards the box has no
// metatable, so every binding refuses it and a second call finds nothing to do.
template <class T>
int CollectBox(lua_State* L) {
  auto* box = static_cast<T*>(luaL_testudata(L, 1, lua_tostring(L, lua_upvalueindex(1))));
  if (!box) return 0;
  // The box was built in memory that Lua owns, so only its destructor runs here; Lua frees the
  // memory itself.
  box->~T();
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  return 0;
}

// The name is bound to the finalizer as an upvalue because CollectBox knows only the C++ type and
// needs the name to check its argument. Leaves the stack as it was.
void NewBoxMeta(lua_State* L, const char* name, lua_CFunction gc) {
  luaL_newmetatable(L, name);
  ProtectMetatable(L, -1);
  lua_pushstring(L, name);
  lua_pushcclosure(L, gc, 1);
  lua_setfield(L, -2, "__gc");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "__name");
  lua_pop(L, 1);
}

int RoutineToString(lua_State* L) {
  lua_pushliteral(L, "routine");
  return 1;
}

int HandleToString(lua_State* L) {
  lua_pushliteral(L, "native handle");
  return 1;
}

// The classes values.lua returns (at `index`) are exactly the rows, each under its name and
// called by its full name: a class on one side only is a build's fault, reported at start.
void CheckValueClasses(lua_State* L, int index) {
  index = lua_absindex(L, index);
  int classes = 0;
  for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) ++classes;
  const int top = lua_gettop(L);
  for (const ValueType& t : kValueTypeList) {
    const bool found = lua_getfield(L, index, t.name) == LUA_TTABLE &&
                       lua_getfield(L, -1, "__name") == LUA_TSTRING && std::string_view(lua_tostring(L, -1)) == t.fullName;
    lua_settop(L, top);
    if (!found) throw ScriptError(std::string("value types: no class ") + t.fullName + " under " + t.name, "");
  }
  if (classes != static_cast<int>(kValueTypeList.size()))
    throw ScriptError("value types: " + std::to_string(classes) + " classes for " +
                          std::to_string(kValueTypeList.size()) + " value kinds",
                      "");
}

}  // namespace

namespace {
char g_objectCache;  // registry key of the weak table of object userdata by instance id
char g_typeOfTable;  // registry key of the weak-keyed table: type table → TypeInfo*
}

// With __metatable set to false, a script's getmetatable returns false and its setmetatable raises
// an error. The C API ignores the field, so native code still reaches the metatable.
void ProtectMetatable(lua_State* L, int index) {
  // Made absolute first, because the push below would shift what a negative index refers to.
  index = lua_absindex(L, index);
  lua_pushboolean(L, 0);
  lua_setfield(L, index, "__metatable");
}

// The key is weak, so being remembered does not keep a type table alive. The TypeInfo is stored as
// a bare pointer and must stay valid for as long as the table can be looked up.
void RememberTypeTable(lua_State* L, int index, const TypeInfo* type) {
  index = lua_absindex(L, index);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_typeOfTable);
  lua_pushvalue(L, index);
  lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Null for anything but a remembered type table: an unknown table reads as nil, which
// lua_touserdata turns into null. The lookup is by table identity.
const TypeInfo* TypeOfTypeTable(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (lua_type(L, index) != LUA_TTABLE) return nullptr;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_typeOfTable);
  lua_pushvalue(L, index);
  lua_rawget(L, -2);
  const auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  return type;
}

namespace {

// A registry table under key whose keys or values ("k", "v") do not keep anything alive.
void NewWeakTable(lua_State* L, const void* key, const char* mode) {
  // The mode takes effect through a metatable of the table's own, which is why a second table is
  // made.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, mode);
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

}  // namespace

void OpenValues(lua_State* L) {
  StackGuard guard(L);
  NewWeakTable(L, &g_objectCache, "v");
  NewWeakTable(L, &g_typeOfTable, "k");

  NewBoxMeta(L, kObjectMeta, &CollectBox<ObjectBox>);
  NewBoxMeta(L, kFunctionMeta, &CollectBox<FunctionBox>);
  NewBoxMeta(L, kRoutineMeta, &CollectBox<RoutineBox>);
  NewBoxMeta(L, kHandleMeta, &CollectBox<HandleBox>);
  luaL_getmetatable(L, kRoutineMeta);
  lua_pushcfunction(L, RoutineToString);
  lua_setfield(L, -2, "__tostring");
  luaL_getmetatable(L, kHandleMeta);
  lua_pushcfunction(L, HandleToString);
  lua_setfield(L, -2, "__tostring");

  // The value classes, written in Lua (values.lua): arithmetic, constants (fresh values each time
  // they are read) and computed properties. Rotation maths comes from the engine so both sides agree.
  const std::string_view valueTypes = ValuesLua();
  if (luaL_loadbuffer(L, valueTypes.data(), valueTypes.size(), "=value types") != LUA_OK)
    throw ScriptError(ErrorText(L, -1), "");
  PushValueMaths(L);
  Call(L, 1, 1);
  CheckValueClasses(L, -1);
  for (const ValueType& t : kValueTypeList) {
    lua_getfield(L, -1, t.name);
    lua_setfield(L, LUA_REGISTRYINDEX, t.meta);
  }
}

// On false nothing has been pushed, so the caller's stack is unchanged.
bool PushValueType(lua_State* L, const std::string& fullName) {
  for (const ValueType& t : kValueTypeList) {
    if (fullName != t.fullName) continue;
    luaL_getmetatable(L, t.meta);
    return true;
  }
  return false;
}

bool IsValueTypeNamespace(const std::string& name) { return name == "Hotshell" || name == "Hotshell.Engine"; }

// The read is raw, so no __index metamethod can run or supply a kind. The result is empty when
// there is no metatable or its __kind is not a string.
std::string MetaKind(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (!lua_getmetatable(L, index)) return {};
  lua_pushliteral(L, "__kind");
  lua_rawget(L, -2);
  std::string kind = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
  lua_pop(L, 2);
  return kind;
}

// [SECTION] Objects

Object* ToObject(lua_State* L, int index, bool* isObject) {
  // A null result has two meanings, told apart by isObject: true means the value stands for an
  // object that is gone, false means it was no object at all.
  index = lua_absindex(L, index);
  if (isObject) *isObject = false;
  if (auto* box = TestBox<ObjectBox>(L, index, kObjectMeta)) {
    if (isObject) *isObject = true;
    return box->ref.get();
  }
  // A scripted component is a table, not a userdata; its object box sits in slot kInstanceBox of
  // its metatable.
  if (lua_type(L, index) != LUA_TTABLE || MetaKind(L, index) != "instance") return nullptr;
  lua_getmetatable(L, index);
  lua_rawgeti(L, -1, kInstanceBox);
  auto* box = TestBox<ObjectBox>(L, -1, kObjectMeta);
  // The box outlives this pop because the metatable still holds it.
  lua_pop(L, 2);
  if (!box) return nullptr;
  if (isObject) *isObject = true;
  return box->ref.get();
}

// Leaves exactly one value on the stack: nil for a null or destroyed object, the instance table
// for a scripted component of this state, otherwise the shared userdata.
void PushObject(lua_State* L, Object* object) {
  if (!IsLive(object)) {
    lua_pushnil(L);
    return;
  }
  if (auto* script = dynamic_cast<ScriptBehaviour*>(object); script && script->PushInstance(L)) return;
  // One userdata per object while Lua holds it, so == and table keys work as scripts expect.
  lua_rawgetp(L, LUA_REGISTRYINDEX, &g_objectCache);
  const int cache = lua_gettop(L);
  const lua_Integer id = object->GetInstanceID();
  if (lua_rawgeti(L, cache, id) == LUA_TUSERDATA) {
    auto* box = TestBox<ObjectBox>(L, -1, kObjectMeta);
    // The cache is keyed by instance id, so a hit counts only if the entry still has its box and
    // the box refers to this very object. Otherwise a new userdata replaces it under the same id.
    if (box && box->ref.get() == object) {
      lua_remove(L, cache);
      return;
    }
  }
  // Drops the nil or the unusable entry, leaving the cache table on top.
  lua_pop(L, 1);
  NewBox<ObjectBox>(L, kObjectMeta, [object] {
    ObjectBox box{Ref<Object>(object), Registry::Main().FindFor(*object), nullptr};
    // A mesh is shared through shared_ptr, so the box takes a share and the mesh lives as long as
    // its userdata. For a mesh that no shared_ptr owns, lock gives null instead of throwing.
    if (const auto* mesh = dynamic_cast<const Mesh*>(object)) box.keep = mesh->weak_from_this().lock();
    return box;
  });
  // Storing consumes the copy. Removing the cache table from underneath then leaves only the
  // userdata.
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, id);
  lua_remove(L, cache);
}

// [SECTION] Value → Lua

namespace {

struct Pusher {
  lua_State* L;
  void operator()(std::monostate) const { lua_pushnil(L); }
  void operator()(bool v) const { lua_pushboolean(L, v); }
  void operator()(int64_t v) const { lua_pushinteger(L, v); }
  void operator()(double v) const { lua_pushnumber(L, v); }
  void operator()(const std::string& v) const { lua_pushlstring(L, v.data(), v.size()); }
  void operator()(const Bytes& v) const { lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size()); }
  template <class T>
    requires requires { Numbers<T>::members; }
  void operator()(const T&) const {}  // value classes: pushed by their row (PushBody)
  void operator()(const Ref<Object>& v) const { PushObject(L, v.get()); }
  void operator()(const std::vector<std::string>& v) const {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      lua_pushlstring(L, v[i].data(), v[i].size());
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  void operator()(const std::shared_ptr<Function>& v) const {
    if (!v) return lua_pushnil(L);
    if (auto* script = dynamic_cast<const LuaFunction*>(v.get()); script && script->PushIfOf(L)) return;
    NewBox<FunctionBox>(L, kFunctionMeta, [&v] { return FunctionBox{v}; });
  }
  void operator()(const std::shared_ptr<PendingRoutine>& v) const {
    if (!v) return lua_pushnil(L);
    NewBox<RoutineBox>(L, kRoutineMeta, [&v] { return RoutineBox{v}; });
  }
  void operator()(const NativeHandle& v) const {
    if (!v.pointer) return lua_pushnil(L);
    NewBox<HandleBox>(L, kHandleMeta, [&v] { return HandleBox{v}; });
  }
};

}  // namespace

namespace {

// Runs the push under a protected call: making a string, table or box can raise a Lua error (no
// memory, or a collection step's finalizer at the C stack's limit), and a raise that jumps over
// the caller's C++ frames would skip their destructors. Nothing of ours lives in this frame.
int PushBody(lua_State* L) {
  const auto* value = static_cast<const Value*>(lua_touserdata(L, 1));
  if (const ValueType* type = ValueTypeOf(*value)) type->push(L, *value, *type);
  else std::visit(Pusher{L}, *value);
  return 1;
}

}  // namespace

// On success one value is on the stack; on failure nothing is left there and a C++ exception is
// thrown. The pushes made outside the protected call allocate nothing, so they cannot raise.
void PushValue(lua_State* L, const Value& value) {
  if (!lua_checkstack(L, 3)) throw std::runtime_error("the Lua stack is full");
  lua_pushcfunction(L, PushBody);
  lua_pushlightuserdata(L, const_cast<Value*>(&value));
  if (lua_pcall(L, 1, 1, 0) == LUA_OK) return;
  const char* error = lua_tostring(L, -1);
  // Copied before the pop, since the characters belong to the Lua string being dropped.
  std::string message = error ? error : "a value could not be pushed";
  lua_pop(L, 1);
  throw std::runtime_error(message);
}

// [SECTION] Lua → Value

namespace {

float RawNumber(lua_State* L, int table, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, table);
  int isNumber = 0;
  const lua_Number n = lua_tonumberx(L, -1, &isNumber);
  lua_pop(L, 1);
  if (!isNumber) throw ReflectionError(std::string("the value's ") + key + " is not a number");
  try {
    return CheckedNumber<float>(n);
  } catch (const ReflectionError& e) {
    throw ReflectionError(std::string("the value's ") + key + ": " + e.what());
  }
}

// A value table of one of the value classes; false when the table is no such value.
bool ValueTable(lua_State* L, int index, Value& out) {
  if (!lua_getmetatable(L, index)) return false;
  const int meta = lua_gettop(L);
  const ValueType* found = nullptr;
  for (const ValueType& t : kValueTypeList) {
    luaL_getmetatable(L, t.meta);
    if (lua_rawequal(L, -1, meta)) found = &t;
    lua_pop(L, 1);
    if (found) break;
  }
  lua_pop(L, 1);
  if (!found) return false;
  out = found->read(L, index, *found);
  return true;
}

// A plain table holding only a list of strings; false for anything else.
// A text handed to native code is held there (a UI text, its mesh, a log entry, a settings value)
// outside the Lua heap and its cap: past limits.textBytes it is cut, at a UTF-8 boundary.
std::string NativeText(const char* s, size_t size) {
  const auto cap = static_cast<size_t>(std::max<int64_t>(Application::limits().textBytes, 0));
  if (size <= cap) return std::string(s, size);
  size_t keep = cap;
  while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
  Debug::LogWarning("a text of " + std::to_string(size) + " bytes from a script was cut to its first " +
                    std::to_string(keep) + " bytes (limits.textBytes)");
  return std::string(s, keep);
}

bool StringList(lua_State* L, int index, std::vector<std::string>& out) {
  if (lua_getmetatable(L, index)) {
    lua_pop(L, 1);
    return false;
  }
  const lua_Unsigned n = lua_rawlen(L, index);
  size_t entries = 0;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    ++entries;
    lua_pop(L, 1);
  }
  if (entries != n) return false;
  for (lua_Unsigned i = 1; i <= n; ++i) {
    if (lua_rawgeti(L, index, static_cast<lua_Integer>(i)) != LUA_TSTRING) {
      lua_pop(L, 1);
      return false;
    }
    size_t size = 0;
    const char* s = lua_tolstring(L, -1, &size);
    out.push_back(NativeText(s, size));
    lua_pop(L, 1);
  }
  return true;
}

// A type table's name comes from its remembered TypeInfo, a class table's from __name in its
// metatable. The name is empty if that source has none. The table must have a metatable, which a
// kind read by MetaKind implies.
std::string FullNameOfTable(lua_State* L, int index, const std::string& kind) {
  index = lua_absindex(L, index);
  lua_getmetatable(L, index);
  std::string name;
  if (kind == "type") {
    lua_pushnil(L);  // keeps the two pops below
    if (const TypeInfo* type = TypeOfTypeTable(L, index)) name = type->fullName;
  } else {
    lua_pushliteral(L, "__name");
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TSTRING) name = lua_tostring(L, -1);
  }
  lua_pop(L, 2);
  return name;
}

Value Convert(lua_State* L, int index, bool strict) {
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL: return {};
    case LUA_TBOOLEAN: return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) return static_cast<int64_t>(lua_tointeger(L, index));
      return static_cast<double>(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t size = 0;
      const char* s = lua_tolstring(L, index, &size);
      return NativeText(s, size);
    }
    case LUA_TFUNCTION:
      return std::shared_ptr<Function>(std::make_shared<LuaFunction>(L, index));
    case LUA_TUSERDATA: {
      if (auto* b = TestBox<ObjectBox>(L, index, kObjectMeta)) return b->ref;
      if (auto* b = TestBox<FunctionBox>(L, index, kFunctionMeta)) return b->function;
      if (auto* b = TestBox<RoutineBox>(L, index, kRoutineMeta)) return b->routine;
      if (auto* b = TestBox<HandleBox>(L, index, kHandleMeta)) return b->handle;
      break;
    }
    case LUA_TTABLE: {
      const std::string kind = MetaKind(L, index);
      if (kind == "instance") return Ref<Object>(ToObject(L, index));
      if (kind == "type" || kind == "class") return FullNameOfTable(L, index, kind);
      Value v;
      if (ValueTable(L, index, v)) return v;
      std::vector<std::string> list;
      if (StringList(L, index, list)) return list;
      break;
    }
    default: break;
  }
  if (!strict) return {};
  throw ReflectionError("a " + DescribeLuaValue(L, index) + " cannot be passed to native code");
}

}  // namespace

Value ToValue(lua_State* L, int index) { return Convert(L, index, true); }
Value ResultValue(lua_State* L, int index) { return Convert(L, index, false); }

std::string DescribeLuaValue(lua_State* L, int index) {
  index = lua_absindex(L, index);
  bool isObject = false;
  // ToObject gives null for a destroyed object as well, so isObject is checked separately below to
  // name that case.
  if (Object* o = ToObject(L, index, &isObject)) {
    const TypeInfo* t = Registry::Main().FindFor(*o);
    return t ? t->fullName : "object";
  }
  if (isObject) return "destroyed object";
  if (lua_type(L, index) == LUA_TTABLE) {
    const std::string kind = MetaKind(L, index);
    if (kind == "type" || kind == "class") return "type table";
    if (kind == "namespace") return "namespace";
    // Reached by value classes and other tables with a metatable: they are described by its __name
    // when that is a string, and as "table" otherwise.
    if (lua_getmetatable(L, index)) {
      lua_pushliteral(L, "__name");
      lua_rawget(L, -2);
      std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "table";
      lua_pop(L, 2);
      return name;
    }
    return "table";
  }
  return luaL_typename(L, index);
}

}  // namespace hotshell::hotload
