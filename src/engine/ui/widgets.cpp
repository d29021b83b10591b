// The widgets' behaviour: clamping, events, and keeping their shown parts in step.
// [SECTION] Text and Image
// [SECTION] Button and Toggle
// [SECTION] Slider
// [SECTION] InputField
#include <algorithm>
#include <cmath>
#include <string_view>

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

// The UTF-8 sequences of a text with their code points; a malformed byte stands for itself.
template <class F>
void ForEachCharacter(const std::string& text, F&& visit) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    size_t n = 1;
    for (; n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80; ++n)
      c = (c << 6) | (static_cast<unsigned char>(text[i + n]) & 0x3F);
    if (n < length) c = lead, n = 1;  // cut short: keep the lead byte alone
    visit(c, std::string_view(text).substr(i, n));
    i += n;
  }
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char32_t LastOf(const std::string& s) { return s.empty() ? U'\0' : static_cast<unsigned char>(s.back()); }

// What a typed character becomes after `sofar` in a field of this content type: itself, a
// changed case (names), or nothing (0).
char32_t Accept(ContentType type, LineType lines, char32_t c, const std::string& sofar) {
  // A typed line break is text only where Enter adds lines; elsewhere Enter ends editing.
  if (c == '\n') return lines == LineType::MultiLineNewline ? c : 0;
  if (c < 0x20 || c == 0x7F) return 0;  // other control characters are keys, not text
  switch (type) {
    case ContentType::IntegerNumber: return IsDigit(c) || (c == '-' && sofar.empty()) ? c : 0;
    case ContentType::DecimalNumber:
      return IsDigit(c) || (c == '-' && sofar.empty()) || (c == '.' && sofar.find('.') == std::string::npos) ? c : 0;
    case ContentType::Pin: return IsDigit(c) ? c : 0;
    case ContentType::Alphanumeric: return IsDigit(c) || IsAsciiLetter(c) ? c : 0;
    case ContentType::Name: {
      // Words start with a capital and go on in small letters; one space or apostrophe between.
      const char32_t last = LastOf(sofar);
      const bool wordStart = sofar.empty() || last == ' ';
      if (IsAsciiLetter(c)) {
        if (wordStart) return c >= 'a' ? c - 32 : c;
        return last != '\'' && c <= 'Z' ? c + 32 : c;
      }
      if (c == ' ' || c == '\'') return !sofar.empty() && last != ' ' && last != '\'' ? c : 0;
      return c >= 0x80 ? c : 0;
    }
    case ContentType::EmailAddress:
      if (c == '@') return sofar.find('@') == std::string::npos ? c : 0;
      return IsDigit(c) || IsAsciiLetter(c) ||
                     std::u32string_view(U"!#$%&'*+-/=?^_`{|}~.").find(c) != std::u32string_view::npos
                 ? c
                 : 0;
    default: return c;
  }
}

}  // namespace

void InputField::Type(const std::string& utf8) {
  if (!Editable()) return;
  std::string next = _text;
  ForEachCharacter(utf8, [&](char32_t c, std::string_view bytes) {
    const char32_t kept = Accept(_contentType, _lineType, c, next);
    if (kept == c) next += bytes;
    else if (kept != 0) next += static_cast<char>(kept);  // a letter's other case: ASCII only
  });
  Set(std::move(next), true);
}

void InputField::DeleteBack() {
  if (!Editable() || _text.empty()) return;
  size_t cut = _text.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(_text[cut]) & 0xC0) == 0x80) --cut;
  Set(_text.substr(0, cut), true);
}

void InputField::composition(std::string value) {
  _composition = Editable() ? std::move(value) : std::string();
  UpdateLabel();
}

std::string InputField::Constrain(std::string value) const {
  if (!multiLine()) std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
  if (_characterLimit > 0) value = KeepCharacters(value, static_cast<size_t>(_characterLimit));
  return value;
}

void InputField::Set(std::string value, bool notify) {
  std::string next = Constrain(std::move(value));
  const bool changed = next != _text;
  _text = std::move(next);
  _textCharge.Set(static_cast<int64_t>(_text.capacity()));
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
    // A password or PIN shows one "*" a character, what the input method composes included.
    if (_contentType == ContentType::Password || _contentType == ContentType::Pin) {
      size_t characters = 0;
      for (const std::string* part : {&_text, &_composition})
        for (char c : *part) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      shown->text(std::string(characters, '*'));
    } else {
      shown->text(_text + _composition);
    }
    // Markup typed by the user is shown as typed.
    shown->supportRichText(false);
  }
  if (Widget* hint = placeholder.get()) hint->enabled(_text.empty() && _composition.empty());
}

}  // namespace hotshell
