#pragma once
// Toggle: an on/off switch with a value-changed event.
#include "engine/ui/event.h"
#include "engine/ui/control.h"

namespace hotshell {

class Toggle : public Control {
 public:
  UIEvent<bool> onValueChanged{"Toggle.onValueChanged"};
  Ref<Widget> checkmark;  // the check mark: enabled exactly while the toggle is on

  bool isOn() const { return _isOn; }
  // Changes the state; a change runs onValueChanged with the new state (not while loading).
  void isOn(bool value);
  void SetWithoutNotify(bool value);
  void Click();  // a click by the user: flips the state when interactable

 protected:
  void OnEnable() override;

 private:
  void ShowCheckmark();
  bool _isOn = false;
};

}  // namespace hotshell
