/*
 * Shows a light's type as plain text and its other settings as controls, written back to the
 * reference that OnEnable casts from Target.
 */
#include "features/debugger/inspectors/debugger_light.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerLight, Light);

void DebuggerLight::OnEnable() { _target = Target.As<Light>(); }

void DebuggerLight::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  // The number stands in for the name if the registry lacks the enumeration.
  gui::Label("Type: " + inspectors::EnumName("Hotshell.Engine.LightType", static_cast<int64_t>(_target->type())));

  _target->intensity(inspectors::FloatRow("Intensity: ", _target->intensity()));
  _target->range(inspectors::FloatRow("Range: ", _target->range()));
  _target->spotAngle(inspectors::FloatRow("Spot Angle: ", _target->spotAngle()));

  gui::BeginHorizontal();
  gui::Label("Shadow: ");
  // Drawn inside the label's row, so the toggles sit side by side.
  _target->shadows(EnumField(_target->shadows(), "Hotshell.Engine.LightShadows"));
  gui::EndHorizontal();
}

}  // namespace hotshell
