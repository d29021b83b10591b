#include "engine/value.h"

namespace hotshell {

const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::None: return "None";
    case ValueKind::Bool: return "Bool";
    case ValueKind::Int: return "Int";
    case ValueKind::Float: return "Float";
    case ValueKind::String: return "String";
    case ValueKind::Vector2: return "Vector2";
    case ValueKind::Vector3: return "Vector3";
    case ValueKind::Vector4: return "Vector4";
    case ValueKind::Quaternion: return "Quaternion";
    case ValueKind::Color: return "Color";
    case ValueKind::Object: return "Object";
    case ValueKind::StringList: return "StringList";
    case ValueKind::Bytes: return "Bytes";
    case ValueKind::Enum: return "Enum";
    case ValueKind::Function: return "Function";
    case ValueKind::Routine: return "Routine";
    case ValueKind::Handle: return "Handle";
  }
  return "None";
}

Routine Function::ToRoutine() const { throw ReflectionError("this function cannot run as a routine"); }

Routine ValueTraits<Routine>::From(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const auto* box = std::get_if<std::shared_ptr<PendingRoutine>>(&v); box && *box) {
    if ((*box)->started) throw ReflectionError("this routine has been started already");
    (*box)->started = true;
    return std::move((*box)->routine);
  }
  if (const auto* fn = std::get_if<std::shared_ptr<Function>>(&v); fn && *fn) return (*fn)->ToRoutine();
  throw ReflectionError("expected a routine");
}

}  // namespace hotshell
