#pragma once
// The engine log stream. Subscribers get (condition, stack trace, kind) in subscription order,
// on the main thread. Sinks: stderr, and one JSON object per line with --log-jsonl.
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hotshell {

enum class LogType { Error, Assert, Warning, Log, Exception };
const char* LogLevelName(LogType type);  // "error", "assert", "warning", "info", "exception"

class Debug {
 public:
  using Handler = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
  static void LogAssertion(std::string_view message);
  static void LogException(const std::exception& error);
  static void LogException(std::string_view condition, std::string_view stackTrace);
  static void Write(LogType type, std::string_view condition, std::string_view stackTrace = {});

  static int Subscribe(Handler handler);  // returns a subscription id
  static void Unsubscribe(int id);
  static size_t SubscriberCount();
  // Time spent in subscribers so far (the debugger's capture, overlays): the time budgets of
  // scripts leave it out, since capturing a message is not the work of the script that logged it.
  static int64_t SubscriberNanoseconds();

  // Sinks. stderr is on by default; the JSONL file is opened by --log-jsonl.
  // least: the mildest level echoed (Log: every entry; Warning: warnings and worse; Error: errors,
  // assertions and exceptions). The other sinks and the subscribers get every entry.
  static void EchoToStderr(bool on, LogType least = LogType::Log);
  // For development: an exception entry the stderr echo has shown already (the same text and
  // stack trace: one place of one hook) is counted instead of shown again. Turning it off, or
  // on again, writes one line per repeated exception with its count. The other sinks and the
  // subscribers still get every entry.
  static void CollapseRepeatedExceptions(bool on);
  static void OpenJsonl(const std::string& file);  // throws std::runtime_error
  static void CloseJsonl();
  // Writes what the buffered sinks hold; the engine calls it at the end of every frame.
  // Warning and error entries are written at once.
  static void Flush();
  static void ResetSubscribers();                  // for a fresh engine in tests
};

// An error raised by script code. Its stack trace is the script's own (a Lua traceback), and
// exception entries made from it carry that trace, wherever in C++ it is finally caught.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(const std::string& message, std::string stackTrace)
      : std::runtime_error(message), _stackTrace(std::move(stackTrace)) {}
  const std::string& stackTrace() const { return _stackTrace; }

 private:
  std::string _stackTrace;
};

// "True" / "False", as log and UI texts print booleans.
inline const char* BoolText(bool value) { return value ? "True" : "False"; }

// The condition text of an exception entry: the exception's type name, ": ", its message.
std::string DescribeException(const std::exception& error);

}  // namespace hotshell
