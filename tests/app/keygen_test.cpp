// hotshell keygen and publish --sign-key as a team runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/command.h"
#include "app/serve.h"
#include "features/launcher/release_document.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

// Returns the file's bytes unchanged, a trailing newline included, so the same helper serves PEM
// text, JSON and the raw signature. Callers that need a bare key must cut the newline off
// themselves.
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
  // st_mode also carries the file type bits, so the mask keeps just the permissions: 0600 is read
  // and write for the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string pem = Text(keys + "/release-key.pem");
  // Deriving the public key again from the PEM ties the two files together as one pair; the .pub
  // file adds a single newline.
  EXPECT_EQ(Text(keys + "/release-key.pub"), crypto::PublicKeyOf(pem) + "\n");

  // The same folder again: the run must fail, and the PEM read before it must still match byte for
  // byte.
  auto [again, againErr] = RunCommand("keygen --out '" + keys + "'", dir / "err");
  EXPECT_EQ(again, 1);
  EXPECT_NE(againErr.find("never overwritten"), std::string::npos) << againErr;
  EXPECT_EQ(Text(keys + "/release-key.pem"), pem);
}

// The publishes share one output folder and their order matters: 5 is accepted, a second 5
// refused, and the default then becomes 6.
TEST(Keygen, PublishSignsTheReleaseAndRefusesANumberThatDoesNotGrow) {
  TempDir dir("hotshell-signpub");
  ASSERT_EQ(RunCommand("keygen --out '" + dir / "keys" + "'", dir / "err").first, 0);
  // The / operator binds tighter than +, so each path is joined before the quotes are added around
  // it.
  const std::string publish = std::string("publish '") + HOTSHELL_SAMPLE_GAME + "' --cdn-only --out '" + dir / "pub" +
                              "' --sign-key '" + dir / "keys/release-key.pem" + "'";
  auto [rc, err] = RunCommand(publish + " --release-number 5 --expires-in 2h", dir / "err");
  ASSERT_EQ(rc, 0) << err;
  const std::string folder = dir / "pub/cdn/Kiln_kdemo_android_202612230000_1/";
  const std::string doc = Text(folder + "GameConf/release.json");
  const std::string sig = Text(folder + "GameConf/release.json.sig");
  const ByteView docBytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  // Document and signature are read from disk, so no server is needed; the URL given here ends in
  // the folder name that publish wrote.
  const ReleaseDocument release = ReleaseDocument::Verify(
      docBytes, ByteView(reinterpret_cast<const uint8_t*>(sig.data()), sig.size()),
      {crypto::PublicKeyOf(Text(dir / "keys/release-key.pem"))}, "Hotshell Team/Kiln Demo", "http://cdn/Kiln_kdemo_android_202612230000_1/",
      std::time(nullptr), [](const std::string&) { return 0; });
  EXPECT_EQ(release.release, 5);
  // 2h is 7200 seconds; the tolerance of 60 absorbs the time that passes between signing and this
  // line.
  EXPECT_NEAR(static_cast<double>(release.expires - std::time(nullptr)), 7200, 60);
  // Check answers with an empty string when the bytes match the release.
  for (const char* path : {"GameConf/hotUpdateConf.json", "HotUpdate/dll_1.0.1.json", "HotUpdate/1.0.1_MainCode.dll.bytes",
                           "StreamingAssets/kiln_bg.png", "AssetBundles/Android/1.0.1/base.bundle"})
    EXPECT_EQ(release.Check(path, fs::ReadAll(folder + path)), "") << path;

  auto [lower, lowerErr] = RunCommand(publish + " --release-number 5", dir / "err");
  EXPECT_EQ(lower, 1);
  EXPECT_NE(lowerErr.find("release number 5 is not above the CDN folder's 5"), std::string::npos) << lowerErr;
  // A refused publish must leave the earlier document untouched.
  EXPECT_EQ(Text(folder + "GameConf/release.json"), doc);
  EXPECT_EQ(RunCommand(publish, dir / "err").first, 0) << "the default: one above";
  EXPECT_NE(Text(folder + "GameConf/release.json").find("\"release\": 6"), std::string::npos);
  EXPECT_EQ(RunCommand(publish + " --expires-in soon", dir / "err").first, 2);
  EXPECT_EQ(RunCommand(std::string("publish '") + HOTSHELL_SAMPLE_GAME + "' --out '" + dir.path() + "' --precompile",
                       dir / "err").first, 1);
}

// run --release-key: a game team boots its own signed release with the key keygen made, as hex or
// as the .pub file, without a copy of resources/; another key's release is refused.
TEST(Keygen, RunReleaseKeyBootsTheReleaseOfThatKeyOnly) {
  TempDir dir("hotshell-signrun");
  // Keys off the output folder, as publish requires; another key pair for a release it must refuse.
  ASSERT_EQ(RunCommand("keygen --out '" + dir / "keys" + "'", dir / "err").first, 0);
  ASSERT_EQ(RunCommand("keygen --out '" + dir / "other" + "'", dir / "err").first, 0);
  // Without --cdn-only this writes both out/cdn and out/package, and the run below needs both.
  ASSERT_EQ(RunCommand(std::string("publish '") + HOTSHELL_SAMPLE_GAME + "' --out '" + dir / "out" + "' --sign-key '" +
                           dir / "keys/release-key.pem" + "'", dir / "err").first, 0);
  app::StaticServer server(dir / "out/cdn", 0);
  server.Start();
  // 240 frames at 60 per second give the boot about four seconds. The string ends after
  // --release-key so that each case can append its own key.
  const std::string run = "run --headless --expect-game --frames 240 --fps 60 --until-log 'Kiln: game ready' --package '" +
                          (dir / "out/package") + "' --cdn " + server.BaseUrl() +
                          "Kiln_kdemo_android_202612230000_1/ --release-key ";
  // 64 hex digits are the 32-byte key. The cut also drops the file's newline, which would end the
  // shell command before --data.
  const std::string other = Text(dir / "other/release-key.pub").substr(0, 64);
  struct Case {
    std::string key;
    int code;
  };
  // Another pair's key is well formed, so the run goes ahead and ends with 3, the game not
  // started; a key file that does not exist gives 2.
  for (const Case& c : {Case{"'" + dir / "keys/release-key.pub" + "'", 0},
                        Case{Text(dir / "keys/release-key.pub").substr(0, 64), 0}, Case{other, 3},
                        Case{"'" + dir / "nowhere.pub" + "'", 2}}) {
    // Each case starts with no data folder, so a refused key cannot boot from what an earlier case
    // stored.
    std::filesystem::remove_all(dir / "data");
    const auto [code, err] = RunCommand(run + c.key + " --data '" + (dir / "data") + "'", dir / "err");
    // Shows the last 2000 characters at most: 2500 start at 500, and a shorter text starts at 0
    // instead of wrapping below zero.
    EXPECT_EQ(code, c.code) << c.key << ": " << err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
  }
}

}  // namespace
}  // namespace hotshell::testing
