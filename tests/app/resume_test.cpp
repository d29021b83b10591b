// Resumed downloads of a signed release: the sample game with a large payload in its base
// archive, published signed, booted again and again on one device while the loopback CDN cuts
// the archive mid-body. A cut boot ends as the launcher's failure line says; the next one asks
// only for the rest, and whatever went wrong in between costs a whole download, never a wrong file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/sample_game_fixture.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/trace.h"
#include "support/trace_reader.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

constexpr const char* kArchive = "AssetBundles/Android/1.0.1/base.bundle";

class Resume : public SampleGameTest {
 protected:
  void Configure(EngineConfig& config) override {
    if (withKey) config.releaseKeys = std::vector<std::string>{key.publicHex};
    SampleGameTest::Configure(config);
  }
  void SetUp() override {
    SampleGameTest::SetUp();
    trace::Open(traceFile);
  }
  void TearDown() override {
    trace::Close();
    SampleGameTest::TearDown();
  }

  // The sample game with `payloadBytes` of incompressible bytes in its base archive, published
  // signed over the CDN folder; returns the archive as served.
  Bytes PublishWithPayload(size_t payloadBytes) {
    const std::string project = out / "project";
    sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
    std::string payload(payloadBytes, '\0');
    uint32_t x = 7;
    for (char& c : payload) x = x * 1664525u + 1013904223u, c = static_cast<char>(x >> 24);
    std::ofstream(project + "/base/payload.bin", std::ios::binary) << payload;
    std::ofstream(keys / "key.pem") << key.privatePem;
    app::PublishOptions o = Publishing(true, "");
    o.project = project;
    o.signKey = keys / "key.pem";
    o.force = true;  // the same version with another base archive
    app::Publisher publisher(o);
    publisher.Publish();
    archivePath = publisher.cdnFolder() + kArchive;
    return fs::ReadAll(out / ("cdn/" + archivePath));
  }

  // One start of the app on this device; true when the game is ready, false once the archive
  // download has failed (or nothing happened in time).
  bool BootOnce() {
    Relaunch();
    SceneManager::LoadScene("Start_HotFix");
    auto failed = [this] {
      for (const LogEntry& e : log)
        if (e.condition.starts_with("ERROR/")) return true;
      return false;
    };
    engine.RunUntil([&] { return CountLogged(kGameReady) > 0 || failed(); }, 3000);
    return CountLogged(kGameReady) > 0;
  }

  // The archive's request events so far: what each asked for and got.
  std::vector<nlohmann::json> ArchiveRequests() const {
    std::vector<nlohmann::json> requests;
    for (const auto& e : TraceReader(traceFile).Events("request"))
      if (e.value("url", std::string()).ends_with(kArchive)) requests.push_back(e);
    return requests;
  }
  int64_t ArchiveBytes() const {
    int64_t total = 0;
    for (const auto& e : ArchiveRequests()) total += e.value("bytes", int64_t{0});
    return total;
  }
  std::string PartialOf(const Bytes& archive) const { return data / ("store/partial/" + crypto::Sha256Hex(archive)); }
  bool PartialFolderEmpty() const {
    return !sfs::exists(data / "store/partial") || sfs::is_empty(data / "store/partial");
  }
  void ExpectStored(const Bytes& archive) const {
    const std::string entry = data / ("store/" + crypto::Sha256Hex(archive));
    EXPECT_TRUE(fs::Exists(entry) && fs::ReadAll(entry) == archive) << "the store holds the verified archive";
    EXPECT_TRUE(PartialFolderEmpty()) << "no partial is left once the archive is whole";
  }

  bool withKey = true;
  crypto::KeyPair key = crypto::GenerateEd25519();
  std::string traceFile = out / "trace.jsonl";
  TempDir keys{"hotshell-resume-key"};  // off the output folder, as publish requires
  std::string archivePath;  // the archive's path on the CDN
};

// A 64 MiB archive cut three times: four boots on one data folder pay for it about once.
TEST_F(Resume, AnArchiveCutThreeTimesIsPaidForOnce) {
  const Bytes archive = PublishWithPayload(64u << 20);
  const size_t cut = archive.size() / 4 + 12345;
  cdn->SetFault(archivePath, Fault::ResetAfter(cut));
  for (size_t boot = 1; boot <= 3; ++boot) {
    SCOPED_TRACE("cut boot " + std::to_string(boot));
    EXPECT_FALSE(BootOnce());
    EXPECT_EQ(CountLogged("ERROR/DataProcessingError"), 1u) << "the failure is reported as before";
    EXPECT_EQ(sfs::file_size(PartialOf(archive)), boot * cut) << "the prefix grows by what arrived";
  }
  cdn->ClearFaults();
  ASSERT_TRUE(BootOnce());
  ExpectStored(archive);

  const std::vector<nlohmann::json> requests = ArchiveRequests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].value("range", ""), i == 0 ? "" : "bytes=" + std::to_string(i * cut) + "-");
    EXPECT_EQ(requests[i].value("status", 0), i == 0 ? 200 : 206);
  }
  const int64_t wire = ArchiveBytes();
  EXPECT_EQ(wire, static_cast<int64_t>(archive.size())) << "every byte of the archive crossed the wire once";
  const auto started = TraceReader(traceFile).Events("game_started");
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.back().value("bytes_saved", int64_t{-1}), static_cast<int64_t>(3 * cut));
  std::printf("archive %zu bytes, cut three times at %zu bytes each: %lld archive bytes over the wire in 4 boots\n",
              archive.size(), cut, static_cast<long long>(wire));
}

// What can go wrong between a cut and the next try: each costs a whole download, and the game
// still starts from the right bytes.
TEST_F(Resume, AnythingThatCannotContinueThePrefixDownloadsTheWholeArchive) {
  const Bytes archive = PublishWithPayload(3u << 20);
  const std::string onCdn = out / ("cdn/" + archivePath);
  const size_t cut = 1500000;
  struct Case {
    const char* what;
    Fault cutBy;                        // the first boot's fault
    std::function<void()> between;      // done to the CDN or the device before the second boot
    Fault then;                         // the second boot's fault
    bool rangeSent;                     // the second boot asks for the rest
    int status;                         // and is answered so
    int64_t wire;                       // archive bytes over the wire in both boots
  } cases[] = {
      {"the CDN ignores ranges", Fault::ResetAfter(cut), [] {}, Fault::IgnoreRanges(), true, 200,
       static_cast<int64_t>(cut + archive.size())},
      {"the validator changed", Fault::ResetAfter(cut),
       [&] { sfs::last_write_time(onCdn, sfs::last_write_time(onCdn) + std::chrono::seconds(5)); }, {}, true, 200,
       static_cast<int64_t>(cut + archive.size())},
      {"a damaged partial", Fault::ResetAfter(cut),
       [&] {
         Bytes prefix = fs::ReadAll(PartialOf(archive));
         prefix[prefix.size() / 2] ^= 0x10;
         fs::WriteAtomic(PartialOf(archive), prefix);
       },
       {}, false, 200, static_cast<int64_t>(cut + archive.size())},
      {"a partial shorter than its sidecar says", Fault::ResetAfter(cut),
       [&] { sfs::resize_file(PartialOf(archive), cut / 2); }, {}, false, 200,
       static_cast<int64_t>(cut + archive.size())},
      {"no validator from the CDN", [&] { Fault f = Fault::ResetAfter(cut); f.noValidator = true; return f; }(),
       [] {}, {}, false, 200, static_cast<int64_t>(cut + archive.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : sfs::directory_iterator(data.path())) sfs::remove_all(entry.path());
    const int64_t before = ArchiveBytes();
    cdn->SetFault(archivePath, c.cutBy);
    EXPECT_FALSE(BootOnce());
    EXPECT_EQ(fs::Exists(PartialOf(archive)), !c.cutBy.noValidator) << "a prefix is kept only with a validator";
    c.between();
    cdn->SetFault(archivePath, c.then);
    ASSERT_TRUE(BootOnce());
    const nlohmann::json last = ArchiveRequests().back();
    EXPECT_EQ(!last.value("range", "").empty(), c.rangeSent);
    EXPECT_EQ(last.value("status", 0), c.status);
    EXPECT_EQ(ArchiveBytes() - before, c.wire);
    ExpectStored(archive);
  }
}

class ResumeWithoutKey : public Resume {
 protected:
  void Configure(EngineConfig& config) override {
    withKey = false;
    Resume::Configure(config);
  }
};

// With no release key the archive request is a plain GET: no range, nothing kept.
TEST_F(ResumeWithoutKey, ACutArchiveIsFetchedWholeAgainAndNothingIsKept) {
  const Bytes archive = PublishWithPayload(3u << 20);
  cdn->SetFault(archivePath, Fault::ResetAfter(1500000));
  EXPECT_FALSE(BootOnce());
  EXPECT_FALSE(sfs::exists(data / "store"));
  cdn->ClearFaults();
  ASSERT_TRUE(BootOnce());
  EXPECT_FALSE(sfs::exists(data / "store"));
  for (const SeenRequest& seen : cdn->Requests()) {
    EXPECT_EQ(seen.range, "") << seen.path;
    EXPECT_EQ(seen.ifRange, "") << seen.path;
  }
  EXPECT_EQ(ArchiveBytes(), static_cast<int64_t>(1500000 + archive.size()));
}

}  // namespace
}  // namespace hotshell::testing
