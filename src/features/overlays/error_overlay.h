#pragma once
// ErrorOverlay: for a game's developers (hotshell demo, run --dev), never for players. The first
// uncaught exception of the game's code is drawn over everything, with its message, its place
// (file:line) and how many exceptions followed it; on stderr, an exception already shown is
// counted instead of repeated. It listens to the log stream from its making to its end and
// draws from the GUI pass's late hook, after every behaviour's OnGUI; the log stream itself,
// the debugger's console and the on-screen console are unchanged.
#include <cstdint>
#include <string>

namespace hotshell {

enum class LogType;

class ErrorOverlay {
 public:
  ErrorOverlay();   // subscribes, hooks into the GUI pass, collapses stderr's repeats
  ~ErrorOverlay();  // the counts of the repeats go to stderr
  ErrorOverlay(const ErrorOverlay&) = delete;
  ErrorOverlay& operator=(const ErrorOverlay&) = delete;

  // A new boot of the game: what the previous one threw is forgotten (its counts of repeats on
  // stderr are written now).
  void Reset();

  void Note(const std::string& condition, const std::string& stackTrace, LogType type);
  void OnGUI();

  bool shown() const { return !_message.empty() && !_hidden; }
  const std::string& message() const { return _message; }  // the first exception's first line
  const std::string& place() const { return _place; }      // "code/MainCode.lua:29"; empty: none known
  int64_t followed() const { return _followed; }           // exceptions of the game's code since

 private:
  std::string _message, _place, _trace;
  int64_t _followed = 0;
  bool _hidden = false;  // "Hide" pressed: back with the next exception of another text
  int _subscription = 0;
};

}  // namespace hotshell
