// Patches between signed releases against the loopback CDN: the sample game (its CDN images
// stored uncompressed, as a game that patches publishes them) booted at release 1.0.1, then
// updated to 1.0.2 published with --patch-from, from the device states a player can be in.
#include <filesystem>
#include <fstream>

#include "app/publisher.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "features/launcher/release_document.h"
#include "services/codec.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/trace.h"
#include "support/engine_fixture.h"
#include "support/test_cdn.h"
#include "support/trace_reader.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

// The trailing slash lets paths be appended as they are, to the CDN's URL and to folders on disk
// alike.
constexpr const char* kFolder = "Kiln_kdemo_android_202612230000_1/";
constexpr const char* kMainCode = "HotUpdate/1.0.2_MainCode.dll.bytes";
// The version is part of the file name, so this path is new in 1.0.2 although the bytes behind it
// equal those of 1.0.1.
constexpr const char* kCore = "HotUpdate/1.0.2_Kiln.Core.dll.bytes";
// Each release's archive under its own version, as publish puts it by default.
constexpr const char* kArchive = "AssetBundles/Android/1.0.2/base.bundle";
constexpr const char* kPreviousArchive = "AssetBundles/Android/1.0.1/base.bundle";

// SetUp publishes both releases once and keeps a snapshot of each. A test then chooses what the
// CDN holds with Serve, may damage it through OnCdn, ServePatch or a fault, and starts the app
// with Boot. The CDN serves the live folder out/cdn, so tests change files there and leave the
// snapshots untouched.
class PatchedRelease : public EngineTest {
 protected:
  void SetUp() override {
    // The project: the sample game with uncompressed images, then its next version with a
    // line more in MainCode and a file more in the base archive.
    sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
    SetMember("isCompress", "false");
    std::ofstream(keyFile) << key.privatePem;
    TestCdn::Options served;
    served.folder = out / "cdn";
    sfs::create_directories(served.folder);
    cdn = std::make_unique<TestCdn>(served);
    // The package comes first, unsigned and as version 1.0.0. The second call writes the signed
    // CDN release under the version in project.json.
    Publish(false, "");
    Publish(true, "");
    previous = Snapshot("cdn-1.0.1");
    SetMember("version", "\"1.0.2\"");
    SetMember("bundlesversion", "\"1.0.2\"");
    SetMember("baseArchiveSubPath", "\"" + std::string(kArchive) + "\"");
    const std::string code = project + "/code/MainCode.lua";
    const Bytes source = fs::ReadAll(code);
    std::string text(source.begin(), source.end());
    // The 25 characters are the whole assignment, from ARCHIVE_VERSION to the closing quote. If
    // the sample no longer holds that text, find gives npos and replace throws, so SetUp fails
    // instead of publishing unchanged code.
    text.replace(text.find("ARCHIVE_VERSION = \"1.0.1\""), 25, "ARCHIVE_VERSION = \"1.0.2\"");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line opens the same file to append.
    std::ofstream(code, std::ios::trunc) << text;
    std::ofstream(project + "/code/MainCode.lua", std::ios::app) << "-- 1.0.2: the kiln cools slower\n";
    std::ofstream(project + "/base/notes.txt") << "1.0.2\n";
    // The patches are made against the live CDN folder, which still holds 1.0.1 at this point and
    // is also the folder being published into.
    Publish(true, out / ("cdn/" + std::string(kFolder)));
    next = Snapshot("cdn-1.0.2");
    // Back to 1.0.1, so that a test's first boot installs the old release. This and the CDN come
    // before the base SetUp because Configure dereferences cdn.
    Serve(previous);
    EngineTest::SetUp();
    trace::Open(traceFile);
  }

  void TearDown() override {
    trace::Close();
    EngineTest::TearDown();
  }

  void Configure(EngineConfig& config) override {
    config.resources = HOTSHELL_SOURCE_RESOURCES;
    config.cdn = cdn->BaseUrl() + kFolder;
    config.packageData = out / "package";
    // Kept so that Boot can restart with the same folders and CDN and vary nothing but the release
    // keys.
    _config = config;
  }

  // Edits the text in place: everything from the quoted name to the next comma, newline or brace
  // is replaced, so `"version": "1.0.1",` becomes `"version": "1.0.2",` with its comma kept. The
  // value is raw JSON, so strings bring their own quotes. The opening quote in the search keeps
  // "version" from matching inside "bundlesversion". The old value must not contain a comma, and a
  // missing member makes replace throw.
  void SetMember(const std::string& name, const std::string& value) {
    const std::string path = project + "/project.json";
    const Bytes bytes = fs::ReadAll(path);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("\"" + name + "\":");
    const size_t end = text.find_first_of(",\n}", at);
    text.replace(at, end - at, "\"" + name + "\": " + value);
    std::ofstream(path, std::ios::trunc) << text;
  }

  // Writes either the CDN folder or the package, never both. An empty version leaves the choice to
  // project.json, and an empty key publishes unsigned.
  void Publish(bool onCdn, const std::string& patchFrom) {
    app::PublishOptions o;
    o.project = project;
    o.out = out.path();
    o.version = onCdn ? "" : "1.0.0";
    o.cdn = onCdn;
    o.package = !onCdn;
    o.signKey = onCdn ? keyFile : "";
    o.app = "Hotshell Team/Kiln Demo";  // resources/app.json's
    o.patchFrom = patchFrom;
    app::Publisher(o).Publish();
  }
  std::string Snapshot(const std::string& name) {
    sfs::copy(out / "cdn", out / name, sfs::copy_options::recursive);
    return out / name;
  }
  void Serve(const std::string& release) {
    // The folder is emptied first, so no file of the other release and no damage from an earlier
    // case stays behind.
    sfs::remove_all(out / "cdn");
    sfs::copy(release, out / "cdn", sfs::copy_options::recursive);
  }
  std::string OnCdn(const std::string& path) const { return out / ("cdn/" + std::string(kFolder) + path); }

  // The release's document, changed by `change`, signed again: a publisher's mistake rather
  // than an attack, since the key signs it.
  void Resign(const std::function<void(ReleaseDocument&)>& change) {
    ReleaseDocument doc = ReleaseDocument::Parse(fs::ReadAll(OnCdn(ReleaseDocument::kPath)));
    change(doc);
    const std::string text = doc.Serialize();
    // The signature covers exactly the string written to the document, so both must come from this
    // one serialization.
    const ByteView view(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::ofstream(OnCdn(ReleaseDocument::kPath), std::ios::trunc) << text;
    std::ofstream(OnCdn(ReleaseDocument::kSignaturePath), std::ios::trunc) << crypto::SignEd25519(key.privatePem, view) << "\n";
  }
  // Serves `bytes` as the signed patch of `file`.
  void ServePatch(const std::string& file, const Bytes& bytes) {
    const std::string path = ReleaseDocument::Parse(fs::ReadAll(OnCdn(ReleaseDocument::kPath))).patches.at(file).at(0).path;
    fs::WriteAtomic(OnCdn(path), bytes);
    // The signed digest and size follow the new bytes. The patch therefore passes the document's
    // check, and what is wrong with it can show only when it is applied or its result is checked.
    Resign([&](ReleaseDocument& doc) { doc.files[path] = {crypto::Sha256Hex(bytes), static_cast<int64_t>(bytes.size())}; });
  }
  std::string PatchOf(const std::string& file) const {
    const ReleaseDocument doc = ReleaseDocument::Parse(fs::ReadAll(OnCdn(ReleaseDocument::kPath)));
    return doc.patches.at(file).at(0).path;
  }

  // The app started on this device's folders with `keys`, run until the game is ready.
  bool Boot(const std::vector<std::string>& releaseKeys) {
    EngineConfig config = _config;
    config.releaseKeys = releaseKeys;
    Restart(config);
    SceneManager::LoadScene("Start_HotFix");
    return engine.RunUntil([&] { return Mentioned("Kiln: game ready"); }, 3000);
  }
  bool Mentioned(const std::string& text) const {
    for (const LogEntry& e : log)
      if (e.condition.find(text) != std::string::npos) return true;
    return false;
  }
  // Makes `to` an exact copy: files it held before are gone. It saves the device's folder once and
  // restores it before each case.
  void CopyFolder(const std::string& from, const std::string& to) {
    sfs::remove_all(to);
    sfs::create_directories(to);
    sfs::copy(from, to, sfs::copy_options::recursive);
  }

  // Members are initialised in the order they are declared, so out must stay above project and
  // traceFile, and keys above keyFile.
  TempDir out{"hotshell-patched"};
  std::string project = out / "project";
  TempDir keys{"hotshell-patched-key"};  // off the output folder, as publish requires
  std::string keyFile = keys / "release-key.pem";
  std::string traceFile = out / "trace.jsonl";
  crypto::KeyPair key = crypto::GenerateEd25519();
  std::unique_ptr<TestCdn> cdn;
  // The snapshot folders of 1.0.1 and 1.0.2, each holding a whole CDN tree.
  std::string previous, next;

 private:
  EngineConfig _config;
};

TEST_F(PatchedRelease, PublishListsPatchesOfWhatChangedOnly) {
  const ReleaseDocument doc = ReleaseDocument::Parse(fs::ReadAll(next + "/" + kFolder + ReleaseDocument::kPath));
  ASSERT_EQ(doc.patches.size(), 2u) << "MainCode and the base archive changed; Kiln.Core did not";
  for (const char* file : {kMainCode, kArchive}) {
    SCOPED_TRACE(file);
    const ReleaseDocument::Patch& patch = doc.patches.at(file).at(0);
    // This compares pointers, not text. It works because the loop variable is a copy of the very
    // pointer kArchive.
    const std::string before = previous + "/" + kFolder + (file == kArchive ? kPreviousArchive : "HotUpdate/1.0.1_MainCode.dll.bytes");
    const Bytes base = fs::ReadAll(before), result = fs::ReadAll(next + "/" + kFolder + file);
    const Bytes bytes = fs::ReadAll(next + "/" + kFolder + patch.path);
    EXPECT_EQ(patch.from, crypto::Sha256Hex(base));
    EXPECT_EQ(doc.Check(patch.path, bytes), "");
    // A patch has to be worth sending: less than half the size of the file it replaces.
    EXPECT_LT(bytes.size() * 2, result.size());
    EXPECT_EQ(codec::ApplyPatch(base, bytes, result.size()), result);
  }
  // No signKey is set here, so asking for patches must throw before the output folder gets a CDN
  // tree.
  app::PublishOptions o;
  o.project = project;
  o.out = out / "unsigned";
  o.patchFrom = previous + "/" + kFolder;
  EXPECT_THROW(app::Publisher(o).Publish(), std::runtime_error) << "patches are for signed releases only";
  EXPECT_FALSE(sfs::exists(out / "unsigned/cdn"));
}

// Each case: the device as 1.0.1 left it (or otherwise), the CDN at 1.0.2 (or damaged), one
// update boot. Which of the two changed files came as a patch and which whole, whether the
// unchanged Kiln.Core was taken from the cache, and the warnings.
TEST_F(PatchedRelease, AnUpdateFetchesPatchesAndFallsBackToWholeFiles) {
  // SetUp left 1.0.1 on the CDN, so this boot installs it. The device folder is then saved as the
  // starting point of the cases below.
  ASSERT_TRUE(Boot({key.publicHex}));
  const std::string device = out / "device-1.0.1";
  CopyFolder(data.path(), device);
  const Bytes cachedMain = fs::ReadAll(data / "MainCode.dll.bytes");
  // The numbers are requests expected during the update boot. A patch that was fetched but could
  // not be used shows as 1 patch and 1 whole file, with one warning.
  struct Case {
    const char* what;
    std::function<void()> setUp;  // after the device and the CDN are in place
    bool keyed;
    int mainPatch, mainWhole, archivePatch, archiveWhole;
    size_t warnings;
    int coreWhole = 0;  // Kiln.Core's bytes did not change, only its versioned path
  } cases[] = {
      {"the device holds both previous versions: patches only", [] {}, true, 1, 0, 1, 0, 0},
      {"a fresh install: whole files, no patch asked for",
       [this] { for (const auto& e : sfs::directory_iterator(data.path())) sfs::remove_all(e.path()); }, true, 0, 1, 0, 1, 0, 1},
      {"a cached copy changed on the device: that file whole",
       [&] {
         Bytes changed = cachedMain;
         // One flipped bit is enough: the cached copy no longer has the digest the patch starts
         // from, so the patch is not even requested and no warning is due.
         changed[changed.size() / 2] ^= 0x01;
         fs::WriteAtomic(data / "MainCode.dll.bytes", changed);
       },
       true, 0, 1, 1, 0, 0},
      {"a patch damaged on the CDN: fetched, refused, the file whole",
       [this] {
         Bytes bytes = fs::ReadAll(OnCdn(PatchOf(kMainCode)));
         // The document is not signed again, so the patch no longer matches its signed digest.
         bytes[bytes.size() / 2] ^= 0x40;
         fs::WriteAtomic(OnCdn(PatchOf(kMainCode)), bytes);
       },
       true, 1, 1, 1, 0, 1},
      {"a signed patch that is no patch", [this] { ServePatch(kArchive, Bytes(4000, 0x61)); }, true, 1, 0, 1, 1, 1},
      {"a signed patch that makes another file",
       [&] {
         Bytes other = fs::ReadAll(OnCdn(kMainCode));
         other[40] ^= 0x01;
         // This patch is well formed and applies to the cached copy, but it yields a file one bit
         // away from the release's. Only a check of the result can catch that.
         ServePatch(kMainCode, codec::MakePatch(cachedMain, other));
       },
       true, 1, 1, 1, 0, 1},
      {"a patch not served", [this] { cdn->SetFault(kFolder + PatchOf(kArchive), Fault::Status(404)); }, true, 1, 0, 1, 1, 1},
      {"no release key: no patch asked for", [] {}, false, 0, 1, 0, 1, 0, 1},
      {"the unchanged image's cached copy changed on the device: it whole",
       [this] {
         Bytes changed = fs::ReadAll(data / "Kiln.Core.dll.bytes");
         // Kiln.Core has no patch in this release, so a cached copy that cannot be reused costs
         // one whole download and no warning.
         changed[changed.size() / 2] ^= 0x01;
         fs::WriteAtomic(data / "Kiln.Core.dll.bytes", changed);
       },
       true, 1, 0, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order matters: CDN, faults and device are reset first, then the case applies its change,
    // which a later reset would undo.
    Serve(next);
    cdn->ClearFaults();
    CopyFolder(device, data.path());
    c.setUp();
    const std::string mainPatch = kFolder + PatchOf(kMainCode), archivePatch = kFolder + PatchOf(kArchive);
    // Code image URLs have two slashes after the base.
    const std::string main = std::string(kFolder) + "/" + kMainCode, archive = std::string(kFolder) + kArchive;
    const std::string core = std::string(kFolder) + "/" + kCore;
    // The CDN counts requests over its whole life, so each case compares differences.
    const size_t before[] = {cdn->RequestCount(mainPatch), cdn->RequestCount(main), cdn->RequestCount(archivePatch),
                             cdn->RequestCount(archive), cdn->RequestCount(core)};
    ASSERT_TRUE(Boot(c.keyed ? std::vector<std::string>{key.publicHex} : std::vector<std::string>{}));
    EXPECT_EQ(cdn->RequestCount(mainPatch) - before[0], static_cast<size_t>(c.mainPatch)) << "MainCode's patch";
    EXPECT_EQ(cdn->RequestCount(main) - before[1], static_cast<size_t>(c.mainWhole)) << "MainCode whole";
    EXPECT_EQ(cdn->RequestCount(archivePatch) - before[2], static_cast<size_t>(c.archivePatch)) << "the archive's patch";
    EXPECT_EQ(cdn->RequestCount(archive) - before[3], static_cast<size_t>(c.archiveWhole)) << "the archive whole";
    EXPECT_EQ(cdn->RequestCount(core) - before[4], static_cast<size_t>(c.coreWhole)) << "Kiln.Core whole";
    size_t warnings = 0;
    // Each matching entry adds 1. The expected counts return to 0 after cases with 1, so this
    // relies on the log holding this boot's lines only.
    for (const LogEntry& e : log) warnings += e.condition.rfind("Patch ", 0) == 0 && e.type == LogType::Warning;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_FALSE(Mentioned("ReleaseCheck refused"));
    // Patched or whole, the device ends with the release's bytes.
    EXPECT_EQ(fs::ReadAll(data / "MainCode.dll.bytes"), fs::ReadAll(OnCdn(kMainCode)));
    EXPECT_EQ(fs::ReadAll(data / "Kiln.Core.dll.bytes"), fs::ReadAll(OnCdn(kCore)));
    // The store names an archive by its SHA-256. The case without a key does not look for such an
    // entry.
    if (c.keyed) {
      const Bytes archiveBytes = fs::ReadAll(OnCdn(kArchive));
      EXPECT_EQ(fs::ReadAll(data / ("store/" + crypto::Sha256Hex(archiveBytes))), archiveBytes);
    }
  }
}

}  // namespace
}  // namespace hotshell::testing
