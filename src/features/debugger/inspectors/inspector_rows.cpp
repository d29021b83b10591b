#include "features/debugger/inspectors/inspector_rows.h"

#include <cmath>

#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/registry.h"
#include "runtimes/gui.h"

namespace hotshell::inspectors {

namespace {

// The widgets are the base's protected operations; the shared rows reach them as one of its kind.
struct Widgets final : DebuggerComponentBase {
  using DebuggerComponentBase::EnumField;
  using DebuggerComponentBase::FloatField;
  using DebuggerComponentBase::IntField;
  using DebuggerComponentBase::Vector3Field;
  void OnEnable() override {}
  void OnDebuggerGUI() override {}
};

}  // namespace

void EnabledOpening(Behaviour& component) {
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
    if (*a < -0.005729578f) *a += 360;
    if (*a > 359.99426f) *a -= 360;
  }
  return e;
}

void PlacementRows(Transform& transform) {
  gui::BeginHorizontal();
  gui::Label("Position:", {gui::Width(60)});
  transform.position(Widgets::Vector3Field(transform.position()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Rotation:", {gui::Width(60)});
  // Written back on every pass, so the rotation settles on the one its Euler angles give.
  transform.rotation(Quaternion::Euler(Widgets::Vector3Field(ShownEulerAngles(transform.rotation()))));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Scale:", {gui::Width(60)});
  transform.localScale(Widgets::Vector3Field(transform.localScale()));
  gui::EndHorizontal();
}

std::string ListenerLine(int index, const Object* target, const std::string& method) {
  return std::to_string(index + 1) + ": " + (IsLive(target) ? target->name() : std::string("None")) + " / " +
         method + "()";
}

bool EventRows(const std::string& name, int count, const std::vector<std::string>& lines) {
  gui::BeginHorizontal();
  gui::Label(name + " Event Count: " + std::to_string(count));
  if (count == 0) gui::enabled(false);
  const bool clicked = gui::Button(name);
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

float FloatRow(const std::string& label, float value) {
  gui::BeginHorizontal();
  gui::Label(label);
  value = Widgets::FloatField(value);
  gui::EndHorizontal();
  return value;
}

int32_t IntRow(const std::string& label, int32_t value) {
  gui::BeginHorizontal();
  gui::Label(label);
  value = Widgets::IntField(value);
  gui::EndHorizontal();
  return value;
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
  return type ? type->NameOf(value) : std::to_string(value);
}

void RendererRows(Renderer& renderer) {
  EnabledOpening(renderer);
  renderer.receiveShadows(gui::Toggle(renderer.receiveShadows(), "Receive Shadows"));

  gui::BeginHorizontal();
  gui::Label("Cast Shadows: ");
  gui::EndHorizontal();
  gui::BeginHorizontal();
  renderer.shadowCastingMode(Widgets::EnumField(renderer.shadowCastingMode(), "Hotshell.Engine.ShadowCastingMode"));
  gui::EndHorizontal();
}

}  // namespace hotshell::inspectors
