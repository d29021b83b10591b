#pragma once
// Slider: a value between a minimum and a maximum, shown by a fill rectangle and a handle.
#include "engine/transform.h"
#include "engine/ui/event.h"
#include "engine/ui/control.h"

namespace hotshell {

class Slider : public Control {
 public:
  UIEvent<float> onValueChanged{"Slider.onValueChanged"};
  // Left to right: the fill spans from the left edge to the value, the handle sits at the value.
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;

  float value() const { return _value; }
  // Clamped to minValue .. maxValue (and rounded with wholeNumbers); a change moves the fill
  // and the handle and runs onValueChanged (not while loading).
  void value(float v);
  void SetWithoutNotify(float v);
  float minValue() const { return _minValue; }
  void minValue(float v);
  float maxValue() const { return _maxValue; }
  void maxValue(float v);
  bool wholeNumbers() const { return _wholeNumbers; }
  void wholeNumbers(bool v);
  float normalizedValue() const;  // 0 .. 1 between minValue and maxValue

 protected:
  void OnEnable() override;

 private:
  float Constrain(float v) const;
  void Set(float v, bool notify);
  void UpdateVisuals();
  float _value = 0;
  float _minValue = 0;
  float _maxValue = 1;
  bool _wholeNumbers = false;
};

}  // namespace hotshell
