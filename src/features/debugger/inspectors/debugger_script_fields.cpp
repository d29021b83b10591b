/*
 * Draws an inspector for a component of any type by walking the field list in its TypeInfo. Each
 * readable field is fetched as a Value, passed to the widget for its kind, and handed to the
 * field's setter only if the result differs. Nothing is kept between passes here, so the rows
 * follow the live component.
 */
#include "features/debugger/inspectors/debugger_script_fields.h"

#include <string>
#include <variant>

#include "engine/log.h"
#include "engine/registry.h"
#include "engine/value.h"
#include "runtimes/gui.h"

namespace hotshell {

namespace {

// What a field without a widget shows: an object reference's name ("None" when it is gone or
// unset), else the kind's name.
std::string ReadOnlyText(const FieldInfo& field, const Value& value) {
  if (const auto* ref = std::get_if<Ref<Object>>(&value)) return *ref ? (*ref)->name() : "None";
  if (field.kind == ValueKind::Object) return "None";
  return std::string("(") + KindInfo(field.kind).name + ")";
}

}  // namespace

void DebuggerScriptFields::OnDebuggerGUI() {
  // With no target, or a target without type information, nothing is drawn.
  const TypeInfo* type = Target ? Target->type() : nullptr;
  if (!type) return;
  for (const FieldInfo& field : type->fields)
    if (field.get) FieldRow(field);
}

void DebuggerScriptFields::FieldRow(const FieldInfo& field) {
  Object& target = *Target;
  const Value value = field.get(target);
  Value edited = value;
  const bool writable = static_cast<bool>(field.set);
  if (!writable) gui::enabled(false);
  gui::BeginHorizontal();
  // A widget is drawn only when the value really holds the type its kind names; otherwise edited
  // stays the copy of what was read.
  switch (field.kind) {
    case ValueKind::Bool:
      if (const bool* b = std::get_if<bool>(&value)) edited = gui::Toggle(*b, field.name);
      break;
    case ValueKind::Int:
      gui::Label(field.name + ": ", {gui::MinWidth(60)});
      if (const int64_t* i = std::get_if<int64_t>(&value))
        edited = static_cast<int64_t>(IntField(static_cast<int32_t>(std::clamp<int64_t>(*i, INT32_MIN, INT32_MAX))));
      break;
    case ValueKind::Float:
      gui::Label(field.name + ": ", {gui::MinWidth(60)});
      if (const double* d = std::get_if<double>(&value)) {
        // The comparison is made in float so that an untouched double keeps its full precision:
        // 0.1 narrowed and widened again is about 0.1000000015, which would otherwise count as an
        // edit.
        const float shown = static_cast<float>(*d), got = FloatField(shown);
        if (got != shown) edited = static_cast<double>(got);
      }
      break;
    case ValueKind::String:
      gui::Label(field.name + ": ", {gui::MinWidth(60)});
      if (const std::string* s = std::get_if<std::string>(&value)) edited = gui::TextField(*s);
      break;
    case ValueKind::Vector2:
      gui::Label(field.name + ": ", {gui::MinWidth(60)});
      if (const Vector2* v = std::get_if<Vector2>(&value)) edited = Vector2Field(*v);
      break;
    case ValueKind::Vector3:
      gui::Label(field.name + ": ", {gui::MinWidth(60)});
      if (const Vector3* v = std::get_if<Vector3>(&value)) edited = Vector3Field(*v);
      break;
    case ValueKind::Color:
      gui::Label(field.name + ": ", {gui::MinWidth(60)});
      if (const Color* c = std::get_if<Color>(&value)) edited = ColorField(*c);
      break;
    default:
      gui::Label(field.name + ": " + ReadOnlyText(field, value));
      break;
  }
  gui::EndHorizontal();
  // Widgets are switched on again for the rows that follow, and the return keeps an empty setter
  // from being called.
  if (!writable) {
    gui::enabled(true);
    return;
  }
  if (edited == value) return;
  // The row is already closed here, so a setter that throws leaves no layout group open.
  try {
    field.set(target, edited);
  } catch (const std::exception& e) {
    Debug::LogException(e);
  }
}

}  // namespace hotshell
