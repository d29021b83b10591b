// The widgets' behaviour: clamping, events, and keeping their shown parts in step.
// [SECTION] Text and Image
// [SECTION] Button and Toggle
// [SECTION] Slider
// [SECTION] InputField
#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"

namespace hotshell {

// [SECTION] Text and Image

void Text::fontSize(int value) { _fontSize = std::clamp(value, 0, kMaxFontSize); }

void Image::fillAmount(float value) { _fillAmount = std::isnan(value) ? 0 : std::clamp(value, 0.0f, 1.0f); }

// [SECTION] Button and Toggle

void Button::Click() {
  if (!IsInteractable()) return;
  onClick.Invoke();
}

void Toggle::isOn(bool value) {
  if (_isOn == value) return;
  _isOn = value;
  ShowCheckmark();
  if (ready()) onValueChanged.Invoke(_isOn);
}

void Toggle::SetWithoutNotify(bool value) {
  _isOn = value;
  ShowCheckmark();
}

void Toggle::Click() {
  if (IsInteractable()) isOn(!_isOn);
}

void Toggle::OnEnable() { ShowCheckmark(); }

void Toggle::ShowCheckmark() {
  if (checkmark) checkmark->enabled(_isOn);
}

// [SECTION] Slider

float Slider::Constrain(float v) const {
  if (std::isnan(v)) v = _minValue;
  // A minimum above the maximum still gives a value between the two.
  const float lo = std::min(_minValue, _maxValue), hi = std::max(_minValue, _maxValue);
  v = std::clamp(v, lo, hi);
  return _wholeNumbers ? std::round(v) : v;
}

void Slider::Set(float v, bool notify) {
  const float next = Constrain(v);
  const bool changed = next != _value;
  _value = next;
  UpdateVisuals();
  if (changed && notify && ready()) onValueChanged.Invoke(_value);
}

void Slider::value(float v) { Set(v, true); }
void Slider::SetWithoutNotify(float v) { Set(v, false); }
void Slider::minValue(float v) {
  _minValue = v;
  Set(_value, true);
}
void Slider::maxValue(float v) {
  _maxValue = v;
  Set(_value, true);
}
void Slider::wholeNumbers(bool v) {
  _wholeNumbers = v;
  Set(_value, true);
}

float Slider::normalizedValue() const {
  if (_maxValue == _minValue) return 0;
  return std::clamp((_value - _minValue) / (_maxValue - _minValue), 0.0f, 1.0f);
}

void Slider::OnEnable() { UpdateVisuals(); }

void Slider::UpdateVisuals() {
  const float at = normalizedValue();
  if (RectTransform* fill = fillRect.get()) {
    fill->anchorMin({0, fill->anchorMin().y});
    fill->anchorMax({at, fill->anchorMax().y});
  }
  if (RectTransform* handle = handleRect.get()) {
    handle->anchorMin({at, handle->anchorMin().y});
    handle->anchorMax({at, handle->anchorMax().y});
  }
}

// [SECTION] InputField

namespace {

// Cuts UTF-8 text after `limit` characters (code points), never inside one.
std::string KeepCharacters(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && count++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

std::string InputField::Constrain(std::string value) const {
  if (!multiLine()) std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
  if (_characterLimit > 0) value = KeepCharacters(value, static_cast<size_t>(_characterLimit));
  return value;
}

void InputField::Set(std::string value, bool notify) {
  std::string next = Constrain(std::move(value));
  const bool changed = next != _text;
  _text = std::move(next);
  UpdateLabel();
  if (changed && notify && ready()) onValueChanged.Invoke(_text);
}

void InputField::text(std::string value) { Set(std::move(value), true); }
void InputField::characterLimit(int value) {
  _characterLimit = std::max(value, 0);
  Set(_text, true);
}
void InputField::contentType(ContentType value) {
  _contentType = value;
  UpdateLabel();
}
void InputField::lineType(LineType value) {
  _lineType = value;
  Set(_text, true);
}

void InputField::OnEnable() { UpdateLabel(); }

void InputField::UpdateLabel() {
  if (Text* shown = label.get()) {
    if (_contentType == ContentType::Password || _contentType == ContentType::Pin) {
      size_t characters = 0;
      for (char c : _text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      shown->text(std::string(characters, '*'));
    } else {
      shown->text(_text);
    }
  }
  if (Widget* hint = placeholder.get()) hint->enabled(_text.empty());
}

}  // namespace hotshell
