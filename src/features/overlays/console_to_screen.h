#pragma once
// ConsoleToScreen: the newest log lines as plain text over the game. While enabled it listens to
// the log stream; each message is cut into lines of at most 120 UTF-16 units, the newest 50 lines
// are kept, and every GUI pass draws them as one label on a 1200 × 800 canvas stretched to the
// screen; the label shows the newest of them that fit the text rectangle.
#include <deque>
#include <string>

#include "engine/component.h"
#include "engine/log.h"
#include "services/math.h"

namespace hotshell {

class ConsoleToScreen : public Behaviour {
 public:
  static constexpr int maxLines = 50;
  static constexpr int maxLineLength = 120;  // UTF-16 code units

  int fontSize = 15;  // drawn at no less than 10

  // The log-stream handler; only the message is used.
  void Log(const std::string& logString, const std::string& stackTrace, LogType type);

  void OnEnable() override;
  void OnDisable() override;
  void OnGUI() override;

  const std::string& logStr() const { return _logStr; }          // the kept lines, joined by line feeds
  const std::deque<std::string>& lines() const { return _lines; }  // oldest first

 private:
  static constexpr Rect kTextRect{10, 10, 800, 370};  // on the 1200 × 800 canvas

  void Append(std::string_view piece);
  std::string ShownText(int fontSize) const;  // the newest lines that fit kTextRect whole

  std::string _logStr;
  std::deque<std::string> _lines;
  int _subscription = 0;
};

}  // namespace hotshell
