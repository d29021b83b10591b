#include "features/debugger/inspectors/inspector_rows.h"

#include <cmath>

#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/ui/ui_layout.h"
#include "runtimes/gui.h"

namespace hotshell::inspectors {

namespace {

// The widgets are the base's protected operations; the shared rows reach them as one of its kind.
struct Widgets final : DebuggerComponentBase {
  using DebuggerComponentBase::ColorField;
  using DebuggerComponentBase::EnumField;
  using DebuggerComponentBase::FloatField;
  using DebuggerComponentBase::IntField;
  using DebuggerComponentBase::Vector3Field;
  void OnEnable() override {}
  void OnDebuggerGUI() override {}
};

}  // namespace

void EnabledOpening(Behaviour& component) {
  // Taken before the toggle is drawn, so a click on "Enabled" changes the brightness from the next
  // pass.
  const float g = component.enabled() ? 1.0f : 0.5f;
  gui::contentColor({g, g, g, 1});
  component.enabled(gui::Toggle(component.enabled(), "Enabled"));
}

void ControlOpening(Control& control) {
  EnabledOpening(control);
  control.interactable(gui::Toggle(control.interactable(), "Interactable"));
}

Vector3 ShownEulerAngles(Quaternion rotation) {
  Vector3 e = rotation.eulerAngles();
  for (float* a : {&e.x, &e.y, &e.z}) {
    // -90 becomes 270, while -0.003 is left alone and 359.997 becomes about -0.003. Angles a hair
    // either side of zero therefore show near 0 instead of jumping to almost 360.
    if (*a < -0.005729578f) *a += 360;
    if (*a > 359.99426f) *a -= 360;
  }
  return e;
}

void PlacementRows(Transform& transform) {
  // A user-interface object is where and as its layout turns it on the canvas; an edit moves its
  // anchored position and turns its local rotation.
  auto* rect = dynamic_cast<RectTransform*>(&transform);
  gui::BeginHorizontal();
  gui::Label("Position:", {gui::MinWidth(60)});
  if (rect) {
    const Vector3 shown = UILayout::CanvasPosition(*rect, Screen::width(), Screen::height());
    const Vector3 edited = Widgets::Vector3Field(shown);
    if (!(edited == shown)) UILayout::MoveTo(*rect, edited, Screen::width(), Screen::height());
  } else {
    transform.position(Widgets::Vector3Field(transform.position()));
  }
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Rotation:", {gui::MinWidth(60)});
  // Written back on every pass, so the rotation settles on the one its Euler angles give.
  const Quaternion rotation = rect ? UILayout::CanvasRotation(*rect) : transform.rotation();
  const Quaternion edited = Quaternion::Euler(Widgets::Vector3Field(ShownEulerAngles(rotation)));
  if (rect) UILayout::TurnTo(*rect, edited);
  else transform.rotation(edited);
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Scale:", {gui::MinWidth(60)});
  transform.localScale(Widgets::Vector3Field(transform.localScale()));
  gui::EndHorizontal();
}

std::string ListenerLine(int index, const Object* target, const std::string& method) {
  // Indices start at 0 and the shown numbers at 1. The target is checked before its name is read,
  // since a listener can outlast it.
  return std::to_string(index + 1) + ": " + (IsLive(target) ? target->name() : std::string("None")) + " / " +
         method + "()";
}

bool EventRows(const std::string& name, int count, const std::vector<std::string>& lines) {
  gui::BeginHorizontal();
  gui::Label(name + " Event Count: " + std::to_string(count));
  // With no listeners the button is greyed out, but its row is still drawn.
  if (count == 0) gui::enabled(false);
  const bool clicked = gui::Button(name);
  // Sets true rather than restoring an earlier state, so call this only where the GUI is enabled.
  gui::enabled(true);
  gui::EndHorizontal();
  for (const std::string& line : lines) {
    gui::BeginHorizontal();
    gui::Label(line);
    gui::EndHorizontal();
  }
  return clicked;
}

bool ToggleRow(bool value, const std::string& label) {
  gui::BeginHorizontal();
  value = gui::Toggle(value, label);
  gui::EndHorizontal();
  return value;
}

namespace {

// A row of a label and one widget. The widget gives back the value it was handed when there is
// no new edit (a NaN that code set too, which is unequal to itself); an edit goes to `set`, and a
// value it refuses is logged.
template <class T>
void EditRow(const std::string& label, T value, T (*field)(T), const std::function<void(T)>& set) {
  gui::BeginHorizontal();
  gui::Label(label);
  const T edited = field(value);
  gui::EndHorizontal();
  if (edited == value || edited != edited) return;
  try {
    set(edited);
  } catch (const std::exception& e) {
    Debug::LogException(e);
  }
}

}  // namespace

void FloatRow(const std::string& label, float value, const std::function<void(float)>& set) {
  EditRow(label, value, &Widgets::FloatField, set);
}

void IntRow(const std::string& label, int32_t value, const std::function<void(int32_t)>& set) {
  EditRow(label, value, &Widgets::IntField, set);
}

void ColorRow(const std::string& label, Color value, const std::function<void(Color)>& set) {
  if (Application::debuggerOptions().scriptFields) EditRow(label, value, &Widgets::ColorField, set);
}

std::string TextAreaRow(const std::string& label, const std::string& value) {
  gui::BeginHorizontal();
  gui::Label(label);
  std::string edited = gui::TextArea(value);
  gui::EndHorizontal();
  return edited;
}

std::string EnumName(const char* enumName, int64_t value) {
  const EnumInfo* type = Registry::Main().FindEnum(enumName);
  // A value of 2 in an enumeration the registry lacks is shown as "2".
  return type ? type->NameOf(value) : std::to_string(value);
}

void RendererRows(Renderer& renderer) {
  EnabledOpening(renderer);
  if (auto* mesh = dynamic_cast<MeshRenderer*>(&renderer))
    ColorRow("Color: ", mesh->color(), [mesh](Color c) { mesh->color(c); });
  renderer.receiveShadows(gui::Toggle(renderer.receiveShadows(), "Receive Shadows"));

  gui::BeginHorizontal();
  gui::Label("Cast Shadows: ");
  gui::EndHorizontal();
  gui::BeginHorizontal();
  renderer.shadowCastingMode(Widgets::EnumField(renderer.shadowCastingMode(), "Hotshell.Engine.ShadowCastingMode"));
  gui::EndHorizontal();
}

}  // namespace hotshell::inspectors
