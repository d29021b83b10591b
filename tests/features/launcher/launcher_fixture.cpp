/*
 * Builds the surroundings of a launcher test and offers ways to step the engine until the boot
 * reaches a given point. Progress is judged by reading the trace back, so the trace is opened
 * before the engine starts and closed after it is gone. The HTTP client and `LoadDll::cdn` outlive
 * a single engine, which is why both are reset around each test.
 */
#include "features/launcher/launcher_fixture.h"

#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "services/trace.h"

namespace hotshell::testing {

void LauncherTest::Configure(EngineConfig& config) {
  config.cdn = cdn.BaseUrl();
  config.resources = HOTSHELL_SOURCE_RESOURCES;  // the shipped boot scene and templates
}

void LauncherTest::StartBoot(const std::string& configuration) {
  // The configuration has to be on the CDN before the scene loads, since the boot asks for it.
  cdn.Put("GameConf/hotUpdateConf.json", configuration);
  SceneManager::LoadScene("Start_HotFix");
}

// Events already in the trace count too, so waiting for a further one needs a `count` above the
// present number.
bool LauncherTest::RunUntilTrace(const std::string& event, size_t count, int maxFrames) {
  return engine.RunUntil([&] { return TraceEvents(event).size() >= count; }, maxFrames);
}

bool LauncherTest::RunUntilStage(const std::string& name, int maxFrames) {
  return engine.RunUntil(
      [&] {
        // A stage that began before the call also matches. An event without a name reads as "" and
        // is passed over.
        for (const nlohmann::json& stage : TraceEvents("stage"))
          if (stage.value("name", "") == name) return true;
        return false;
      },
      maxFrames);
}

std::vector<std::pair<std::string, std::string>> LauncherTest::ProgressCalls() const {
  std::vector<std::pair<std::string, std::string>> out;
  // The fraction as the trace writes it ("0.05"), so a case reads like the line it checks.
  for (const nlohmann::json& call : TraceEvents("progress"))
    out.emplace_back(call.at("progress").dump(), call.at("content").get<std::string>());
  return out;
}

void LauncherTest::SetUp() {
  trace::Open(traceFile);
  EngineTest::SetUp();
  http::Options options;
  options.lowSpeedSeconds = 1;  // a stalled transfer ends within a second or two
  http::Client::Main().Configure(options);
  // A test may have set an override through `GetMessage`, and being static it would reach the next
  // test.
  LoadDll::cdn.clear();
}

void LauncherTest::TearDown() {
  EngineTest::TearDown();
  http::Client::Main().Configure(http::Options{});
  LoadDll::cdn.clear();
  trace::Close();
}

void LauncherTest::Reboot() {
  TearDown();
  SetUp();  // the test's own fixture's, so what it sets up is there again
}

LoadDll* LauncherTest::MakeLauncher() {
  auto* launcher = GameObject::Create("LoadDll")->AddComponent<LoadDll>();
  engine.RunFrames(1);  // Start
  return launcher;
}

std::string LauncherTest::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The callbacks keep a pointer to this object, so it must outlive the coroutine they are handed
// to. A null buffer still counts as a call but leaves `bytes` as it was.
LoadDll::FileCallback Outcome::OnFile() {
  return [this](const std::string& name, const Bytes* b) {
    ++successes;
    fileName = name;
    if (b) bytes = *b;
  };
}

LoadDll::BytesCallback Outcome::OnBytes() {
  return [this](const Bytes* b) {
    ++successes;
    if (b) bytes = *b;
  };
}

LoadDll::BytesCallback Outcome::OnFailure() {
  return [this](const Bytes* b) {
    ++failures;
    failureGotNull = b == nullptr;
  };
}

}  // namespace hotshell::testing
