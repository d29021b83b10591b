#pragma once
// A fresh engine per test: temporary writable, package and resources folders, the virtual
// clock, and a recorder of the log stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "support/temp_dir.h"

namespace hotshell::testing {

struct LogEntry {
  std::string condition, stackTrace;
  LogType type;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Lets a fixture adjust the engine's configuration before it starts.
  virtual void Configure(EngineConfig&) {}

  // The app started again on `config` (a second boot on the same folders): the engine and the
  // hot-load runtime fresh, the log recorder cleared and listening again. `whileStopped` runs
  // between the two (to change the device's folders, say).
  void Restart(const EngineConfig& config, const std::function<void()>& whileStopped = {});

  // Writes a file into the test's resources folder (e.g. "Prefab/X.prefab").
  void WriteResource(const std::string& name, const std::string& text) { resources.Write(name, text); }
  // Log entries of one kind, in order; Log (info) by default.
  std::vector<std::string> Logged(LogType type = LogType::Log) const;
  size_t CountLogged(const std::string& condition) const;

  TempDir resources{"hotshell-res"};
  TempDir package{"hotshell-pkg"};
  TempDir data{"hotshell-data"};
  std::vector<LogEntry> log;
  Engine& engine = Engine::Main();

 private:
  void Record();
  int _subscription = 0;
};

}  // namespace hotshell::testing
