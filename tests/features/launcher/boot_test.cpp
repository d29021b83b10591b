#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "features/debugger/debugger.h"
#include "features/launcher/launcher_fixture.h"
#include "features/launcher/re_load_dll.h"
#include "features/loader_ui/ui_loader.h"
#include "services/fs.h"
#include "services/settings.h"

namespace hotshell::testing {
namespace {

class BootSequence : public LauncherTest {
 protected:
  // Gives an empty string while the loader UI or its text is absent, so a comparison fails with a
  // readable value instead of a null access.
  std::string StatusText() const {
    UILoader* ui = UILoader::Instance();
    return ui && ui->messContext ? ui->messContext->text() : "";
  }
};

using Calls = std::vector<std::pair<std::string, std::string>>;

TEST_F(BootSequence, AppVersionReadsThePackagedManifestAndAsksTheCdnForNone) {
  package.Write("Android/dll_1.0.0.json", R"({"A.dll.bytes":"0123"})");
  StartBoot(R"({"version":"1.0.0"})");
  ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
  // No web metadata configured: the packaged metadata stage follows at once (and in the same
  // frame fails on the package this test leaves without images, which restarts the sequence).
  const Calls calls = ProgressCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{{"0.25", "加载代码"}, {"0.1", "加载配置"}, {"0.05", "MD5加载"}, {"0.2", "加载Meta配置"}}));
  EXPECT_EQ(LoadDll::Instance()->md5.at("A.dll.bytes"), "0123");
  for (const std::string& path : cdn.RequestedPaths()) EXPECT_EQ(path, "GameConf/hotUpdateConf.json");
  EXPECT_EQ(Logged()[0], "LoadDll Start Game");
  EXPECT_EQ(CountLogged("HotUpdateData Version:1.0.0"), 1u);
  for (const std::string& error : Logged(LogType::Error)) EXPECT_EQ(error.find("dll_1.0.0.json"), std::string::npos);
}

TEST_F(BootSequence, ANewerVersionFetchesTheManifestFromTheCdn) {
  cdn.Put("HotUpdate/dll_7.json", R"({"MainCode.dll.bytes":"abc"})");
  StartBoot(R"({"version":"7"})");
  ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
  EXPECT_EQ(LoadDll::Instance()->md5.at("MainCode.dll.bytes"), "abc");
  EXPECT_EQ(cdn.RequestCount("HotUpdate/dll_7.json"), 1u);
  EXPECT_EQ(CountLogged("HotUpdateData Version:7"), 1u);  // the record the run went on with
}

TEST_F(BootSequence, AMissingManifestRestartsWithOneWarningARun) {
  StartBoot(R"({"version":"7"})");
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadDll Start Game") >= 3; }, 2000));
  EXPECT_TRUE(Logged(LogType::Error).empty());
  EXPECT_GE(TraceEvents("restart").size(), 2u);
  // Says why: the URL and the status, once a run, at warning level; the trace has it too.
  const std::string url = cdn.Url("HotUpdate/dll_7.json");
  const auto warnings = Logged(LogType::Warning);
  EXPECT_GE(warnings.size(), 2u);
  EXPECT_LE(warnings.size(), CountLogged("LoadDll Start Game"));
  for (const std::string& w : warnings) EXPECT_EQ(w, "Fetch failed: " + url + ": HTTP/1.1 404 Not Found");
  bool traced = false;
  for (const auto& e : TraceEvents("request"))
    traced = traced || (e["url"] == url && e["error"] == "HTTP/1.1 404 Not Found" && e.contains("detail"));
  EXPECT_TRUE(traced);
}

// The served text is valid JSON but an array, so it passes the parser and fails on its shape.
TEST_F(BootSequence, AManifestThatIsNoMapLogsOneErrorPerRunAndRestarts) {
  cdn.Put("HotUpdate/dll_7.json", R"(["A.dll.bytes"])");
  StartBoot(R"({"version":"7"})");
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadDll Start Game") >= 3; }, 2000));
  // Two complete runs failed: one error line each.
  EXPECT_GE(Logged(LogType::Error).size(), 2u);
  // The newest run may not have failed yet, so the number of starts is an upper limit: with three
  // starts, two or three errors are accepted.
  EXPECT_LE(Logged(LogType::Error).size(), CountLogged("LoadDll Start Game"));
  // The third progress call belongs to the manifest stage, which shows that the first run got past
  // the code and configuration stages before failing.
  EXPECT_EQ(ProgressCalls()[2], (std::pair<std::string, std::string>{"0.05", "MD5加载"}));
}

// A captive portal's page, then the network comes back: one error line a run, restarts, and the
// boot goes on once the configuration parses.
TEST_F(BootSequence, AnUnparsableConfigurationRestartsUntilItParses) {
  StartBoot("<!DOCTYPE html><html><body>Sign in to the hotel Wi-Fi</body></html>");
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadDll Start Game") >= 3; }, 2000));
  EXPECT_GE(Logged(LogType::Error).size(), 2u);
  EXPECT_LE(Logged(LogType::Error).size(), CountLogged("LoadDll Start Game"));
  EXPECT_GE(TraceEvents("restart").size(), 2u);
  package.Write("Android/dll_1.0.0.json", "{}");
  cdn.Put("GameConf/hotUpdateConf.json", R"({"version":"1.0.0"})");
  Time::VirtualFrameStep(1.0);  // the backoff's waits pass in few frames
  EXPECT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
}

// The data folder removed while the app runs (storage cleared): the next run of the sequence makes
// it again, and the settings store there, rather than writing to a file no one will find.
TEST_F(BootSequence, AVanishedDataFolderIsMadeAgainAtTheNextRun) {
  Settings::Main().SetString("aotversion", "1.0.0");
  StartBoot(R"({"version":"7"})");  // no manifest for 7: the sequence restarts
  ASSERT_TRUE(RunUntilStage("LoadDllMd5"));
  std::filesystem::remove_all(data.path());
  const size_t runs = CountLogged("LoadDll Start Game");
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadDll Start Game") > runs; }, 2000));
  EXPECT_TRUE(fs::FolderExists(data.path()));
  Settings::Main().SetString("aotversion", "7");
  EXPECT_TRUE(fs::Exists(data / "prefs.sqlite3"));
  EXPECT_TRUE(Logged(LogType::Error).empty());
}

class UnreachableCdn : public BootSequence {
 protected:
  // The base configuration is applied first so that the address set here is the one that remains.
  void Configure(EngineConfig& config) override {
    BootSequence::Configure(config);
    config.cdn = "http://127.0.0.1:1/";  // nothing listens there
  }
};

TEST_F(UnreachableCdn, LoopsWithANewDebuggerEachTimeAndNoGrowth) {
  // Thirty starts need 29 restarts, of which the first three do not wait. The other 26 wait at
  // most 31.5 + 20 × 30 = 631.5 virtual seconds, which one-second frames cover quickly.
  Time::VirtualFrameStep(1.0);  // the waits between restarts pass in few frames
  SceneManager::LoadScene("Start_HotFix");
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadDll Start Game") >= 10; }, 5000));
  // The baseline is taken after ten runs, so objects created once during the early runs do not
  // count as growth.
  const size_t liveAfterTen = engine.LiveObjectCount();
  // This reference does not keep the debugger alive: it tests false once that object is destroyed,
  // even though a newer instance exists.
  Ref<Debugger> before = Debugger::Instance();
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadDll Start Game") >= 30; }, 20000));
  EXPECT_EQ(engine.LiveObjectCount(), liveAfterTen);
  EXPECT_FALSE(before);  // replaced by a newer one
  EXPECT_TRUE(Debugger::Instance());
  const Calls calls = ProgressCalls();
  EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"0.25", "加载代码"}));
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"0.1", "加载配置"}));
  // The third call is the first stage again: the run ended at the configuration and began anew
  // without reaching the manifest.
  EXPECT_EQ(calls[2], (std::pair<std::string, std::string>{"0.25", "加载代码"}));
}

// Restarts in a row: three at once, then waits of 0.5 s doubling up to 30 s, each shortened by up
// to a fifth for jitter, one line per wait; the frames go on meanwhile. A run that gets further
// than the one before (here: the configuration arrives, the manifest is missing) starts afresh.
TEST_F(BootSequence, RestartsInARowBackOff) {
  Time::VirtualFrameStep(0.05);
  SceneManager::LoadScene("Start_HotFix");  // no configuration on the CDN: stage 1 fails
  struct Wait {
    int restart;
    double seconds;
    double startedAt;
  };
  std::vector<Wait> waits;
  // Reads the whole log on each call, so the list must be emptied first or earlier waits would be
  // added twice. A line counts only when sscanf converts both the restart number and the seconds.
  auto collect = [&] {
    waits.clear();
    for (const std::string& line : Logged()) {
      int n = 0;
      double s = 0;
      if (std::sscanf(line.c_str(), "LoadDll restart %d in a row: waiting %lf s", &n, &s) == 2) waits.push_back({n, s, 0});
    }
  };
  auto starts = [&] { return CountLogged("LoadDll Start Game"); };
  // Four starts are the first run plus the three restarts that come without a wait.
  ASSERT_TRUE(engine.RunUntil([&] { return starts() >= 4; }, 200));
  EXPECT_LE(Time::realtimeSinceStartup(), 0.5) << "the first three restarts do not wait";
  collect();
  EXPECT_TRUE(waits.empty());
  const int64_t framesBefore = Time::frameCount();
  ASSERT_TRUE(engine.RunUntil([&] { collect(); return waits.size() >= 8; }, 20000));
  // At 0.05 s a frame, the seven finished waits add up to 61.5 s before jitter, about 1230 frames.
  // A wait that blocked the loop would leave the count far lower.
  EXPECT_GT(Time::frameCount() - framesBefore, 1000) << "the frame loop ran during the waits";
  const double expected[] = {0.5, 1, 2, 4, 8, 16, 30, 30};
  for (size_t i = 0; i < 8; ++i) {
    // Restarts 1 to 3 log no wait, so the entry at index 0 belongs to restart 4.
    EXPECT_EQ(waits[i].restart, static_cast<int>(i) + 4);
    // For index 3 the accepted range is 3.195 to 4.005 s: 4 s less up to a fifth, with 0.005 of
    // slack for a rounded log figure. The last two entries are both 30 because doubling 16 would
    // pass the limit.
    EXPECT_LE(waits[i].seconds, expected[i] + 0.005) << i;
    EXPECT_GE(waits[i].seconds, expected[i] * 0.8 - 0.005) << i;
  }
  EXPECT_EQ(starts(), 4u + 7u);  // the eighth wait is still running

  cdn.Put("GameConf/hotUpdateConf.json", R"({"version":"7"})");  // now stage 2 fails instead
  const size_t before = starts();
  // Both helpers count log lines, so clearing the log sets the number of starts back to zero and
  // removes the eight old waits.
  log.clear();
  ASSERT_TRUE(engine.RunUntil([&] { return starts() >= 4; }, 2000));  // the pending wait, then three at once
  collect();
  EXPECT_TRUE(waits.empty()) << "a run that got further starts the count again";
  EXPECT_GT(before, 0u);
}

TEST_F(BootSequence, ARestartTriggerWithoutALauncherLoadsTheBootScene) {
  auto* trigger = GameObject::Create("Trigger")->AddComponent<ReLoadDll>();
  (void)trigger;
  cdn.Put("GameConf/hotUpdateConf.json", "{ stop here");
  engine.RunFrames(1);  // the trigger's Start loads the boot scene, whose own trigger boots
  ASSERT_NE(LoadDll::Instance(), nullptr);
  engine.RunUntil([&] { return CountLogged("LoadDll Start Game") >= 1; }, 100);
  // One run began from the trigger; any other is the restart of the configuration that does not parse.
  EXPECT_EQ(CountLogged("LoadDll Start Game"), 1u + TraceEvents("restart").size());
}

// [SECTION] Background and logo stages

class Dressing : public BootSequence {
 protected:
  // An empty packaged manifest is enough for version 1.0.0 to pass the manifest stage, so these
  // tests need nothing from the CDN but what they check.
  void SetUp() override {
    BootSequence::SetUp();
    package.Write("Android/dll_1.0.0.json", "{}");
  }
  // The extra text is pasted in before the closing brace and must bring its own leading comma:
  // ,"logo":false gives {"version":"1.0.0","logo":false}.
  std::string Config(const std::string& extra) const { return R"({"version":"1.0.0")" + extra + "}"; }
};

// Each case sets the remembered background name and the configured one, then compares the
// requests, the remembered name and the cached files after the boot.
TEST_F(Dressing, BackgroundTransitions) {
  const std::string png = ReadFile(std::string(HOTSHELL_TEST_FIXTURES) + "/images/4x2.png");
  ASSERT_FALSE(png.empty());
  struct Case {
    const char* name;
    const char* stored;
    const char* configured;
    bool downloads;
    const char* storedAfter;
    std::string served = "";  // the CDN's B.png; empty: the real image
  } cases[] = {
      {"A to B downloads B and keeps A", "A.png", "B.png", true, "B.png"},
      {"A to nothing clears the key", "A.png", "", false, ""},
      {"equal: no request", "B.png", "B.png", false, "B.png"},
      {"both empty: nothing", "", "", false, ""},
      // A 200 body that is no image is neither remembered nor kept: the next boot tries again.
      {"an error page is not a background", "A.png", "B.png", true, "A.png", "<html>busy</html>"},
      {"a cut-off image is not a background", "A.png", "B.png", true, "A.png", png.substr(0, 40)},
  };
  for (const auto& c : cases) {
    Reboot();
    cdn.Put("StreamingAssets/B.png", c.served.empty() ? png : c.served);
    // The old image is written again for each case, so finding it afterwards shows that this boot
    // did not delete it.
    fs::WriteAtomic(Cached("A.png"), Bytes(png.begin(), png.end()));
    Settings::Main().SetString("aotbgpath", c.stored);
    // Earlier cases may have requested the same path, so only the difference from this starting
    // count belongs to the case.
    const size_t before = cdn.RequestCount("StreamingAssets/B.png");
    StartBoot(Config(std::string(R"(,"bgPath":")") + c.configured + "\""));
    ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb")) << c.name;
    EXPECT_EQ(cdn.RequestCount("StreamingAssets/B.png") - before, c.downloads ? 1u : 0u) << c.name;
    EXPECT_EQ(Settings::Main().GetString("aotbgpath"), c.storedAfter) << c.name;
    EXPECT_TRUE(fs::Exists(Cached("A.png"))) << c.name;
    if (c.downloads && c.served.empty()) {
      EXPECT_EQ(ReadFile(Cached("B.png")), png) << c.name;
      EXPECT_EQ(CountLogged("加载BG Path:" + cdn.Url("StreamingAssets/B.png")), 1u) << c.name;
    }
    if (!c.served.empty()) {
      // The bad body must not stay in the cache under the image's name, where a later boot could
      // take it for a finished download.
      EXPECT_FALSE(fs::Exists(Cached("B.png"))) << c.name;
    }
  }
}

TEST_F(Dressing, SwitchesFollowTheConfiguration) {
  StartBoot(Config(R"(,"hideSlider":2,"hideHealTips":0,"lockLoaderTips":"维护中")"));
  ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
  UILoader* ui = UILoader::Instance();
  ASSERT_NE(ui, nullptr);
  // The value 2 hides the slider, so the setting is not limited to 0 and 1.
  EXPECT_FALSE(ui->m_Slider->gameObject()->activeSelf());
  EXPECT_EQ(ui->lockTips, "维护中");
}

// The first half gives a reachable address, so the absence of a request is due to the switch
// alone. The second half turns the logo on with an address that refuses connections; reaching the
// same stage shows that the failure is not fatal.
TEST_F(Dressing, LogoOffSendsNoRequestAndAFailedLogoStillContinues) {
  StartBoot(Config(R"(,"logo":false,"cdn":")" + cdn.BaseUrl() + "\""));
  ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
  EXPECT_EQ(cdn.RequestCount("StreamingAssets/game_logo.png"), 0u);
  EXPECT_EQ(LoadDll::Instance()->logoSprite, nullptr);

  // The first boot has already reached the awaited stage, so the second configuration needs a
  // fresh one.
  Reboot();
  StartBoot(Config(R"(,"logo":true,"cdn":"http://127.0.0.1:1/")"));
  ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
  EXPECT_EQ(LoadDll::Instance()->logoSprite, nullptr);
}

TEST_F(Dressing, ALogoIsShownFromItsOwnBaseUrl) {
  cdn.Put("StreamingAssets/game_logo.png", ReadFile(std::string(HOTSHELL_TEST_FIXTURES) + "/images/4x2.png"));
  StartBoot(Config(R"(,"logo":true,"cdn":")" + cdn.BaseUrl() + "\""));
  ASSERT_TRUE(RunUntilStage("LoadMetadataForAOTAssembliesFromWeb"));
  const auto& sprite = LoadDll::Instance()->logoSprite;
  ASSERT_NE(sprite, nullptr);
  // The sprite covers the full 4 by 2 pixel image, with its pivot at the corner and one pixel per
  // unit.
  EXPECT_EQ(sprite->rect(), (Rect{0, 0, 4, 2}));
  EXPECT_EQ(sprite->pivot(), (Vector2{0, 0}));
  EXPECT_FLOAT_EQ(sprite->pixelsPerUnit(), 1.0f);
  UILoader* ui = UILoader::Instance();
  EXPECT_TRUE(ui->logo->gameObject()->activeSelf());
  // The UI must show the very sprite the launcher holds, not a second one made from the same
  // image.
  EXPECT_EQ(ui->logo->sprite(), sprite);
}

}  // namespace
}  // namespace hotshell::testing
