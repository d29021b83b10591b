#include "features/debugger/inspectors/debugger_button.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerButton, Button);

void DebuggerButton::OnEnable() {
  _target = Target.As<Button>();
  _onClickEvents = _target ? inspectors::ListenerLines(_target->onClick) : std::vector<std::string>();
  _onClickEventCount = static_cast<int>(_onClickEvents.size());
}

void DebuggerButton::OnDebuggerGUI() {
  inspectors::ControlOpening(*_target);
  // The event itself: every listener runs, whether or not the button takes clicks now.
  if (inspectors::EventRows("OnClick", _onClickEventCount, _onClickEvents)) _target->onClick.Invoke();
}

}  // namespace hotshell
