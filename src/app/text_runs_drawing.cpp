#include "app/text_runs_drawing.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace hotshell::app {
namespace {

// What one line holds: pieces of runs at their x offsets.
struct Piece {
  size_t run;
  std::string text;
  float x, width, size;
};

struct Line {
  std::vector<Piece> pieces;
  float width = 0;   // up to the end of its last glyph (trailing spaces do not count)
  float height = 0;  // its largest size
};

gui::TextLayout PieceLayout(const TextStyle& style, float scale) {
  gui::TextLayout l;
  l.pixelSize = static_cast<float>(style.size) * scale;
  l.wrap = false;
  l.bold = style.bold;
  l.italic = style.italic;
  return l;
}

// The next token of a text from `at`: a line break, a stretch of spaces, a word, or one wide
// (CJK) character, which lines may break after.
std::string_view NextToken(std::string_view s, size_t at) {
  auto lengthAt = [&](size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t n = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    return std::min(n, s.size() - i);
  };
  auto wide = [&](size_t i) { return static_cast<unsigned char>(s[i]) >= 0xE2; };  // U+2000 and above
  if (s[at] == '\n') return s.substr(at, 1);
  size_t end = at;
  if (s[at] == ' ' || s[at] == '\t') {
    while (end < s.size() && (s[end] == ' ' || s[end] == '\t')) ++end;
  } else if (wide(at)) {
    end += lengthAt(at);
  } else {
    while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\n' && !wide(end)) end += lengthAt(end);
  }
  return s.substr(at, end - at);
}

}  // namespace

void DrawTextRuns(gui::Canvas& canvas, Rect screen, std::span<const TextRun> runs, const gui::TextLayout& layout,
                  float scale) {
  std::vector<Line> lines(1);
  float x = 0;
  bool wrapped = false;  // the current line began where the one before it wrapped
  auto endLine = [&](float height, bool wrap) {
    lines.back().height = std::max(lines.back().height, height);
    lines.emplace_back();
    x = 0;
    wrapped = wrap;
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    const TextRun& run = runs[r];
    const gui::TextLayout style = PieceLayout(run.style, scale);
    for (size_t at = 0; at < run.text.size();) {
      const std::string_view token = NextToken(run.text, at);
      at += token.size();
      if (token == "\n") {
        endLine(style.pixelSize, false);
        continue;
      }
      const bool space = token[0] == ' ' || token[0] == '\t';
      if (space && wrapped && lines.back().pieces.empty()) continue;  // a wrapped line starts at a glyph
      const float w = canvas.MeasureText(token, style, 0).x;
      if (!space && layout.wrap && x > 0 && x + w > screen.width) endLine(0, true);
      Line* line = &lines.back();
      line->height = std::max(line->height, style.pixelSize);
      if (!line->pieces.empty() && line->pieces.back().run == r) {
        line->pieces.back().text += token;
        line->pieces.back().width += w;
      } else {
        line->pieces.push_back({r, std::string(token), x, w, style.pixelSize});
      }
      x += w;
      if (!space) line->width = x;
    }
  }
  const int anchor = static_cast<int>(layout.alignment);
  const float ax = static_cast<float>(anchor % 3) * 0.5f, ay = static_cast<float>(anchor / 3) * 0.5f;
  float block = 0;
  for (size_t i = 0; i < lines.size(); ++i) block += i + 1 < lines.size() ? lines[i].height * layout.lineSpacing : lines[i].height;
  float y = screen.y + (screen.height - block) * ay;
  for (const Line& line : lines) {
    const float left = screen.x + (screen.width - line.width) * ax;
    for (const Piece& p : line.pieces) {
      const TextRun& run = runs[p.run];
      const float top = y + (line.height - p.size) * 0.8f;  // a shared baseline, near the bottom of the line
      canvas.Text({left + p.x, top, p.width + p.size, p.size * 2}, p.text, PieceLayout(run.style, scale), run.style.color);
    }
    y += line.height * layout.lineSpacing;
  }
}

}  // namespace hotshell::app
