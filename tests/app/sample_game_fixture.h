#pragma once
// The sample game published as `hotshell demo` publishes it — the app version into a package,
// the project's newer version onto a CDN folder served by the loopback test CDN — and booted in
// this process from the shipped boot scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/publisher.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/text.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"
#include "support/engine_fixture.h"
#include "support/test_cdn.h"

namespace hotshell::testing {

inline constexpr const char* kGameReady = "Kiln: game ready (version 1.0.1 from the CDN)";
inline constexpr const char* kAppId = "Hotshell Team/Kiln Demo";  // resources/app.json's, as a release names it

class SampleGameTest : public EngineTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(out / "cdn");
    TestCdn::Options served;
    served.folder = out / "cdn";
    cdn = std::make_unique<TestCdn>(served);
    app::Publisher(Publishing(false, "1.0.0")).Publish();
    app::Publisher publisher(Publishing(true, ""));
    publisher.Publish();
    cdnUrl = cdn->BaseUrl() + publisher.cdnFolder();
    LoadDll::cdn.clear();
    EngineTest::SetUp();
  }

  // The package for the app version, or the CDN folder for the project's own version.
  app::PublishOptions Publishing(bool onCdn, const std::string& version) const {
    app::PublishOptions o;
    o.project = HOTSHELL_SAMPLE_GAME;
    o.out = out.path();
    o.version = version;
    o.baseUrl = onCdn ? cdn->BaseUrl() : "";
    o.cdn = onCdn;
    o.package = !onCdn;
    o.app = kAppId;  // what a signed release names
    return o;
  }

  void Configure(EngineConfig& config) override {
    config.resources = HOTSHELL_SOURCE_RESOURCES;  // the shipped boot scene and templates
    config.cdn = cdnUrl;
    config.packageData = out / "package";
    _config = config;
  }

  // Loads the boot scene and runs until the game says it is ready.
  bool Boot(int maxFrames = 3000) {
    const size_t before = CountLogged(kGameReady);
    SceneManager::LoadScene("Start_HotFix");
    return engine.RunUntil([&] { return CountLogged(kGameReady) > before; }, maxFrames);
  }

  // The app started again on the same folders: a fresh engine and runtime, the cache kept.
  void Relaunch() {
    engine.Shutdown();
    hotload::Runtime::Main().Reset();
    log.clear();
    engine.Start(_config);
    Debug::Subscribe([this](const std::string& c, const std::string& s, LogType t) { log.push_back({c, s, t}); });
  }

  std::string TextOf(const std::string& objectName) const {
    GameObject* go = GameObject::Find(objectName);
    Text* text = go ? go->GetComponent<Text>() : nullptr;
    return text ? text->text() : "<no text " + objectName + ">";
  }

  std::vector<std::string> ImageRequests() const {
    std::vector<std::string> images;
    for (const std::string& path : cdn->RequestedPaths())
      if (path.find("/HotUpdate/") != std::string::npos && path.ends_with(".bytes")) images.push_back(path);
    return images;
  }

  TempDir out{"hotshell-sample"};
  std::unique_ptr<TestCdn> cdn;
  std::string cdnUrl;

 private:
  EngineConfig _config;
};

}  // namespace hotshell::testing
