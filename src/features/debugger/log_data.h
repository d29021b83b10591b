#pragma once
// LogData: one entry the debugger captured from the log stream; LogDataGroup: a list of them for
// the game code. Both are plain values, copied as a whole.
#include <string>
#include <utility>
#include <vector>

namespace hotshell {

struct LogData {
  std::string time;        // local time of capture, "HH:mm:ss"
  std::string type;        // "Info", "Warning", "Error" or "Fatal"; empty for any other kind
  std::string message;     // the message as the log stream delivered it
  std::string stackTrace;  // may be empty
  int loopCount = 0;       // always 0 in captured entries

  LogData() = default;
  // The texts stay empty.
  explicit LogData(int loops) : loopCount(loops) {}
  LogData(std::string timeText, std::string typeText, std::string messageText, std::string stack, int loops)
      : time(std::move(timeText)),
        type(std::move(typeText)),
        message(std::move(messageText)),
        stackTrace(std::move(stack)),
        loopCount(loops) {}
  friend bool operator==(const LogData&, const LogData&) = default;
};

struct LogDataGroup {
  std::vector<LogData> logs;

  LogDataGroup() = default;
  explicit LogDataGroup(std::vector<LogData> entries) : logs(std::move(entries)) {}
};

}  // namespace hotshell
