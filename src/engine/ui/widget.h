#pragma once
// The base of everything that draws in a user-interface rectangle: a colour and whether pointer
// hits land on it. Renderers draw the widgets of active objects that are enabled.
#include "engine/component.h"
#include "services/math.h"
#include "engine/transform.h"

namespace hotshell {

class Widget : public Behaviour {
 public:
  Color color() const { return _color; }
  void color(Color value) { _color = value; }
  bool raycastTarget() const { return _raycastTarget; }
  void raycastTarget(bool value) { _raycastTarget = value; }

  // The rectangle it draws in; none when its object is not a user-interface object.
  RectTransform* rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

 private:
  Color _color = Color::White();
  bool _raycastTarget = true;
};

}  // namespace hotshell
