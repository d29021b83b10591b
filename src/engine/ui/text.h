#pragma once
// Text: a run of text drawn in its rectangle.
#include <string>

#include "engine/enum_names.h"
#include "engine/ui/widget.h"

namespace hotshell {

HOTSHELL_ENUM(FontStyle, Normal, Bold, Italic, BoldAndItalic)

// Where the text sits in its rectangle.
HOTSHELL_ENUM(TextAlignment, TopLeft, TopCenter, TopRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  BottomLeft, BottomCenter, BottomRight)

class Text : public Widget {
 public:
  static constexpr int kMaxFontSize = 300;

  const std::string& text() const { return _text; }
  void text(std::string value) {
    _text = std::move(value);
    _textCharge.Set(static_cast<int64_t>(_text.capacity()));
  }
  int fontSize() const { return _fontSize; }
  void fontSize(int value);  // clamped to 0 .. kMaxFontSize
  FontStyle fontStyle() const { return _fontStyle; }
  void fontStyle(FontStyle value) { _fontStyle = value; }
  float lineSpacing() const { return _lineSpacing; }  // 1 = the font's own line height
  void lineSpacing(float value) { _lineSpacing = value; }
  // Whether the text's markup is drawn as styles (engine/ui/rich_text.h) rather than shown.
  bool supportRichText() const { return _richText; }
  void supportRichText(bool value) { _richText = value; }
  TextAlignment alignment() const { return _alignment; }
  void alignment(TextAlignment value) { _alignment = value; }

 private:
  std::string _text;
  NativeCharge _textCharge{NativeKind::Texts};
  int _fontSize = 14;
  FontStyle _fontStyle = FontStyle::Normal;
  float _lineSpacing = 1;
  bool _richText = true;
  TextAlignment _alignment = TextAlignment::TopLeft;
};

}  // namespace hotshell
