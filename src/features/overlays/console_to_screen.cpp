#include "features/overlays/console_to_screen.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "runtimes/gui.h"

namespace hotshell {
namespace {

// One code point of UTF-8 text: its length in bytes and in UTF-16 units. A byte that starts no
// valid sequence counts as one unit on its own.
struct Glyph {
  size_t bytes;
  int units;
};

Glyph NextGlyph(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {1, 1};
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return {1, 1};
  return {n, n == 4 ? 2 : 1};  // beyond the basic plane a character takes a surrogate pair
}

}  // namespace

void ConsoleToScreen::Append(std::string_view piece) {
  // Consecutive chunks of 120 units; a surrogate pair that would straddle a chunk's end goes
  // whole into the next chunk rather than being cut in half.
  size_t start = 0;
  int units = 0;
  for (size_t i = 0; i < piece.size();) {
    const Glyph g = NextGlyph(piece, i);
    if (units + g.units > maxLineLength) {
      _lines.emplace_back(piece.substr(start, i - start));
      start = i;
      units = 0;
    }
    units += g.units;
    i += g.bytes;
  }
  _lines.emplace_back(piece.substr(start));
}

void ConsoleToScreen::Log(const std::string& logString, const std::string&, LogType) {
  std::string_view rest = logString;
  while (true) {
    const size_t feed = rest.find('\n');
    Append(rest.substr(0, feed));
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);  // a message ending in a line feed gives a last, empty piece
  }
  while (_lines.size() > static_cast<size_t>(maxLines)) _lines.pop_front();
  _logStr.clear();
  for (size_t i = 0; i < _lines.size(); ++i) {
    if (i) _logStr += '\n';
    _logStr += _lines[i];
  }
}

void ConsoleToScreen::OnEnable() {
  if (_subscription) return;
  _subscription = Debug::Subscribe(
      [this](const std::string& condition, const std::string& stackTrace, LogType type) { Log(condition, stackTrace, type); });
}

void ConsoleToScreen::OnDisable() {
  if (!_subscription) return;
  Debug::Unsubscribe(_subscription);
  _subscription = 0;
}

void ConsoleToScreen::OnGUI() {
  gui::matrix(Matrix4x4::Scale({static_cast<float>(Screen::width()) / 1200.0f,
                                static_cast<float>(Screen::height()) / 800.0f, 1.0f}));
  gui::Style style;  // the GUI's defaults, not the skin's label
  style.fontSize = std::max(10, fontSize);
  gui::Label(Rect{10, 10, 800, 370}, _logStr, style);
}

HOTSHELL_REGISTER_TYPES(ConsoleToScreenTypes) {
  registry.Component<ConsoleToScreen, Behaviour>("Hotshell.Overlays.ConsoleToScreen", modules::kOverlays)
      .Field("fontSize", &ConsoleToScreen::fontSize)
      .Method("Log", &ConsoleToScreen::Log);
}

}  // namespace hotshell
