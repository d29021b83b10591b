#pragma once
// Native members reach Lua through bindings generated from the reflection registry: no glue
// per class. Objects are userdata; a member read looks up the object's registered type and its
// base types, among the members the loaded metadata makes visible:
//   a field or property reads and writes its value; a method is a function that picks the
//   overload by argument count (obj:Method(...) for instance methods, Type.Method(...) for
//   static ones). Type tables (Hotshell.Engine.GameObject) hold the static members.
// Globals resolve dotted names: a namespace, a visible native type, an enum, a value type or
// a type a code image defined. A type of a module whose metadata is not loaded is nil.
#include <lua.hpp>

#include <string>

#include "engine/registry.h"

namespace hotshell::hotload {

// Standard libraries (without file, process and module loading), the value types, the
// bindings and the globals alive() and print(). Runs inside a protected call.
int OpenRuntime(lua_State* L);

// The registered type an object answers to, past any scripted type (for native members).
const TypeInfo* NativeTypeOf(const Object& object);

// Pushes the visible native member `key` of object, searching from start up its bases: a
// field's value or a method function. False, with nothing pushed, when there is none.
bool PushNativeMember(lua_State* L, Object& object, const TypeInfo* start, const std::string& key);
// Assigns the value at valueIndex to a visible native field. False when there is no such
// field; throws ReflectionError for a read-only one or a method.
bool SetNativeMember(lua_State* L, Object& object, const TypeInfo* start, const std::string& key, int valueIndex);

}  // namespace hotshell::hotload
