#include "features/debugger/inspectors/debugger_toggle.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerToggle, Toggle);

void DebuggerToggle::OnEnable() {
  _target = Target.As<Toggle>();
  _onValueChangedEvents.clear();
  _onValueChangedEventCount = _target ? _target->onValueChanged.StoredListenerCount() : 0;
  for (int i = 0; i < _onValueChangedEventCount; ++i)
    _onValueChangedEvents.push_back(inspectors::ListenerLine(i, _target->onValueChanged.StoredTarget(i),
                                                             _target->onValueChanged.StoredMethod(i)));
}

void DebuggerToggle::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  _target->interactable(gui::Toggle(_target->interactable(), "Interactable"));

  gui::BeginHorizontal();
  _target->isOn(gui::Toggle(_target->isOn(), "Is On"));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("OnValueChanged Event Count: " + std::to_string(_onValueChangedEventCount));
  if (_onValueChangedEventCount == 0) gui::enabled(false);
  if (gui::Button("OnValueChanged")) _target->onValueChanged.Invoke(_target->isOn());
  gui::enabled(true);
  gui::EndHorizontal();

  for (const std::string& line : _onValueChangedEvents) {
    gui::BeginHorizontal();
    gui::Label(line);
    gui::EndHorizontal();
  }
}

}  // namespace hotshell
