/*
 * Edits a camera through the typed reference that OnEnable takes, so that call must come before
 * the first drawing pass. Settings are read from the live camera as each row is drawn.
 */
#include "features/debugger/inspectors/debugger_camera.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerCamera, Camera);

void DebuggerCamera::OnEnable() { _target = Target.As<Camera>(); }

void DebuggerCamera::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);

  gui::Label("Clear Flags: ");
  gui::BeginHorizontal();
  _target->clearFlags(EnumField(_target->clearFlags(), "Hotshell.Engine.CameraClearFlags"));
  gui::EndHorizontal();

  inspectors::FloatRow("Field Of View: ", _target->fieldOfView(), [&](float v) { _target->fieldOfView(v); });
  gui::BeginHorizontal();
  // The angle is read afresh after the number row, so a value just typed there is where the slider
  // starts.
  _target->fieldOfView(gui::HorizontalSlider(_target->fieldOfView(), Camera::kMinFieldOfView, Camera::kMaxFieldOfView));
  gui::EndHorizontal();

  inspectors::FloatRow("Depth: ", _target->depth(), [&](float v) { _target->depth(v); });
  inspectors::ColorRow("Background: ", _target->backgroundColor(), [&](Color c) { _target->backgroundColor(c); });
}

}  // namespace hotshell
