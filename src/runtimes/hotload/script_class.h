#pragma once
// The types a code image defines: each is a class table the image fills in, with the fields a
// component type declares and the kinds they hold.
#include <lua.hpp>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/registry.h"
#include "runtimes/hotload/lua_state.h"

namespace hotshell::hotload {

// A field a component type declares: fields = { speed = "number", title = {"string", "Kiln"} }.
struct DeclaredField {
  std::string name;
  ValueKind kind = ValueKind::None;
  std::string typeName;  // for object fields naming a type ("Hotshell.Engine.Transform")
  Value initial;
};

class ScriptClass {
 public:
  ScriptClass(lua_State* L, std::string fullName, std::string imageName, bool isComponent, int tableIndex);

  const std::string fullName;
  const std::string imageName;
  const bool isComponent;
  std::vector<DeclaredField> fields;  // by name
  const TypeInfo* info = nullptr;     // the registry entry once the image has run
  LuaRef table;                       // the class table the code image fills in
  std::unique_ptr<LuaRef> kinds;      // declared field name → ValueKind, for instance access

  const DeclaredField* FindField(const std::string& name) const;
  // A declared field's value in its kind; throws ReflectionError naming the field otherwise.
  Value Coerce(const DeclaredField& field, const Value& value) const;
};

// A value in a declared kind, or false. Numbers convert between integer and float where no
// information is lost; an object field naming a type takes only objects of that type, or none.
bool CoerceTo(ValueKind kind, const std::string& typeName, const Value& v, Value& out);
// What a declared field of the kind takes, in messages ("a number", "an object or nil").
const char* KindText(ValueKind kind);

// Calls a class method with the self rule of CodeMethod::Invoke; the function is on top of
// the stack and is consumed. Throws ScriptError.
Value CallScriptMethod(lua_State* L, bool takesSelf, Object* target, std::span<const Value> args);
// Whether the function at index names `self` as its first parameter, and its parameter count.
bool TakesSelf(lua_State* L, int index);

}  // namespace hotshell::hotload
