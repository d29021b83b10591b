/*
 * Starts the engine on the test's temporary folders, records what it logs, and takes it down again
 * after the test. The log subscription is made only after Start returns, in SetUp as in Restart.
 */
#include "support/engine_fixture.h"

#include <filesystem>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "runtimes/hotload.h"

namespace hotshell::testing {

void EngineTest::SetUp() {
  // The real app identity, so tests see the shipped quality levels and version.
  std::filesystem::copy_file(std::string(HOTSHELL_SOURCE_RESOURCES) + "/app.json", resources / "app.json",
                             std::filesystem::copy_options::overwrite_existing);
  EngineConfig config;
  config.resources = resources.path();
  config.packageData = package.path();
  config.writableData = data.path();
  config.virtualClock = true;
  config.echoLog = false;
  // The fixture's override comes last, so it can replace any of the defaults above.
  Configure(config);
  engine.Start(config);
  Record();
}

void EngineTest::Restart(const EngineConfig& config, const std::function<void()>& whileStopped) {
  engine.Shutdown();
  hotload::Runtime::Main().Reset();
  if (whileStopped) whileStopped();
  // Cleared after whileStopped has run, so entries recorded during the shutdown or the callback
  // are dropped too.
  log.clear();
  engine.Start(config);
  Record();
}

void EngineTest::Record() {
  _subscription = Debug::Subscribe([this](const std::string& c, const std::string& s, LogType t) {
    log.push_back({c, s, t});
  });
}

void EngineTest::TearDown() {
  engine.Shutdown();
  // After the scenes are gone (their OnDestroy hooks may run Lua): a fresh runtime per test.
  hotload::Runtime::Main().Reset();
  Resources::UnloadUnusedAssets();
}

std::vector<std::string> EngineTest::Logged(LogType type) const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.type == type) out.push_back(e.condition);
  return out;
}

// Counts entries of every log type, unlike Logged, and only where the whole message is equal; a
// substring does not match.
size_t EngineTest::CountLogged(const std::string& condition) const {
  size_t n = 0;
  for (const auto& e : log)
    if (e.condition == condition) ++n;
  return n;
}

}  // namespace hotshell::testing
