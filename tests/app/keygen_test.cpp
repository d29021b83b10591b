// hotshell keygen and publish --sign-key as a team runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/command.h"
#include "features/launcher/release_document.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

std::string Text(const std::string& path) {
  const Bytes b = fs::ReadAll(path);
  return std::string(b.begin(), b.end());
}

TEST(Keygen, WritesAPrivateKeyOnlyItsOwnerReadsAndNeverOverwritesIt) {
  TempDir dir("hotshell-keygen");
  const std::string keys = dir / "keys";
  auto [rc, err] = RunCommand("keygen --out '" + keys + "'", dir / "err");
  ASSERT_EQ(rc, 0) << err;
  struct stat st{};
  ASSERT_EQ(::stat((keys + "/release-key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string pem = Text(keys + "/release-key.pem");
  EXPECT_EQ(Text(keys + "/release-key.pub"), crypto::PublicKeyOf(pem) + "\n");

  auto [again, againErr] = RunCommand("keygen --out '" + keys + "'", dir / "err");
  EXPECT_EQ(again, 1);
  EXPECT_NE(againErr.find("never overwritten"), std::string::npos) << againErr;
  EXPECT_EQ(Text(keys + "/release-key.pem"), pem);
}

TEST(Keygen, PublishSignsTheReleaseAndRefusesANumberThatDoesNotGrow) {
  TempDir dir("hotshell-signpub");
  ASSERT_EQ(RunCommand("keygen --out '" + dir.path() + "'", dir / "err").first, 0);
  const std::string publish = std::string("publish '") + HOTSHELL_SAMPLE_GAME + "' --cdn-only --out '" + dir.path() +
                              "' --sign-key '" + dir / "release-key.pem" + "'";
  auto [rc, err] = RunCommand(publish + " --release-number 5 --expires-in 2h", dir / "err");
  ASSERT_EQ(rc, 0) << err;
  const std::string folder = dir / "cdn/Kiln_kdemo_android_202612230000_1/";
  const std::string doc = Text(folder + "GameConf/release.json");
  const std::string sig = Text(folder + "GameConf/release.json.sig");
  const ByteView docBytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  const ReleaseDocument release = ReleaseDocument::Verify(
      docBytes, ByteView(reinterpret_cast<const uint8_t*>(sig.data()), sig.size()),
      {crypto::PublicKeyOf(Text(dir / "release-key.pem"))}, std::time(nullptr), 0);
  EXPECT_EQ(release.release, 5);
  EXPECT_NEAR(static_cast<double>(release.expires - std::time(nullptr)), 7200, 60);
  for (const char* path : {"GameConf/hotUpdateConf.json", "HotUpdate/dll_1.0.1.json", "HotUpdate/1.0.1_MainCode.dll.bytes",
                           "StreamingAssets/kiln_bg.png", "AssetBundles/Android/1.0.1/base.bundle"})
    EXPECT_EQ(release.Check(path, fs::ReadAll(folder + path)), "") << path;

  auto [lower, lowerErr] = RunCommand(publish + " --release-number 5", dir / "err");
  EXPECT_EQ(lower, 1);
  EXPECT_NE(lowerErr.find("release number 5 is not above the CDN folder's 5"), std::string::npos) << lowerErr;
  EXPECT_EQ(Text(folder + "GameConf/release.json"), doc);
  EXPECT_EQ(RunCommand(publish, dir / "err").first, 0) << "the default: one above";
  EXPECT_NE(Text(folder + "GameConf/release.json").find("\"release\": 6"), std::string::npos);
  EXPECT_EQ(RunCommand(publish + " --expires-in soon", dir / "err").first, 2);
  EXPECT_EQ(RunCommand(std::string("publish '") + HOTSHELL_SAMPLE_GAME + "' --out '" + dir.path() + "' --precompile",
                       dir / "err").first, 1);
}

}  // namespace
}  // namespace hotshell::testing
