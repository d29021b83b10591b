#pragma once
// InputField: a line (or lines) of text the user can edit, shown through a text widget.
#include <string>

#include "engine/enum_names.h"
#include "engine/ui/event.h"
#include "engine/ui/control.h"
#include "engine/ui/text.h"

namespace hotshell {

HOTSHELL_ENUM(ContentType, Standard, Autocorrected, IntegerNumber, DecimalNumber, Alphanumeric, Name, EmailAddress, Password, Pin, Custom)
HOTSHELL_ENUM(LineType, SingleLine, MultiLineSubmit, MultiLineNewline)

class InputField : public Control {
 public:
  UIEvent<std::string> onValueChanged{"InputField.onValueChanged"};
  UIEvent<std::string> onEndEdit{"InputField.onEndEdit"};  // editing ended by Enter or focus loss
  Ref<Text> label;   // shows the text (masked for passwords and PINs)
  Ref<Widget> placeholder;  // enabled exactly while the text is empty

  const std::string& text() const { return _text; }
  // Keeps at most characterLimit characters (0: no limit) and, on a single line, no line
  // breaks; a change runs onValueChanged (not while loading).
  void text(std::string value);
  int characterLimit() const { return _characterLimit; }
  void characterLimit(int value);  // negative counts as 0
  ContentType contentType() const { return _contentType; }
  void contentType(ContentType value);
  LineType lineType() const { return _lineType; }
  void lineType(LineType value);
  bool readOnly() const { return _readOnly; }
  void readOnly(bool value) { _readOnly = value; }
  bool multiLine() const { return _lineType != LineType::SingleLine; }

  // Editing by the user (the pointer and keyboard input call these while the field has focus).
  // Typed text keeps only the characters the content type allows (names also get a capital at
  // the start of each word) and line breaks only with MultiLineNewline; nothing changes while
  // the field is read-only or not interactable.
  void Type(const std::string& utf8);
  void DeleteBack();  // the last character
  // The input method's text being composed: shown after the text, not yet part of it.
  const std::string& composition() const { return _composition; }
  void composition(std::string value);

 protected:
  void OnEnable() override;

 private:
  std::string Constrain(std::string value) const;
  void Set(std::string value, bool notify);
  void UpdateLabel();
  bool Editable() const { return IsInteractable() && !_readOnly; }
  std::string _text;
  NativeCharge _textCharge{NativeKind::Texts};
  std::string _composition;
  int _characterLimit = 0;
  ContentType _contentType = ContentType::Standard;
  LineType _lineType = LineType::SingleLine;
  bool _readOnly = false;
};

}  // namespace hotshell
