#pragma once
// What the fuzz targets share: the input as text, and an engine started once per process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/bytes.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace hotshell::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }
inline ByteView View(const uint8_t* data, size_t size) { return {data, size}; }
inline ByteView View(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

// A broken invariant is a finding: abort, so libFuzzer keeps the input.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// The engine as the shell starts it: the packaged resources, a writable folder of its own, the
// virtual clock and a quiet log. Started on the first call; the process keeps it.
inline Engine& StartedEngine() {
  static Engine& engine = [] () -> Engine& {
    char folder[] = "/tmp/hotshell-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    EngineConfig config;
    config.resources = HOTSHELL_FUZZ_RESOURCES;
    config.packageData = folder;
    config.writableData = std::string(folder) + "/data";
    config.virtualClock = true;
    config.echoLog = false;
    Engine::Main().Start(config);
    return Engine::Main();
  }();
  return engine;
}

}  // namespace hotshell::fuzz
