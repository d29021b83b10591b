#pragma once
// Values between the registry and Lua:
//   none ↔ nil, Bool ↔ boolean, Int/Float ↔ integer/float, String and Bytes → string (a string
//   is accepted where bytes are expected), Vector2/3/4, Quaternion, Color ↔ value tables of
//   Hotshell.Engine.Vector3 etc., StringList ↔ a list of strings, Object ↔ userdata holding a
//   Ref (a script component's own Lua table for components a code image defined; a destroyed
//   object becomes nil), Function ↔ function, Routine and Handle ↔ opaque userdata. A type
//   table stands for its full name, so GetComponent(Hotshell.Engine.Transform) works.
#include <lua.hpp>

#include <string>

#include "engine/registry.h"

namespace hotshell::hotload {

inline constexpr const char* kObjectMeta = "hotshell.Object";
inline constexpr const char* kFunctionMeta = "hotshell.Function";
inline constexpr const char* kRoutineMeta = "hotshell.Routine";
inline constexpr const char* kHandleMeta = "hotshell.Handle";

struct ObjectBox {
  Ref<Object> ref;
  const TypeInfo* type = nullptr;  // the registry type when it was pushed
  std::shared_ptr<const Object> keep;  // a shared asset (a mesh): the script is one of its holders
};
struct FunctionBox {
  std::shared_ptr<Function> function;
};
struct RoutineBox {
  std::shared_ptr<PendingRoutine> routine;
};
struct HandleBox {
  NativeHandle handle;
};

// Makes a userdata holding the T that make() returns, with the named metatable; __gc runs ~T.
// Whatever can raise a Lua error (finding the metatable, the allocation) comes before the box
// is made, and the box gets its metatable by calls that cannot raise: a box made and then left
// without its finalizer, or made in the caller's frame, would never be destroyed.
template <class T, class Make>
T* NewBox(lua_State* L, const char* meta, Make make) {
  luaL_getmetatable(L, meta);
  void* memory = lua_newuserdatauv(L, sizeof(T), 0);
  T* box = new (memory) T(make());
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
  return box;
}
template <class T>
T* TestBox(lua_State* L, int index, const char* meta) {
  return static_cast<T*>(luaL_testudata(L, index, meta));
}

// The metatables of the boxes and the value types (Vector2 ... Color).
void OpenValues(lua_State* L);
// The value type classes by full name ("Hotshell.Engine.Vector3"), for namespace lookups.
bool PushValueType(lua_State* L, const std::string& fullName);
bool IsValueTypeNamespace(const std::string& name);

void PushValue(lua_State* L, const Value& value);
void PushObject(lua_State* L, Object* object);
// Arguments: throws ReflectionError for a Lua value no Value kind holds (a plain table, a thread).
Value ToValue(lua_State* L, int index);
// Results: such values become none instead.
Value ResultValue(lua_State* L, int index);
// The object an object userdata or script instance names: nullptr when destroyed or when the
// value is no object (isObject tells the two apart).
Object* ToObject(lua_State* L, int index, bool* isObject = nullptr);
// "number", "Hotshell.Engine.GameObject", "destroyed Hotshell.Engine.GameObject": for messages.
std::string DescribeLuaValue(lua_State* L, int index);

// Metatables of the runtime are its own: getmetatable answers false and setmetatable fails, so
// scripts reach neither the metamethods nor what the metatable holds.
void ProtectMetatable(lua_State* L, int index);
// The registered type a type table stands for, kept where scripts cannot write; nullptr for
// any other value.
void RememberTypeTable(lua_State* L, int index, const TypeInfo* type);
const TypeInfo* TypeOfTypeTable(lua_State* L, int index);

// The string in the metatable's __kind: "type", "class", "instance", "namespace", or "".
std::string MetaKind(lua_State* L, int index);

}  // namespace hotshell::hotload
