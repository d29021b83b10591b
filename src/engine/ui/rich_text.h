#pragma once
// Rich-text markup of Text widgets: <b>…</b>, <i>…</i>, <color=…>…</color> and <size=n>…</size>,
// nested in any order. Colours are #rgb, #rgba, #rrggbb, #rrggbbaa or a name (black, blue, cyan,
// gray, grey, green, magenta, red, white, yellow, orange, purple, clear), optionally in quotes;
// sizes are whole pixels from 1 to Text::kMaxFontSize. A tag that is malformed, unknown, closes
// what is not open, or is never closed is shown as text.
//
// Markup comes with downloaded content, so parsing is bounded: tags nest at most kMaxDepth deep
// (deeper ones show as text), a tag is at most kMaxTagLength bytes, and only the first
// kMaxMarkupLength bytes are read for markup (the rest is text in the style in force there).
#include <string>
#include <string_view>
#include <vector>

#include "services/math.h"

namespace hotshell {

struct TextStyle {
  bool bold = false;
  bool italic = false;
  Color color = Color::White();
  int size = 14;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextRun {
  std::string text;
  TextStyle style;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

class RichText {
 public:
  static constexpr int kMaxDepth = 16;
  static constexpr size_t kMaxTagLength = 64;
  static constexpr size_t kMaxMarkupLength = 16 * 1024;

  // The runs of a marked-up text, each in one style, in order; neighbours never share a style.
  // An empty text gives no runs.
  static std::vector<TextRun> Parse(std::string_view text, const TextStyle& base);
};

}  // namespace hotshell
