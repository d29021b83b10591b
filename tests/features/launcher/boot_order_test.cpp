// What a boot shows and writes, in order, however its work is spread over frames and requests;
// and that it asks for every file as soon as the configuration and the manifest name it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/log.h"
#include "engine/modules.h"
#include "features/launcher/game_fixture.h"
#include "runtimes/hotload.h"
#include "services/fs.h"
#include "support/images.h"

namespace hotshell::testing {
namespace {

const std::string kCore = modules::kEngineCore;
const std::string kTween = modules::kTween;

// Version "2" on the CDN with a file for every stage: a background, the logo, two web metadata
// images, code images A and B and the main one, the base archive.
class BootOrder : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    const Envelope e{true, true};
    PutPackagedMetadata(e);
    PutCdnMetadata("2", kCore, e);
    PutCdnMetadata("2", kTween, e);
    PutCdnImage("2", "A.dll.bytes", CodeImage("Kiln.A"), e, true);
    PutCdnImage("2", "B.dll.bytes", CodeImage("Kiln.B"), e, true);
    PutCdnImage("2", "MainCode.dll.bytes", MainCode(), e, true);
    PutManifest("2");
    const std::string png = AsText(EncodePng(4, 2, [](int, int) { return Color{1, 0, 0, 1}; }));
    cdn.Put("StreamingAssets/bg.png", png);
    cdn.Put("StreamingAssets/game_logo.png", png);
    cdn.Put("AssetBundles/base.bundle", Archive({{"Game.prefab", GameRootTemplate()}}));
    config = R"({"version":"2","aotWebDlls":[")" + kCore + R"(",")" + kTween +
             R"("],"hotfixDlls":["A.dll","B.dll"],"bundlesversion":"2","isCompress":true,"isEncode":true,)" +
             R"("bgPath":"bg.png","logo":true,"cdn":")" + cdn.BaseUrl() + R"("})";
  }

  // The boot's log lines (every level), settings writes and progress calls, each list in order,
  // with the CDN and the folders written as names.
  std::string Sequence() const {
    std::ostringstream out;
    const auto named = [this](std::string text) {
      for (const auto& [from, to] : {std::pair<std::string, std::string>{cdn.BaseUrl(), "CDN/"},
                                     {data.path(), "DATA"}, {package.path(), "PKG"}})
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
      return text;
    };
    for (const LogEntry& entry : log) out << "log " << static_cast<int>(entry.type) << " " << named(entry.condition) << "\n";
    for (const nlohmann::json& set : TraceEvents("settings_set"))
      out << "set " << set["key"].get<std::string>() << "=" << named(set["value"].get<std::string>()) << "\n";
    for (const auto& [progress, text] : ProgressCalls()) out << "progress " << progress << " " << text << "\n";
    return out.str();
  }
  bool BootToGame() {
    StartBoot(config);
    return RunUntilTrace("game_started", 1, 3000);
  }
  std::string config;
};

// The sequence the boot had when each stage waited for a frame per step, recorded then.
TEST_F(BootOrder, ColdAndWarmBootsLogWriteAndShowWhatTheyAlwaysDid) {
  const std::string golden = std::string(HOTSHELL_TEST_FIXTURES) + "/launcher/boot_sequence.txt";
  ASSERT_TRUE(BootToGame());
  std::string sequence = "# cold\n";
  sequence += Sequence();
  Reboot();
  log.clear();
  ASSERT_TRUE(BootToGame());
  sequence += "# warm\n";
  sequence += Sequence();
  const std::string expected = ReadFile(golden);
  if (sequence != expected) {
    const std::string actual = std::filesystem::temp_directory_path() / "boot_sequence.actual.txt";
    std::ofstream(actual) << sequence;
    ADD_FAILURE() << "the boot's sequence differs from " << golden << "; this run's is in " << actual;
  }
}

// Every response after the manifest is held until the CDN has seen the request for each file the
// boot needs before its base archive (whose path the main code image gives): a boot that asks for
// a file only when its stage begins never gets past the background.
TEST_F(BootOrder, EveryFileIsRequestedOnceTheManifestIsIn) {
  const std::vector<std::string> files = {"StreamingAssets/bg.png", "StreamingAssets/game_logo.png",
                                          "HotUpdate/2_" + kCore + ".bytes", "HotUpdate/2_" + kTween + ".bytes",
                                          "HotUpdate/2_A.dll.bytes", "HotUpdate/2_B.dll.bytes"};
  // Six, the client's connections to one host: over http/1.1 each held answer holds one.
  cdn.HoldUntilAllRequested(files, std::chrono::seconds(3));
  ASSERT_TRUE(BootToGame());
  EXPECT_FALSE(cdn.HoldTimedOut());
  for (const std::string& f : files) EXPECT_EQ(cdn.RequestCount(f), 1u) << f;
  EXPECT_TRUE(Logged(LogType::Error).empty()) << Logged(LogType::Error)[0];
}

// The background and the logo are named by the configuration; over HTTP/2 their requests share
// the manifest's round trip, but over http/1.1 the manifest holds the configuration's connection
// and an early request would open a connection of its own: a warm boot (the manifest, then the
// logo, then the archive) keeps to the one connection.
TEST_F(BootOrder, AWarmBootOverHttp11KeepsToOneConnection) {
  ASSERT_TRUE(BootToGame());
  Reboot();
  const size_t before = cdn.Requests().size();
  ASSERT_TRUE(BootToGame());
  const std::vector<SeenRequest> seen = cdn.Requests();
  std::set<int> ports;
  for (size_t i = before; i < seen.size(); ++i) ports.insert(seen[i].clientPort);
  EXPECT_GE(seen.size() - before, 3u);
  EXPECT_EQ(ports.size(), 1u) << seen.size() - before << " requests";
}

// The same game with a dozen more code images.
class ManyCachedImages : public BootOrder {
 protected:
  void SetUp() override {
    BootOrder::SetUp();
    std::string hotfix;
    for (int i = 0; i < 12; ++i) {
      const std::string name = "C" + std::to_string(10 + i);
      PutCdnImage("2", name + ".dll.bytes", CodeImage("Kiln." + name), {true, true}, true);
      hotfix += ",\"" + name + ".dll\"";
    }
    PutManifest("2");
    config.insert(config.find("\"B.dll\"") + 7, hotfix);
  }
};

// A warm boot reads its cached images without a frame each: 15 code images load in a frame or
// two here, within the frame's budget; a slow machine (sanitizers, emulation) spends the budget
// sooner, so the bound is half of one a frame.
TEST_F(ManyCachedImages, AWarmBootLoadsThemWithoutAFrameEach) {
  ASSERT_TRUE(BootToGame());
  Reboot();
  ASSERT_TRUE(BootToGame());
  std::set<int64_t> frames;
  for (const nlohmann::json& load : TraceEvents("code_load")) frames.insert(load["frame"].get<int64_t>());
  EXPECT_EQ(TraceEvents("code_load").size(), 15u);
  EXPECT_LE(frames.size(), 7u) << "the cached code images loaded in " << frames.size() << " frames";
}

}  // namespace
}  // namespace hotshell::testing
