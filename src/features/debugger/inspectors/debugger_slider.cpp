/*
 * Edits a slider component's value with a GUI slider. The component's limits are read on each
 * pass, so the track follows a range that changes while it is shown.
 */
#include "features/debugger/inspectors/debugger_slider.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerSlider, Slider);

void DebuggerSlider::OnEnable() { _target = Target.As<Slider>(); }

void DebuggerSlider::OnDebuggerGUI() {
  inspectors::ControlOpening(*_target);

  gui::BeginHorizontal();
  gui::Label("Value: ");
  _target->value(gui::HorizontalSlider(_target->value(), _target->minValue(), _target->maxValue()));
  gui::EndHorizontal();
}

}  // namespace hotshell
