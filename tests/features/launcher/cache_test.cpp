// The cache heals itself: a cached image is taken only when it matches the manifest, and bytes
// that do not inflate never stay in the writable data folder.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/modules.h"
#include "features/launcher/game_fixture.h"
#include "services/codec.h"
#include "services/fs.h"
#include "services/settings.h"
#include "support/images.h"

namespace hotshell::testing {
namespace {

const std::string kCore = std::string(modules::kEngineCore) + ".bytes";

class Cache : public GameTest {
 protected:
  // Version v on the CDN, compressed: one web metadata image and the main code image.
  void Publish(const std::string& v, const std::string& tag = "") {
    manifest.clear();
    PutPackagedMetadata({true, false});
    PutCdnMetadata(v, modules::kEngineCore, {true, false});
    PutCdnImage(v, "MainCode.dll.bytes", MainCode("-- " + tag + "\n"), {true, false}, true);
    PutManifest(v);
    cdn.Put("AssetBundles/base.bundle", Archive({{"Game.prefab", GameRootTemplate()}}));
  }
  static std::string Config(const std::string& v) {
    return R"({"version":")" + v + R"(","aotWebDlls":[")" + std::string(modules::kEngineCore) +
           R"("],"bundlesversion":")" + v + R"(","isCompress":true})";
  }
  bool Boot(const std::string& v, int maxFrames = 3000) {
    Reboot();
    log.clear();
    StartBoot(Config(v));
    return RunUntilTrace("game_started", 1, maxFrames);
  }
  std::string CdnBytes(const std::string& v, const std::string& file) {
    return ReadFile(cdn.folder() + "/HotUpdate/" + v + "_" + file);
  }
  void Damage(const std::string& file, const std::string& bytes) {
    fs::WriteAtomic(Cached(file), Bytes(bytes.begin(), bytes.end()));
  }
};

// Every way a cached copy can be wrong, for both kinds of image: the boot still reaches the game,
// and afterwards the cache holds exactly the CDN's bytes again.
TEST_F(Cache, AWrongCachedCopyIsDroppedAndFetchedAgain) {
  Publish("2");
  ASSERT_TRUE(Boot("2"));
  const std::string other = AsText(codec::GzipDeflate(Bytes(100, 'o')));  // another version's image
  struct Case {
    const char* name;
    std::function<std::string(const std::string& good)> damage;
  } cases[] = {
      {"not gzip", [](const std::string&) { return std::string("garbage, not a gzip stream"); }},
      {"cut short", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"another version's bytes", [&](const std::string&) { return other; }},
  };
  for (const std::string& file : {kCore, std::string("MainCode.dll.bytes")}) {
    for (const auto& c : cases) {
      const std::string good = CdnBytes("2", file);
      Damage(file, c.damage(good));
      ASSERT_TRUE(Boot("2")) << file << ": " << c.name;
      EXPECT_EQ(ReadFile(Cached(file)), good) << file << ": " << c.name;
    }
  }
  EXPECT_EQ(Settings::Main().GetString("aotversion"), "2");
  EXPECT_EQ(Settings::Main().GetString("assemblyversionMainCode.dll.bytes"), "2");
}

// A digest mismatch of a cached copy downloads at once, in the same run: one error line, no restart.
TEST_F(Cache, AMismatchedCopyIsACacheMissWithItsOwnLine) {
  Publish("2");
  ASSERT_TRUE(Boot("2"));
  Damage("MainCode.dll.bytes", AsText(codec::GzipDeflate(Bytes(10, 'x'))));
  const size_t before = cdn.RequestCount("HotUpdate/2_MainCode.dll.bytes");
  ASSERT_TRUE(Boot("2"));
  EXPECT_EQ(cdn.RequestCount("HotUpdate/2_MainCode.dll.bytes"), before + 1);
  EXPECT_EQ(CountLogged("LoadDll Start Game"), 1u);
  const auto errors = Logged(LogType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "ReadImage: the cached copy " + Cached("MainCode.dll.bytes") +
                           " fails its digest (MD5: " + codec::Md5Hex(Bytes(10, 'x')) +
                           " TargetMD5: " + manifest["MainCode.dll.bytes"] + "); downloading it again");
  // The packaged source stays unchecked: nothing was read from the package here, and the
  // metadata image's good copy was taken without a request.
  EXPECT_EQ(cdn.RequestCount("HotUpdate/2_" + kCore), 1u);
}

// A release whose image does not inflate, then a rollback to the version whose key still matches:
// the bad bytes were never left in the cache, so the rollback boots.
TEST_F(Cache, ABadReleaseLeavesNothingBehindForARollback) {
  Publish("2");
  ASSERT_TRUE(Boot("2"));
  Publish("3");
  cdn.Put("HotUpdate/3_MainCode.dll.bytes", "not gzip");
  EXPECT_FALSE(Boot("3", 60));
  EXPECT_GE(TraceEvents("restart").size(), 1u);
  EXPECT_FALSE(fs::Exists(Cached("MainCode.dll.bytes")));
  Publish("2");
  const std::string stale = data.Write(".MainCode.dll.bytes.tmp-4d2-7-1a2b3c", "half a write");  // a kill mid-write
  ASSERT_TRUE(Boot("2"));
  EXPECT_EQ(ReadFile(Cached("MainCode.dll.bytes")), CdnBytes("2", "MainCode.dll.bytes"));
  EXPECT_FALSE(fs::Exists(stale)) << "the start removes stale temporaries";
}

}  // namespace
}  // namespace hotshell::testing
