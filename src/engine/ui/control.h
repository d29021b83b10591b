#pragma once
// The base of the controls the user acts on (buttons, toggles, sliders, input fields).
#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/widget.h"

namespace hotshell {

class Control : public Behaviour {
 public:
  bool interactable() const { return _interactable; }
  void interactable(bool value) { _interactable = value; }
  // Whether user input reaches it now: interactable, enabled and on an active object.
  bool IsInteractable() const { return _interactable && isActiveAndEnabled(); }

  Ref<Widget> targetWidget;  // what renderers tint for the control's state

  // True while a pointer that went down on it is held over it (renderers tint it pressed).
  bool pressed() const { return _pressed; }
  void pressed(bool value) { _pressed = value; }

 protected:
  // False while the control is being loaded: value changes made by scene data notify nobody.
  bool ready() const { return _ready; }
  void Awake() override { _ready = true; }

 private:
  bool _interactable = true;
  bool _ready = false;
  bool _pressed = false;
};

}  // namespace hotshell
