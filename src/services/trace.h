#pragma once
// The trace channel: one JSON object per line with t (seconds since start-up), frame and event.
// Separate from the log stream so it never shows in the debugger; it is the boot timeline for
// users and the data for benchmarks. Emitting costs nothing while no trace file is open.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace hotshell::trace {

struct Field {
  std::string_view key;
  std::variant<std::string_view, double, int64_t, bool> value;
  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
  Field(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
  Field(std::string_view k, double v) : key(k), value(v) {}
  Field(std::string_view k, long v) : key(k), value(static_cast<int64_t>(v)) {}
  Field(std::string_view k, int v) : key(k), value(static_cast<int64_t>(v)) {}
  Field(std::string_view k, long long v) : key(k), value(static_cast<int64_t>(v)) {}
  Field(std::string_view k, unsigned long v) : key(k), value(static_cast<int64_t>(v)) {}
  Field(std::string_view k, bool v) : key(k), value(v) {}
};

void Open(const std::string& file);  // throws std::runtime_error when the file cannot be opened
void Close();
bool Enabled();
void SetFrame(int64_t frame);  // the frame loop tells the trace which frame is running
void Emit(std::string_view event, std::initializer_list<Field> fields = {});
// Called with every event emitted from now on, also while no trace file is open; nullptr stops
// it. One listener at a time: the diagnostics of `hotshell run` use it.
using Listener = void (*)(std::string_view event, std::initializer_list<Field> fields);
void Listen(Listener listener);

}  // namespace hotshell::trace
