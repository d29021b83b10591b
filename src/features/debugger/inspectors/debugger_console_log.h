#pragma once
// DebuggerConsoleLog: one log entry as five texts, offered to game code. The debugger keeps its
// own entries as LogData and never makes one of these.
#include <string>

namespace hotshell {

struct DebuggerConsoleLog {
  std::string Name;
  std::string Time;
  std::string Type;
  std::string Message;
  std::string StackTrace;

  void Reset() {}
};

}  // namespace hotshell
