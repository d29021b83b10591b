/*
 * Pins down how the launcher decides whether to accept an image: which digest it expects, what a
 * refusal leaves in the log, the cache and the trace, and how a wrapped image is stripped. It also
 * covers the two inputs that steer it, the message that can replace the CDN and the update
 * configuration read from JSON. The fixture tests put digests straight into `md5` and
 * `hotUpdateData` and then call `CheckDigest` directly, so no download is involved. A refusal
 * begins a restart, so `StopAllCoroutines` follows before the next check or the end of the test.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "features/launcher/launcher_fixture.h"
#include "services/codec.h"
#include "services/fs.h"
#include "services/json.h"
#include "services/settings.h"

namespace hotshell::testing {
namespace {

class Integrity : public LauncherTest {};

// Copies one byte per character with no terminator, so an empty string gives an empty buffer.
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Zero bytes of input still have a digest, so an empty image does not yield an empty string.
TEST_F(Integrity, CalculateMD5IsLowercaseHex) {
  LoadDll* launcher = MakeLauncher();
  EXPECT_EQ(launcher->CalculateMD5(AsBytes("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(launcher->CalculateMD5(AsBytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

// Metadata images are compared with their own entry in `md5`, while code images with MainCode in
// the name are compared with `mainversionmd5`.
TEST_F(Integrity, ExpectedDigestComesFromTheManifestOrMainversionmd5) {
  LoadDll* launcher = MakeLauncher();
  const Bytes image = AsBytes("code");
  const std::string good = launcher->CalculateMD5(image);
  // The entry for MainCode.dll.bytes is wrong on purpose. As Code the file is still accepted,
  // which shows that the manifest is not consulted; as Metadata it is compared with "0000" and
  // refused.
  launcher->md5 = {{"A.dll.bytes", good}, {"MainCode.dll.bytes", "0000"}, {"Up.dll.bytes", "900150983CD24FB0D6963F7D28E17F72"}};
  launcher->hotUpdateData.mainversionmd5 = good;
  // Stop each restart from running a real boot: a failed check restarts, which here is enough.
  struct Case {
    const char* file;
    LoadDll::ImageKind kind;
    bool accepted;
  } cases[] = {
      {"A.dll.bytes", LoadDll::ImageKind::Metadata, true},
      {"MainCode.dll.bytes", LoadDll::ImageKind::Code, true},        // mainversionmd5 decides alone
      {"MainCodeExt.dll.bytes", LoadDll::ImageKind::Code, true},     // any name containing MainCode
      {"MainCode.dll.bytes", LoadDll::ImageKind::Metadata, false},   // metadata never uses it
      {"Missing.dll.bytes", LoadDll::ImageKind::Metadata, false},
  };
  // The last two cases are refused and so begin a restart. Stopping the coroutines after each case
  // keeps that boot from running into the next one.
  for (const auto& c : cases) {
    EXPECT_EQ(launcher->CheckDigest(c.file, image, c.kind, "u"), c.accepted) << c.file;
    launcher->StopAllCoroutines();
  }
  // These are the digits of the digest of "abc" from the first test, so letter case is the only
  // thing that can cause the refusal.
  launcher->md5["Abc.dll.bytes"] = "900150983CD24FB0D6963F7D28E17F72";  // uppercase never matches
  EXPECT_FALSE(launcher->CheckDigest("Abc.dll.bytes", AsBytes("abc"), LoadDll::ImageKind::Metadata, "u"));
  launcher->StopAllCoroutines();
}

TEST_F(Integrity, AMismatchLogsTheExactLineDeletesTheCacheAndRestarts) {
  LoadDll* launcher = MakeLauncher();
  // The cached copy has to exist beforehand, or the later check that it is gone would prove
  // nothing.
  fs::WriteAtomic(Cached("B.dll.bytes"), AsBytes("bad"));
  launcher->md5 = {{"B.dll.bytes", "ffffffffffffffffffffffffffffffff"}};
  const std::string url = cdn.Url("HotUpdate/9_B.dll.bytes");
  // Creating the launcher may already have logged lines, so the log is emptied to make the counts
  // below cover the check alone.
  log.clear();
  EXPECT_FALSE(launcher->CheckDigest("B.dll.bytes", AsBytes("bad"), LoadDll::ImageKind::Metadata, url));
  const auto errors = Logged(LogType::Error);
  ASSERT_FALSE(errors.empty());
  // The whole line is compared, including the two spaces before "MD5:", so rewording the message
  // breaks this test.
  EXPECT_EQ(errors[0], "LoadMetadataForAOTAssembliesFromWeb Error Name:B.dll.bytes  MD5: " +
                           launcher->CalculateMD5(AsBytes("bad")) +
                           " TargetMD5: ffffffffffffffffffffffffffffffff url: " + url);
  EXPECT_FALSE(fs::Exists(Cached("B.dll.bytes")));
  EXPECT_EQ(CountLogged("LoadDll Start Game"), 1u);  // the restart
  // Clearing the log does not touch the trace, so this counts restarts since the test began.
  EXPECT_EQ(TraceEvents("restart").size(), 1u);
  // Refusing an image must not store any setting on the way to the restart.
  EXPECT_TRUE(TraceEvents("settings_set").empty());
  launcher->StopAllCoroutines();

  log.clear();
  // With no manifest and no `mainversionmd5` the expected digest is empty. That refuses the image
  // instead of skipping the check, and the log line shows nothing between "TargetMD5: " and "
  // url:". Code images also get a different prefix from metadata ones.
  launcher->md5.clear();
  EXPECT_FALSE(launcher->CheckDigest("MainCode.dll.bytes", AsBytes("x"), LoadDll::ImageKind::Code, "u2"));
  EXPECT_EQ(Logged(LogType::Error)[0], "LoadAssemblyCSharp Error Name:MainCode.dll.bytes  MD5: " +
                                           launcher->CalculateMD5(AsBytes("x")) + " TargetMD5:  url: u2");
  launcher->StopAllCoroutines();
}

// A cached copy that cannot be deleted (here a folder in its place, which no one may unlink, root
// included) is logged, and the restart happens all the same.
TEST_F(Integrity, AFailedDeleteIsLoggedAndTheBootStillRestarts) {
  LoadDll* launcher = MakeLauncher();
  fs::CreateFolders(Cached("C.dll.bytes"));
  // A file inside keeps the folder from being empty, so removing it as an empty folder would fail
  // too.
  fs::WriteAtomic(Cached("C.dll.bytes") + "/inside", AsBytes("x"));
  launcher->md5 = {{"C.dll.bytes", "ffffffffffffffffffffffffffffffff"}};
  log.clear();
  // Starting from true means that only a real refusal from the call can satisfy the check below.
  bool accepted = true;
  ASSERT_NO_THROW(accepted = launcher->CheckDigest("C.dll.bytes", AsBytes("bad"), LoadDll::ImageKind::Metadata, "u"));
  EXPECT_FALSE(accepted);
  const auto errors = Logged(LogType::Error);
  // The order matters: the mismatch is reported first, then the failed delete, and nothing else is
  // logged as an error.
  ASSERT_EQ(errors.size(), 2u);
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(errors[0].rfind("LoadMetadataForAOTAssembliesFromWeb Error Name:C.dll.bytes", 0), 0u) << errors[0];
  EXPECT_NE(errors[1].find("cannot delete \"" + Cached("C.dll.bytes") + "\""), std::string::npos) << errors[1];
  EXPECT_NE(errors[1].find("Is a directory"), std::string::npos) << errors[1];
  EXPECT_TRUE(Logged(LogType::Exception).empty());
  EXPECT_EQ(CountLogged("LoadDll Start Game"), 1u);  // the restart
  EXPECT_EQ(TraceEvents("restart").size(), 1u);
  launcher->StopAllCoroutines();
}

// The input is 33 + 5 + 18 = 56 bytes, of which the middle 5 remain. At 51 bytes head and tail use
// up everything and the result is empty; at 50 they no longer fit and the call throws.
TEST(Unwrap, DropsThirtyThreeAndEighteenBytes) {
  Bytes wrapped(33, 'h');
  for (char c : std::string("image")) wrapped.push_back(static_cast<uint8_t>(c));
  wrapped.insert(wrapped.end(), 18, 't');
  EXPECT_EQ(LoadDll::Unwrap(wrapped), AsBytes("image"));
  EXPECT_TRUE(LoadDll::Unwrap(Bytes(51, 0)).empty());
  EXPECT_THROW(LoadDll::Unwrap(Bytes(50, 0)), std::runtime_error);
}

TEST_F(Integrity, GetMessageOverridesTheCdnOnlyWithAPath) {
  LoadDll* launcher = MakeLauncher();
  // `SetUp` cleared the static override, so this is the address that `Configure` gave the engine.
  const std::string defaultCdn = LoadDll::CDN();
  EXPECT_EQ(defaultCdn, cdn.BaseUrl());
  // An empty path counts as no path, yet the rest of the message is still taken over.
  launcher->GetMessage(R"({"path":"","channel":"store"})");
  EXPECT_EQ(LoadDll::CDN(), defaultCdn);
  EXPECT_EQ(launcher->lastPathData().channel, "store");
  launcher->GetMessage(R"({"path":"https://other.invalid/x_1/"})");
  EXPECT_EQ(LoadDll::CDN(), "https://other.invalid/x_1/");
  launcher->GetMessage(R"({"channel":"b"})");  // no path: the override stays
  EXPECT_EQ(LoadDll::CDN(), "https://other.invalid/x_1/");
  log.clear();
  // Text that does not parse is echoed and reported as one error. The channel and the CDN from the
  // earlier messages stay in force.
  launcher->GetMessage("not json");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"GetMessage:not json"}));
  EXPECT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_EQ(launcher->lastPathData().channel, "b");
  EXPECT_EQ(LoadDll::CDN(), "https://other.invalid/x_1/");
}

TEST(HotUpdateDataJson, ReadsEveryFieldAndLeavesAbsentOnesEmpty) {
  // The unknown member "extra" is ignored, so a configuration may carry fields that this reader
  // does not know.
  const HotUpdateData d = HotUpdateData::FromJson(R"({
    "version": "2", "mainversion": "3", "mainversionmd5": "m", "hotfixDlls": ["A.dll"], "aotWebDlls": ["W.dll"],
    "aotLocalDlls": ["L.dll"], "isEncode": true, "isCompress": true, "logo": true, "cdn": "c/", "bgPath": "bg.png",
    "hideSlider": 2, "lockLoaderTips": "锁", "hideHealTips": 1, "bundlesversion": "1.0.0", "extra": 5})");
  EXPECT_EQ(d.version, "2");
  EXPECT_EQ(d.mainversion, "3");
  EXPECT_EQ(d.mainversionmd5, "m");
  EXPECT_EQ(d.hotfixDlls, std::vector<std::string>{"A.dll"});
  EXPECT_EQ(d.aotWebDlls, std::vector<std::string>{"W.dll"});
  EXPECT_EQ(d.aotLocalDlls, std::vector<std::string>{"L.dll"});
  EXPECT_TRUE(d.isEncode && d.isCompress && d.logo);
  EXPECT_EQ(d.cdn, "c/");
  EXPECT_EQ(d.bgPath, "bg.png");
  EXPECT_EQ(d.hideSlider, 2);
  EXPECT_EQ(d.lockLoaderTips, "锁");
  EXPECT_EQ(d.hideHealTips, 1);
  EXPECT_EQ(d.bundlesversion, "1.0.0");
  const HotUpdateData empty = HotUpdateData::FromJson("{}");
  EXPECT_TRUE(empty.version.empty() && empty.hotfixDlls.empty() && !empty.logo && empty.hideSlider == 0);
  // Absent fields fall back to empty values, but a root that is not an object, or text where a
  // boolean belongs, is an error and is not converted.
  EXPECT_THROW(HotUpdateData::FromJson("[]"), json::ParseError);
  EXPECT_THROW(HotUpdateData::FromJson(R"({"isCompress":"yes"})"), json::ParseError);
}

}  // namespace
}  // namespace hotshell::testing
