#include "features/overlays/console_to_screen.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "runtimes/gui.h"

namespace hotshell {

void ConsoleToScreen::Append(std::string_view piece) {
  // Consecutive chunks of 120 UTF-16 units; a surrogate pair that would straddle a chunk's end
  // goes whole into the next chunk rather than being cut in half. A byte that starts no valid
  // sequence counts as one unit, as it does once it crosses to Java (one U+FFFD).
  auto start = piece.begin();
  auto invalid = utf8::find_invalid(start, piece.end());
  int units = 0;
  for (auto it = piece.begin(); it != piece.end();) {
    const auto glyph = it;
    int glyphUnits = 1;
    if (it == invalid) {
      invalid = utf8::find_invalid(++it, piece.end());
    } else if (utf8::unchecked::next(it) > 0xFFFF) {
      glyphUnits = 2;  // beyond the basic plane a character takes a surrogate pair
    }
    if (units + glyphUnits > maxLineLength) {
      _lines.emplace_back(start, glyph);
      start = glyph;
      units = 0;
    }
    units += glyphUnits;
  }
  _lines.emplace_back(start, piece.end());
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

std::string ConsoleToScreen::ShownText(int size) const {
  // The GUI lays lines out one font size apart and clips at the rectangle: show the newest lines
  // that fit whole, rather than the oldest ones with the last cut through its glyphs.
  const size_t fit = static_cast<size_t>(std::max(1.0f, std::floor(kTextRect.height / static_cast<float>(size))));
  if (_lines.size() <= fit) return _logStr;
  std::string shown;
  const size_t first = _lines.size() - fit;
  for (size_t i = first; i < _lines.size(); ++i) {
    if (i > first) shown += '\n';
    shown += _lines[i];
  }
  return shown;
}

void ConsoleToScreen::OnGUI() {
  gui::matrix(Matrix4x4::Scale({static_cast<float>(Screen::width()) / 1200.0f,
                                static_cast<float>(Screen::height()) / 800.0f, 1.0f}));
  gui::Style style;  // the GUI's defaults, not the skin's label
  style.fontSize = std::max(10, fontSize);
  gui::Label(kTextRect, ShownText(style.fontSize), style);
}

HOTSHELL_REGISTER_TYPES(ConsoleToScreenTypes) {
  registry.Component<ConsoleToScreen, Behaviour>("Hotshell.Overlays.ConsoleToScreen", modules::kOverlays)
      .Field("fontSize", &ConsoleToScreen::fontSize)
      .Method("Log", &ConsoleToScreen::Log);
}

}  // namespace hotshell
