#pragma once
// `run --memory-report FILE`: three seconds after the game root started (by then the textures
// the hidden loading screen drew have been let go), the shell's own memory counters go to FILE
// as one JSON object of byte counts — the font atlas, the GUI's textures, decoded textures, the
// Lua heap, audio clips and the allocator's idle reserve — so that a reading of the process's
// resident set (bench/bench_memory) can tell them apart.
#include <string>

namespace hotshell::app {

class Display;

class MemoryReport {
 public:
  MemoryReport(std::string file, Display& display) : _file(std::move(file)), _display(display) {}

  // After each frame: writes the report once, three seconds after the game root started.
  void Frame();
  // The counters now, as the report's JSON text.
  std::string Json() const;

 private:
  std::string _file;
  Display& _display;
  double _started = -1;  // when the game root was first seen running, on the real-time clock
  bool _written = false;
};

}  // namespace hotshell::app
