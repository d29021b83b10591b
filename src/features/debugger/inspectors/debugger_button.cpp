#include "features/debugger/inspectors/debugger_button.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerButton, Button);

void DebuggerButton::OnEnable() {
  _target = Target.As<Button>();
  _onClickEvents.clear();
  _onClickEventCount = _target ? _target->onClick.StoredListenerCount() : 0;
  for (int i = 0; i < _onClickEventCount; ++i)
    _onClickEvents.push_back(
        inspectors::ListenerLine(i, _target->onClick.StoredTarget(i), _target->onClick.StoredMethod(i)));
}

void DebuggerButton::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  _target->interactable(gui::Toggle(_target->interactable(), "Interactable"));

  gui::BeginHorizontal();
  gui::Label("OnClick Event Count: " + std::to_string(_onClickEventCount));
  if (_onClickEventCount == 0) gui::enabled(false);
  // The event itself: every listener runs, whether or not the button takes clicks now.
  if (gui::Button("OnClick")) _target->onClick.Invoke();
  gui::enabled(true);
  gui::EndHorizontal();

  for (const std::string& line : _onClickEvents) {
    gui::BeginHorizontal();
    gui::Label(line);
    gui::EndHorizontal();
  }
}

}  // namespace hotshell
