/*
 * Turns each event into one line of JSON, appends it to the trace file and hands the same event to
 * a listener. The functions share one process-wide state of file, frame number and listener.
 * SetFrame's number is stamped on the lines written until the next SetFrame, so it has to be set
 * before that frame's events are emitted.
 */
#include "services/trace.h"

#include <stdexcept>

#include "services/clock.h"
#include "services/json.h"
#include "services/json/lines_writer.h"

namespace hotshell::trace {
namespace {

struct State {
  json::LinesWriter file;
  int64_t frame = 0;
  Listener listener = nullptr;
};

State& state() {
  static State s;
  return s;
}

void AppendValue(std::string& line, const Field& field) {
  std::visit(
      [&line](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string_view>) {
          line += json::Quote(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          // Bool has its own branch because std::to_string in the last one would write it as 1 or
          // 0, which JSON reads as a number.
          line += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          line += json::Number(v);
        } else {
          line += std::to_string(v);
        }
      },
      field.value);
}

void Write(State& s, std::string_view event, std::initializer_list<Field> fields) {
  // Real seconds since start-up, as the log's `t`: a test's virtual clock does not move the trace.
  std::string line = "{\"t\":" + json::Seconds(clock::SecondsSinceStartup()) +
                     ",\"frame\":" + std::to_string(s.frame) + ",\"event\":" + json::Quote(event);
  for (const Field& f : fields) {
    line += ',';
    line += json::Quote(f.key);
    line += ':';
    AppendValue(line, f);
  }
  line += '}';
  s.file.Append(line);
}

}  // namespace

void Open(const std::string& file) {
  if (!state().file.Open(file)) throw std::runtime_error("cannot open trace file " + file);
}

void Close() { state().file.Close(); }

bool Enabled() { return state().file.isOpen(); }

void SetFrame(int64_t frame) { state().frame = frame; }

void Listen(Listener listener) { state().listener = listener; }

void Emit(std::string_view event, std::initializer_list<Field> fields) {
  State& s = state();
  if (s.file.isOpen()) Write(s, event, fields);
  // String fields are views into the caller's text, so a listener that keeps one past this call
  // must copy it.
  if (s.listener) s.listener(event, fields);
}

}  // namespace hotshell::trace
