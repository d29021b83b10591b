#pragma once
// Button: runs its click event when the user clicks it.
#include "engine/ui/event.h"
#include "engine/ui/control.h"

namespace hotshell {

class Button : public Control {
 public:
  UIEvent<> onClick{"Button.onClick"};

  // A click by the user: runs onClick when the button is interactable (also enabled and on an
  // active object); otherwise nothing happens. Code that wants the event regardless calls
  // onClick.Invoke().
  void Click();
};

}  // namespace hotshell
