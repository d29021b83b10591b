#include "services/trace.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "services/json.h"

namespace hotshell::trace {
namespace {

struct State {
  std::FILE* file = nullptr;
  int64_t frame = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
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
          line += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%.6g", v);
          line += buf;
        } else {
          line += std::to_string(v);
        }
      },
      field.value);
}

}  // namespace

void Open(const std::string& file) {
  Close();
  state().file = std::fopen(file.c_str(), "w");
  if (!state().file) throw std::runtime_error("cannot open trace file " + file);
}

void Close() {
  if (state().file) std::fclose(state().file);
  state().file = nullptr;
}

bool Enabled() { return state().file != nullptr; }

void SetFrame(int64_t frame) { state().frame = frame; }

void Emit(std::string_view event, std::initializer_list<Field> fields) {
  State& s = state();
  if (!s.file) return;
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
  char head[64];
  std::snprintf(head, sizeof head, "{\"t\":%.6f,\"frame\":%lld,\"event\":", t,
                static_cast<long long>(s.frame));
  std::string line = head;
  line += json::Quote(event);
  for (const Field& f : fields) {
    line += ',';
    line += json::Quote(f.key);
    line += ':';
    AppendValue(line, f);
  }
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fflush(s.file);  // a crash must not lose the timeline that led to it
}

}  // namespace hotshell::trace
