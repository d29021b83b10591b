#include "features/overlays/error_overlay.h"

#include <algorithm>
#include <string_view>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "runtimes/gui.h"

namespace hotshell {
namespace {

constexpr int kWindowId = 0x4552;     // apart from the debugger's window 0
constexpr size_t kMessageBytes = 400;  // what the overlay shows of a message
constexpr int kTraceLines = 4;

// The first line, without the C++ type name the engine's edge puts before a script's error.
std::string MessageOf(const std::string& condition) {
  std::string line = condition.substr(0, condition.find('\n'));
  const size_t colon = line.find(": ");
  if (colon != std::string::npos && line.substr(0, colon).find("::") != std::string::npos &&
      line.substr(0, colon).find(' ') == std::string::npos)
    line.erase(0, colon + 2);
  if (line.size() > kMessageBytes) line = line.substr(0, kMessageBytes) + "\u2026";
  return line;
}

// The first "file.lua:line" in a text; empty when it names none (a stripped chunk reads "?:").
std::string PlaceIn(const std::string& text) {
  for (size_t at = text.find(".lua:"); at != std::string::npos; at = text.find(".lua:", at + 1)) {
    size_t end = at + 5;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at + 5) continue;
    size_t begin = at;
    while (begin > 0 && std::string_view(" \t\n:<").find(text[begin - 1]) == std::string_view::npos) --begin;
    return text.substr(begin, end - begin);
  }
  return "";
}

std::string TraceLines(const std::string& trace) {
  std::string out;
  size_t from = trace.find('\n');  // past "stack traceback:"
  for (int n = 0; n < kTraceLines && from != std::string::npos; ++n) {
    const size_t next = trace.find('\n', from + 1);
    std::string line = trace.substr(from + 1, next == std::string::npos ? std::string::npos : next - from - 1);
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) out.append(out.empty() ? "" : "\n").append(line);
    from = next;
  }
  return out;
}

}  // namespace

ErrorOverlay::ErrorOverlay() {
  _subscription = Debug::Subscribe(
      [this](const std::string& condition, const std::string& stackTrace, LogType type) { Note(condition, stackTrace, type); });
  Engine::Main().hooks().lateGui = [this] { OnGUI(); };
  Debug::CollapseRepeatedExceptions(true);
}

ErrorOverlay::~ErrorOverlay() {
  Debug::CollapseRepeatedExceptions(false);
  Engine::Main().hooks().lateGui = nullptr;
  Debug::Unsubscribe(_subscription);
}

void ErrorOverlay::Reset() {
  Debug::CollapseRepeatedExceptions(true);  // the last boot's counts go out; this one's start at 0
  _message.clear();
  _place.clear();
  _trace.clear();
  _followed = 0;
  _hidden = false;
}

// Exceptions that reach the engine's edge; an error entry counts when it names a place in the
// game's code (a code image that failed as it loaded).
void ErrorOverlay::Note(const std::string& condition, const std::string& stackTrace, LogType type) {
  if (type != LogType::Exception && type != LogType::Error) return;
  const std::string place = PlaceIn(condition.substr(0, condition.find('\n')));
  if (type == LogType::Error && place.empty()) return;
  if (!_message.empty()) {
    ++_followed;
    if (_hidden && MessageOf(condition) != _message) _hidden = false;
    return;
  }
  _message = MessageOf(condition);
  _place = place.empty() ? PlaceIn(stackTrace) : place;
  _trace = TraceLines(stackTrace);
}

void ErrorOverlay::OnGUI() {
  if (!shown()) return;
  const float width = static_cast<float>(Screen::width()), height = static_cast<float>(Screen::height());
  const int fontSize = std::clamp(static_cast<int>(std::min(width, height) / 36), 14, 40);
  const float margin = static_cast<float>(fontSize) / 2;
  const float tall = std::min(height * 0.38f, static_cast<float>(fontSize) * 13);
  const Rect rect{margin, height - tall - margin, width - 2 * margin, tall};
  gui::Style title = gui::skin().window;
  title.fontSize = fontSize;
  gui::Window(
      kWindowId, rect,
      [&](int) {
        gui::Style text;
        text.fontSize = fontSize;
        text.wordWrap = true;
        gui::Style strong = text;
        strong.normal.textColor = Color{1, 0.45f, 0.4f, 1};
        gui::Style faint = text;
        faint.normal.textColor = Color{0.75f, 0.75f, 0.75f, 1};
        gui::Space(margin);
        gui::Label(_place.empty() ? "(no file:line: a native error, or a chunk published with --strip)" : _place, strong);
        gui::Label(_message, text);
        if (_followed > 0)
          gui::Label(std::to_string(_followed) + (_followed == 1 ? " more exception" : " more exceptions") +
                         " followed (the debugger's console lists every one)", faint);
        if (!_trace.empty()) gui::Label(_trace, faint);
        gui::FlexibleSpace();
        gui::Style button = gui::skin().button;
        button.fontSize = fontSize;
        if (gui::Button("Hide", button, {gui::Width(static_cast<float>(fontSize) * 5)})) _hidden = true;
      },
      "Error in the game's code", title);
}

}  // namespace hotshell
