#include "features/debugger/inspectors/debugger_toggle.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerToggle, Toggle);

void DebuggerToggle::OnEnable() {
  _target = Target.As<Toggle>();
  // The listeners are captured here once; those stored later do not appear until OnEnable runs
  // again.
  _onValueChangedEvents = _target ? inspectors::ListenerLines(_target->onValueChanged) : std::vector<std::string>();
  _onValueChangedEventCount = static_cast<int>(_onValueChangedEvents.size());
}

void DebuggerToggle::OnDebuggerGUI() {
  inspectors::ControlOpening(*_target);
  _target->isOn(inspectors::ToggleRow(_target->isOn(), "Is On"));

  if (inspectors::EventRows("OnValueChanged", _onValueChangedEventCount, _onValueChangedEvents))
    _target->onValueChanged.Invoke(_target->isOn());
}

}  // namespace hotshell
