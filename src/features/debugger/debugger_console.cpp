// [SECTION] Kinds
// [SECTION] Capture
// [SECTION] The console panel
#include <algorithm>
#include <cfloat>
#include <ctime>

#include "features/debugger/debugger.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/time.h"

namespace hotshell {

namespace {

// [SECTION] Kinds

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kYellow{1, 0.92156863f, 0.015686275f, 1};  // 255, 235, 4
constexpr Color kRed{1, 0, 0, 1};

// The numeric values matter twice: each is stored as a byte in _logKinds and serves as a bit
// position in the filter mask. Other has neither a counter nor a filter switch.
enum class Kind : unsigned char { Info, Warning, Error, Fatal, Other };

// Folds the log types into the console's kinds: exceptions count as errors and asserts as fatal. A
// value that matches no case falls out of the switch and becomes Other.
Kind KindOf(LogType type) {
  switch (type) {
    case LogType::Log: return Kind::Info;
    case LogType::Warning: return Kind::Warning;
    case LogType::Error:
    case LogType::Exception: return Kind::Error;
    case LogType::Assert: return Kind::Fatal;
  }
  return Kind::Other;
}

const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::Info: return "Info";
    case Kind::Warning: return "Warning";
    case Kind::Error: return "Error";
    case Kind::Fatal: return "Fatal";
    case Kind::Other: break;
  }
  return "";
}

Color ColorOf(Kind kind) {
  switch (kind) {
    case Kind::Warning: return kYellow;
    case Kind::Error:
    case Kind::Fatal: return kRed;
    case Kind::Info:
    case Kind::Other: break;
  }
  return kWhite;
}

// Gives each kind its own mask bit: Info 1, Warning 2, Error 4, Fatal 8, Other 16.
unsigned Bit(Kind kind) { return 1u << static_cast<unsigned>(kind); }

// Uses localtime_r, which fills the caller's struct rather than a shared static one. The text is
// eight characters, such as 09:05:07, and fits the buffer with its terminator.
std::string LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

Color Grey(bool bright) {
  const float g = bright ? 1.0f : 0.5f;
  return {g, g, g, 1};
}

}  // namespace

// [SECTION] Capture

// Every message, whatever AllowDebugging says; equal messages are separate entries.
void Debugger::LogHandler(const std::string& condition, const std::string& stackTrace, LogType type) {
  const Kind kind = KindOf(type);
  switch (kind) {
    case Kind::Info: ++_infoLogCount; break;
    case Kind::Warning: ++_warningLogCount; break;
    case Kind::Error: ++_errorLogCount; break;
    case Kind::Fatal: ++_fatalLogCount; break;
    case Kind::Other: break;
  }
  _logInformations.Append(LogData(LocalTime(), KindText(kind), condition, stackTrace, 0), static_cast<unsigned char>(kind));
  // Re-applied after every message: red wins over yellow.
  if (_warningLogCount >= 1) _fpsColor = kYellow;
  if (_errorLogCount >= 1) _fpsColor = kRed;
}

// [SECTION] The console panel

// The positions of the entries the filters let through, in list order.
const std::deque<int64_t>& Debugger::ListedRows() {
  unsigned filters = 0;
  if (_showInfoLog) filters |= Bit(Kind::Info);
  if (_showWarningLog) filters |= Bit(Kind::Warning);
  if (_showErrorLog) filters |= Bit(Kind::Error);
  if (_showFatalLog) filters |= Bit(Kind::Fatal);
  const LogStore& store = _logInformations;
  if (filters != _listedFilters || _listedScanned > store.end()) {
    _listedRows.clear();
    _listedScanned = store.begin();
    _listedFilters = filters;
  }
  while (!_listedRows.empty() && _listedRows.front() < store.begin()) _listedRows.pop_front();
  _listedScanned = std::max(_listedScanned, store.begin());
  for (; _listedScanned < store.end(); ++_listedScanned) {
    if (filters & Bit(static_cast<Kind>(store.kind(_listedScanned)))) _listedRows.push_back(_listedScanned);
  }
  return _listedRows;
}

// Before the list's pass: whether to send it to its end (shown again, or new rows while held).
void Debugger::FollowNewest(size_t rows) {
  const int64_t frame = Time::frameCount();
  if (_consoleFrame < frame - 1) {  // shown again: start at the newest entry
    _logFollow = true;
    _logToEnd = 2;
  } else if (_logFollow && rows != _logFollowRows) {
    _logToEnd = 2;
  }
  _consoleFrame = frame;
  _logFollowRows = rows;
}

// After it: where the view ended up tells whether the user has scrolled away from the end.
void Debugger::FollowedTo(bool sentToEnd) {
  if (sentToEnd) {
    _logBottom = _scrollLogView.y;
    --_logToEnd;
    return;
  }
  _logFollow = _scrollLogView.y >= _logBottom - 0.5f;
}

void Debugger::ConsoleGUI() {
  gui::Skin& skin = gui::skin();

  gui::BeginHorizontal();
  if (gui::Button("Clear", biggerFontStyle)) {
    _logInformations.Clear();
    _infoLogCount = _warningLogCount = _errorLogCount = _fatalLogCount = 0;
    _currentLogIndex = -1;
    _fpsColor = kWhite;
    _listedRows.clear();
    _listedScanned = 0;
  }
  gui::contentColor(Grey(_showInfoLog));
  _showInfoLog = gui::Toggle(_showInfoLog, "Info [" + std::to_string(_infoLogCount) + "]", togStyle);
  gui::contentColor(Grey(_showWarningLog));
  _showWarningLog = gui::Toggle(_showWarningLog, "Warning [" + std::to_string(_warningLogCount) + "]", togStyle);
  gui::contentColor(Grey(_showErrorLog));
  _showErrorLog = gui::Toggle(_showErrorLog, "Error [" + std::to_string(_errorLogCount) + "]", togStyle);
  gui::contentColor(Grey(_showFatalLog));
  _showFatalLog = gui::Toggle(_showFatalLog, "Fatal [" + std::to_string(_fatalLogCount) + "]", togStyle);
  gui::contentColor(kWhite);
  // The store keeps the newest entries only; the counters still count every message.
  if (_logInformations.dropped() > 0) gui::Label("Dropped [" + std::to_string(_logInformations.dropped()) + "]", togStyle);
  gui::EndHorizontal();

  // Shared by all later drawing, and left so.
  skin.verticalScrollbar.fixedWidth = 40;
  skin.verticalScrollbarThumb.fixedWidth = 60;
  skin.horizontalScrollbar.fixedHeight = 40;
  skin.horizontalScrollbarThumb.fixedHeight = 40;

  const std::deque<int64_t>& listed = ListedRows();
  const bool follow = Application::debuggerOptions().followNewest;
  if (follow) FollowNewest(listed.size());
  const bool toEnd = follow && _logToEnd > 0;
  _scrollLogView = gui::BeginScrollView(toEnd ? Vector2{_scrollLogView.x, FLT_MAX} : _scrollLogView, skin.box,
                                        {gui::Height(400)});
  if (follow) FollowedTo(toEnd);
  // Only the rows in view are drawn. Each drawn row sets the style's colour to its kind's, as
  // every entry would; what the whole list would leave in the style is set after it.
  const std::deque<int64_t>& rows = listed;
  gui::Rows(static_cast<int>(rows.size()), 0, [&](int row) {
    const int64_t i = rows[static_cast<size_t>(row)];
    if (!_logInformations.Holds(i)) return;  // dropped by a message logged during this pass
    // A copy: a message logged while the row draws may drop it.
    const LogData entry = _logInformations.at(i);
    const Color color = ColorOf(static_cast<Kind>(_logInformations.kind(i)));
    biggerFontStyle.normal.textColor = color;
    gui::BeginHorizontal();
    if (gui::Toggle(i == _currentLogIndex, "", skin.toggle)) _currentLogIndex = i;
    gui::contentColor(color);
    gui::Label("[" + entry.type + "] ", biggerFontStyle);
    gui::Label("[" + entry.time + "] ", biggerFontStyle);
    gui::Label(entry.message, skin.label, {gui::MaxWidth(700)});
    gui::FlexibleSpace();
    gui::contentColor(kWhite);
    gui::EndHorizontal();
  });
  for (int64_t i = _logInformations.end() - 1; i >= _logInformations.begin(); --i) {
    if (const Kind kind = static_cast<Kind>(_logInformations.kind(i)); kind != Kind::Other) {
      biggerFontStyle.normal.textColor = ColorOf(kind);
      break;
    }
  }
  gui::EndScrollView();

  _scrollCurrentLogView = gui::BeginScrollView(_scrollCurrentLogView, skin.box, {gui::Height(400)});
  if (_logInformations.Holds(_currentLogIndex)) {
    const LogData& entry = _logInformations.at(_currentLogIndex);
    const std::string text = entry.message + "\r\n\r\n" + entry.stackTrace;
    biggerFontStyle.normal.textColor = kWhite;
    gui::Label(text, biggerFontStyle);
  }
  gui::EndScrollView();
}

}  // namespace hotshell
