// [SECTION] Kinds of declared fields
// [SECTION] Declared fields
// [SECTION] Calling class methods
#include "runtimes/hotload/script_class.h"

#include "runtimes/hotload/values.h"

namespace hotshell::hotload {

// [SECTION] Kinds of declared fields

// What a declared field of the kind takes, in messages: an object field takes nil as well.
const char* KindText(ValueKind kind) {
  const ValueKindInfo& info = KindInfo(kind);
  if (kind == ValueKind::Object) return "an object or nil";
  return info.declaredAs ? info.text : info.name;
}

// A value in a field's kind, or nothing. Numbers convert between integer and float where no
// information is lost.
bool CoerceTo(ValueKind kind, const std::string& typeName, const Value& v, Value& out) {
  switch (kind) {
    case ValueKind::Float:
      if (const int64_t* i = std::get_if<int64_t>(&v)) return out = static_cast<double>(*i), true;
      if (std::holds_alternative<double>(v)) return out = v, true;
      return false;
    case ValueKind::Int:
      if (std::holds_alternative<int64_t>(v)) return out = v, true;
      if (const double* d = std::get_if<double>(&v); d && *d == static_cast<double>(static_cast<int64_t>(*d)))
        return out = static_cast<int64_t>(*d), true;
      return false;
    case ValueKind::Object: {
      if (std::holds_alternative<std::monostate>(v)) return out = Value(), true;
      const Ref<Object>* ref = std::get_if<Ref<Object>>(&v);
      if (!ref) return false;
      if (Object* o = ref->get(); o && !typeName.empty()) {
        const TypeInfo* want = Registry::Main().Find(typeName);
        const TypeInfo* have = Registry::Main().FindFor(*o);
        if (want && (!have || !have->IsA(*want))) return false;
      }
      out = v;
      return true;
    }
    default: {  // the other declarable kinds take exactly their own values
      const ValueKindInfo& info = KindInfo(kind);
      if (!info.declaredAs || v.index() != info.alternative) return false;
      out = v;
      return true;
    }
  }
}

// [SECTION] Declared fields

ScriptClass::ScriptClass(lua_State* L, std::string fullName_, std::string imageName_, bool isComponent_, int tableIndex)
    : fullName(std::move(fullName_)), imageName(std::move(imageName_)), isComponent(isComponent_), table(L, tableIndex) {}

const DeclaredField* ScriptClass::FindField(const std::string& name) const {
  for (const DeclaredField& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

Value ScriptClass::Coerce(const DeclaredField& field, const Value& value) const {
  Value out;
  if (CoerceTo(field.kind, field.typeName, value, out)) return out;
  const std::string want = field.typeName.empty() ? KindText(field.kind) : "a " + field.typeName + " or nil";
  throw ReflectionError(fullName + "." + field.name + " takes " + want + ", not " + KindInfo(KindOf(value)).text);
}

// [SECTION] Calling class methods

bool TakesSelf(lua_State* L, int index) {
  lua_pushvalue(L, index);
  const char* first = lua_getlocal(L, nullptr, 1);  // parameter names of a Lua function
  const bool self = first && std::string_view(first) == "self";
  lua_pop(L, 1);
  return self;
}

Value CallScriptMethod(lua_State* L, bool takesSelf, Object* target, std::span<const Value> args) {
  const int count = static_cast<int>(args.size()) + (takesSelf ? 1 : 0);
  if (!lua_checkstack(L, count + 4)) throw ReflectionError("too many arguments for a script method");
  if (takesSelf) PushObject(L, target);
  for (const Value& v : args) PushValue(L, v);
  Call(L, count, 1);
  Value result = ResultValue(L, -1);
  lua_pop(L, 1);
  return result;
}

}  // namespace hotshell::hotload
