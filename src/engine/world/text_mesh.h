#pragma once
// TextMesh: text in the world, drawn through each camera with the engine's font at the object's
// projected position and at the size its distance gives. One line is characterSize × fontSize / 10
// world units high (font size 0 is 10), times the object's scale. The text always faces the
// screen: an object's rotation moves where a child text lands but does not turn the glyphs.
#include <string>

#include "engine/component.h"
#include "engine/enum_names.h"
#include "services/math.h"

namespace hotshell {

// Which point of the text block sits at the object's position.
HOTSHELL_ENUM(TextMeshAnchor, UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                            LowerLeft, LowerCenter, LowerRight)
// How lines are aligned within the block.
HOTSHELL_ENUM(TextMeshAlignment, Left, Center, Right)

class TextMesh : public Component {
 public:
  static constexpr int kMaxFontSize = 300;

  const std::string& text() const { return _text; }
  void text(std::string value) {
    _text = std::move(value);
    _textCharge.Set(static_cast<int64_t>(_text.capacity()));
  }
  float offsetZ() const { return _offsetZ; }  // moves the text along the object's forward
  void offsetZ(float value) { _offsetZ = value; }
  float characterSize() const { return _characterSize; }
  void characterSize(float value) { _characterSize = value; }
  float lineSpacing() const { return _lineSpacing; }
  void lineSpacing(float value) { _lineSpacing = value; }
  float tabSize() const { return _tabSize; }  // in spaces
  void tabSize(float value) { _tabSize = value; }
  int fontSize() const { return _fontSize; }
  void fontSize(int value) { _fontSize = value < 0 ? 0 : value > kMaxFontSize ? kMaxFontSize : value; }
  TextMeshAnchor anchor() const { return _anchor; }
  void anchor(TextMeshAnchor value) { _anchor = value; }
  TextMeshAlignment alignment() const { return _alignment; }
  void alignment(TextMeshAlignment value) { _alignment = value; }
  Color color() const { return _color; }
  void color(Color value) { _color = value; }

  // The text as drawn: tabs widened to tabSize spaces.
  std::string shownText() const;
  // World units of one line, before the object's scale.
  float lineHeight() const { return _characterSize * static_cast<float>(_fontSize > 0 ? _fontSize : 10) / 10; }

 private:
  std::string _text = "Hello World";
  NativeCharge _textCharge{NativeKind::Texts};
  float _offsetZ = 0;
  float _characterSize = 1;
  float _lineSpacing = 1;
  float _tabSize = 4;
  int _fontSize = 0;
  TextMeshAnchor _anchor = TextMeshAnchor::UpperLeft;
  TextMeshAlignment _alignment = TextMeshAlignment::Left;
  Color _color = Color::White();
};

}  // namespace hotshell
