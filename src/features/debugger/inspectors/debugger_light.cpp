/*
 * Edits a light through the typed reference OnEnable takes before the first pass. The light's type
 * is only printed by name; the other settings can be changed.
 */
#include "features/debugger/inspectors/debugger_light.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerLight, Light);

void DebuggerLight::OnEnable() { _target = Target.As<Light>(); }

void DebuggerLight::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  gui::Label("Type: " + inspectors::EnumName("Hotshell.Engine.LightType", static_cast<int64_t>(_target->type())));

  inspectors::FloatRow("Intensity: ", _target->intensity(), [&](float v) { _target->intensity(v); });
  inspectors::FloatRow("Range: ", _target->range(), [&](float v) { _target->range(v); });
  inspectors::FloatRow("Spot Angle: ", _target->spotAngle(), [&](float v) { _target->spotAngle(v); });
  inspectors::ColorRow("Color: ", _target->color(), [&](Color c) { _target->color(c); });

  gui::BeginHorizontal();
  gui::Label("Shadow: ");
  // Clicking the choice already on changes nothing, because EnumField acts only on toggles that
  // return true. The open row sets the choices beside their label.
  _target->shadows(EnumField(_target->shadows(), "Hotshell.Engine.LightShadows"));
  gui::EndHorizontal();
}

}  // namespace hotshell
