// Safe rollouts of signed releases against the loopback CDN: the last good release is kept on the
// device, and a newer release that fails there (its game root throws, its code image is refused,
// or its process dies twice before it starts) gives way to it with no request for its files.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "app/report_store.h"
#include "app/sample_game_fixture.h"
#include "app/serve.h"
#include "app/rollout_command.h"
#include "features/launcher/boot_report.h"
#include "features/launcher/rollout_document.h"
#include "services/http.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/settings.h"
#include "services/trace.h"
#include "support/trace_reader.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

class Rollout : public SampleGameTest {
 protected:
  void Configure(EngineConfig& config) override {
    SampleGameTest::Configure(config);
    _config = config;
  }

  void SetUp() override {
    SampleGameTest::SetUp();
    trace::Open(traceFile);
    std::ofstream(keyFile) << key.privatePem;
    Publish("1.0.1", "");  // release 1 over the unsigned folder the fixture wrote
  }

  void TearDown() override {
    trace::Close();
    SampleGameTest::TearDown();
  }

  // Publishes a signed release of the sample game at `version`; `breakStart`, when given, is a
  // line put first in the game root's Start (or, with `atLoad`, first in the main code image).
  // With `rollout` 0 to 100, the release is a candidate beside the current one for that share.
  void Publish(const std::string& version, const std::string& breakStart, bool sign = true, bool atLoad = false,
               int rollout = -1) {
    const std::string project = out / ("project-" + std::to_string(++_published));
    sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
    if (!breakStart.empty()) {
      const std::string file = project + "/code/MainCode.lua";
      std::ifstream in(file);
      std::string code((std::istreambuf_iterator<char>(in)), {});
      const std::string start = "function GameRoot:Start()\n";
      if (atLoad) code = breakStart + "\n" + code;
      else code.replace(code.find(start), start.size(), start + "  " + breakStart + "\n");
      std::ofstream(file) << code;
    }
    app::PublishOptions o = Publishing(true, version);
    o.project = project;
    if (sign) o.signKey = keyFile;
    o.rollout = rollout;
    app::Publisher(o).Publish();
  }

  // The app started again on this device (fresh: cache, settings and store gone), run until the
  // game says `ready` or `until` is logged. True when the game is ready.
  bool Boot(const std::string& ready, bool fresh = false, const std::string& until = "", bool signedApp = true) {
    EngineConfig config = _config;
    const std::string folder = deviceData.empty() ? data.path() : deviceData;
    config.writableData = folder;
    if (signedApp) config.releaseKeys = {key.publicHex};
    config.reportUrl = reportUrl;
    config.markReleaseGoodSeconds = markGoodSeconds;
    Restart(config, [&] {
      if (fresh)
        for (const auto& entry : sfs::directory_iterator(folder)) sfs::remove_all(entry.path());
      if (!installId.empty()) std::ofstream(folder + "/install-id") << installId << "\n";
    });
    SceneManager::LoadScene("Start_HotFix");
    auto isReady = [&] { return Mentioned(ready); };
    engine.RunUntil([&] { return isReady() || (!until.empty() && Mentioned(until)); }, 3000);
    return isReady();
  }

  size_t Mentions(const std::string& text) const {
    size_t n = 0;
    for (const LogEntry& e : log) n += e.condition.find(text) != std::string::npos;
    return n;
  }
  bool Mentioned(const std::string& text) const { return Mentions(text) > 0; }

  size_t RequestsOf(const std::string& version) const {
    size_t n = 0;
    for (const std::string& path : cdn->RequestedPaths()) n += path.find("/HotUpdate/" + version + "_") != std::string::npos;
    return n;
  }

  static std::string Ready(const std::string& version) { return "Kiln: game ready (version " + version; }

  std::vector<BootReport> DeviceReports() const {
    std::vector<BootReport> out;
    if (!fs::Exists(data / "reports.jsonl")) return out;
    std::ifstream in(data / "reports.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(BootReport::FromJson(line));
    return out;
  }

  std::string reportUrl;
  std::string installId;   // the device's, when the test chooses it
  std::string deviceData;  // another device's data folder; empty: the fixture's
  double markGoodSeconds = 0;
  crypto::KeyPair key = crypto::GenerateEd25519();
  TempDir keys{"hotshell-signers"};  // off the output folder, as publish requires
  std::string keyFile = keys / "release-key.pem";
  std::string traceFile = out / "trace.jsonl";

 private:
  EngineConfig _config;
  int _published = 0;
};

TEST_F(Rollout, AReleaseWhoseGameRootThrowsGivesWayToTheLastGoodOne) {
  ASSERT_TRUE(Boot(Ready("1.0.1"), true));
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "1");
  EXPECT_TRUE(fs::Exists(data / "store/good/GameConf/release.json"));

  Publish("1.0.2", "error(\"the candidate is broken\")");  // release 2
  ASSERT_TRUE(Boot(Ready("1.0.1"))) << "the same run falls back and the kept release runs";
  EXPECT_EQ(Mentions("Release 2 failed on this device: the game root threw: "), 1u);
  EXPECT_TRUE(Mentioned("the candidate is broken; running release 1"));
  EXPECT_EQ(TraceReader(traceFile).Events("release_failed").size(), 1u);
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "1");
  EXPECT_EQ(Settings::Main().GetString("releasefailed"), "2");
  ASSERT_EQ(DeviceReports().size(), 2u);
  const BootReport fellBack = DeviceReports().back();
  EXPECT_EQ(fellBack.release, 1);
  EXPECT_TRUE(fellBack.started);
  EXPECT_EQ(fellBack.failed, 2);
  EXPECT_EQ(fellBack.failedStage, 8);
  EXPECT_NE(fellBack.error.find("the candidate is broken"), std::string::npos);

  // The next start does not try release 2 again: none of its images is asked for.
  const size_t candidateRequests = RequestsOf("1.0.2"), goodRequests = RequestsOf("1.0.1");
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_EQ(RequestsOf("1.0.2"), candidateRequests);
  EXPECT_EQ(RequestsOf("1.0.1"), goodRequests) << "the kept release comes from the device";
  EXPECT_TRUE(Mentioned("Release 2 failed on this device: it failed here before; running release 1"));

  Publish("1.0.3", "");  // release 3 is tried as usual and becomes good
  ASSERT_TRUE(Boot(Ready("1.0.3")));
  EXPECT_FALSE(Mentioned("failed on this device"));
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "3");
}

TEST_F(Rollout, AReleaseWhoseCodeImageIsRefusedGivesWayToTheLastGoodOne) {
  ASSERT_TRUE(Boot(Ready("1.0.1"), true));
  Publish("1.0.2", "error(\"refused at load\")", true, true);
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_EQ(Mentions("Release 2 failed on this device: the code image MainCode.dll.bytes was refused; running release 1"), 1u);
  ASSERT_FALSE(DeviceReports().empty());
  EXPECT_EQ(DeviceReports().back().failedStage, 7);
}

// A game that opts in makes its release good itself, in time, or the release fails.
TEST_F(Rollout, AGameThatOptedInMustMarkItsReleaseGoodInTime) {
  ASSERT_TRUE(Boot(Ready("1.0.1"), true));
  markGoodSeconds = 0.3;
  Publish("1.0.2", "");  // never says so
  Boot(Ready("1.0.2"));
  ASSERT_TRUE(engine.RunUntil([&] { return Mentioned(Ready("1.0.1")); }, 3000));
  EXPECT_TRUE(Mentioned("Release 2 failed on this device: the game did not call MarkReleaseGood within 0.3 s; running release 1"));
  Publish("1.0.3", "LoadDll.Instance():MarkReleaseGood()");
  ASSERT_TRUE(Boot(Ready("1.0.3")));
  ASSERT_TRUE(engine.RunUntil([&] { return Settings::Main().GetString("releasegood") == "3"; }, 3000));
  EXPECT_FALSE(Mentioned("failed on this device"));
}

// A process that ends between loading a release's code and the release becoming good, twice in a
// row: the third start runs the last good release.
TEST_F(Rollout, ACrashLoopFallsBackAtTheThirdStart) {
  ASSERT_TRUE(Boot(Ready("1.0.1"), true));
  Publish("1.0.2", "");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    // Killed once the first code image is on its way.
    EXPECT_FALSE(Boot(Ready("1.0.2"), false, "Start LoadAssemblyCSharp"));
    EXPECT_FALSE(Mentioned("failed on this device"));
  }
  const size_t candidateRequests = RequestsOf("1.0.2");
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_TRUE(Mentioned("Release 2 failed on this device: the process ended twice before it started; running release 1"));
  EXPECT_EQ(RequestsOf("1.0.2"), candidateRequests);
}

// A first release that fails has nothing to fall back to, and without a key none of this runs.
TEST_F(Rollout, WithoutAGoodReleaseOrAKeyNothingFallsBack) {
  Publish("1.0.2", "error(\"the candidate is broken\")");
  EXPECT_FALSE(Boot(Ready("1.0.2"), true, "the candidate is broken"));
  EXPECT_TRUE(Mentioned("Release 2 failed on this device: the game root threw"));
  EXPECT_TRUE(Mentioned("no release to fall back to"));
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "");

  Publish("1.0.3", "error(\"the unsigned one is broken\")", false);
  const size_t requestsBefore = cdn->RequestedPaths().size();
  EXPECT_FALSE(Boot(Ready("1.0.3"), true, "the unsigned one is broken", false));
  const std::vector<std::string> requested = cdn->RequestedPaths();
  for (size_t i = requestsBefore; i < requested.size(); ++i)
    EXPECT_EQ(requested[i].find("rollout.json"), std::string::npos) << "an unsigned boot reads no rollout";
  engine.RunUntil([] { return false; }, 5);
  EXPECT_FALSE(Mentioned("failed on this device"));
  EXPECT_FALSE(sfs::exists(data / "store"));
  EXPECT_FALSE(sfs::exists(data / "reports.jsonl"));
  EXPECT_EQ(Settings::Main().GetString("releasefailed"), "");
}

// Boot reports: the device keeps the last 100 and sends one to the report server, which stores
// what is a report and refuses what is not; `hotshell report` counts it, and its page shows the
// same numbers in a browser.
TEST_F(Rollout, BootReportsReachTheServerAndTheReport) {
  TempDir served{"hotshell-reports"};
  const std::string file = served / "reports.sqlite3";
  auto store = std::make_unique<app::ReportStore>(file);
  app::StaticServer server(served.path(), 0);
  server.AcceptReports(store.get());
  server.Start();
  reportUrl = server.BaseUrl() + "reports";
  auto posted = [&] {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.method == "POST" && r.status == 204;
    return n;
  };
  ASSERT_TRUE(Boot(Ready("1.0.1"), true));
  ASSERT_TRUE(engine.RunUntil([&] { return posted() == 1; }, 300));
  ASSERT_EQ(DeviceReports().size(), 1u);
  EXPECT_EQ(DeviceReports()[0].release, 1);
  EXPECT_TRUE(DeviceReports()[0].started);
  EXPECT_GT(DeviceReports()[0].fetched, 0);
  // A second boot within the minute is recorded on the device but not sent.
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  engine.RunUntil([] { return false; }, 10);
  EXPECT_EQ(DeviceReports().size(), 2u);
  EXPECT_EQ(posted(), 1u);

  // What reaches the server that is no report.
  struct Case {
    const char* what;
    std::string body;
    long status;
  } cases[] = {
      {"a 1 MiB body", std::string(1u << 20, ' '), 413},
      {"not JSON", "{\"install\": ", 400},
      {"an unknown member", R"({"install": "a", "admin": true})", 400},
      {"a member of the wrong kind", R"({"install": "a", "release": "7"})", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = http::Client::Main().Post(reportUrl, c.body, "application/json", 5000);
    engine.RunUntil([&] { return request->IsDone(); }, 300);
    EXPECT_EQ(request->status(), c.status);
  }
  server.Stop();
  store.reset();

  const auto rows = app::ReportStore(file).Releases();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].release, 1);
  EXPECT_EQ(rows[0].boots, 1);
  EXPECT_EQ(rows[0].started, 1);
  EXPECT_EQ(rows[0].devices, 1);

  const std::string page = served / "report.html", table = served / "table.txt";
  ASSERT_EQ(std::system((std::string(HOTSHELL_BINARY) + " report '" + file + "' --html '" + page + "' > '" + table + "'").c_str()), 0);
  const Bytes printed = fs::ReadAll(table);
  const std::string text(printed.begin(), printed.end());
  EXPECT_NE(text.find("release  devices  boots  started"), std::string::npos) << text;
  const std::string row = "       1        1      1        1";  // release, devices, boots, started
  EXPECT_NE(text.find(row), std::string::npos) << text;

  // The page in a real browser: its DOM holds the table's numbers, and it draws.
  if (std::system("command -v chromium > /dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not on PATH";
  const std::string profile = served / "profile", dom = served / "dom.html", shot = served / "report.png";
  const std::string flags = std::string("--headless --disable-gpu --disable-quic --no-first-run ") +
                            "--disable-background-networking --disable-component-update --disable-sync " +
                            (geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir='" + profile + "' ";
  ASSERT_EQ(std::system(("chromium " + flags + "--dump-dom 'file://" + page + "' > '" + dom + "' 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("chromium " + flags + "--window-size=800,600 --screenshot='" + shot + "' 'file://" + page +
                         "' > /dev/null 2>&1").c_str()), 0);
  const Bytes domBytes = fs::ReadAll(dom);
  const std::string domText(domBytes.begin(), domBytes.end());
  EXPECT_NE(domText.find("<tr><td>1</td><td>1</td><td>1</td><td>1</td><td>0</td><td>0</td>"), std::string::npos) << domText;
  EXPECT_NE(domText.find("<svg"), std::string::npos);
  EXPECT_GT(fs::ReadAll(shot).size(), 1000u);
  if (const char* keep = std::getenv("HOTSHELL_KEEP_REPORT_PAGE")) sfs::copy_file(shot, keep, sfs::copy_options::overwrite_existing);
}

// Staged rollouts: a candidate published beside the current release, taken by the devices whose
// install id hashes into the rollout's share.
class StagedRollout : public Rollout {
 protected:
  std::string Folder() const { return out / "cdn/" + cdnUrl.substr(cdn->BaseUrl().size()); }

  // The rollout document as the CDN serves it now, through the check the boot makes.
  RolloutDocument Served() const {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return RolloutDocument::Verify(fs::ReadAll(Folder() + RolloutDocument::kPath),
                                   fs::ReadAll(Folder() + RolloutDocument::kSignaturePath), {key.publicHex}, kAppId,
                                   cdnUrl, now.count(), [](const std::string&) { return int64_t{0}; });
  }

  void Change(int percent, bool halt = false, bool complete = false) {
    app::RolloutOptions o;
    o.out = out.path();
    o.signKey = keyFile;
    o.percent = percent;
    o.halt = halt;
    o.complete = complete;
    app::ChangeRollout(o);
  }

  static std::string RandomId(std::mt19937_64& random) {
    std::string id;
    for (int i = 0; i < 32; ++i) id += "0123456789abcdef"[random() & 15];
    return id;
  }

  // An install id the served rollout gives (or does not give) the candidate; before there is one,
  // the rollout of candidate `candidate` at `percent` the next publish will write.
  std::string IdThat(bool takes, int percent = -1, int64_t candidate = 0) {
    RolloutDocument rollout;
    if (percent < 0) {
      rollout = Served();
    } else {
      rollout.app = kAppId;
      rollout.folder = Folder().substr((out / "cdn/").size());
      rollout.candidate = candidate;
      rollout.percent = percent;
    }
    for (;;)
      if (std::string id = RandomId(_random); rollout.Takes(id) == takes) return id;
  }

 private:
  std::mt19937_64 _random{29};
};

TEST_F(StagedRollout, AThousandInstallsTakeTheirShareAndKeepTheirAnswer) {
  Publish("1.0.2", "", true, false, 10);
  std::mt19937_64 random(1000);
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.push_back(RandomId(random));
  const RolloutDocument tenPercent = Served();
  std::vector<bool> took;
  for (const std::string& id : ids) took.push_back(tenPercent.Takes(id));
  EXPECT_NEAR(std::count(took.begin(), took.end(), true), 100, 20);
  const RolloutDocument readAgain = Served();  // as the next boot reads it
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(readAgain.Takes(ids[i]), took[i]) << ids[i];

  Change(50);  // widened: every device that had the candidate keeps it
  const RolloutDocument half = Served();
  size_t taking = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    taking += half.Takes(ids[i]);
    if (took[i]) {
      ASSERT_TRUE(half.Takes(ids[i])) << ids[i];
    }
  }
  EXPECT_NEAR(taking, 500, 60);

  Change(-1, true);  // halted: nobody
  const RolloutDocument halted = Served();
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [&](const std::string& id) { return halted.Takes(id); }), 0);

  // The next candidate's share is drawn anew, not given to the same devices.
  Publish("1.0.3", "", true, false, 10);
  const RolloutDocument next = Served();
  EXPECT_EQ(next.candidate, 3);
  size_t nextTaking = 0, both = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    nextTaking += next.Takes(ids[i]);
    both += next.Takes(ids[i]) && took[i];
  }
  EXPECT_NEAR(nextTaking, 100, 20);
  EXPECT_LT(both, 30u) << "about 10 when independent, 100 when the same";
}

TEST_F(StagedRollout, DevicesInTheShareBootTheCandidateAndAHaltMovesThemBack) {
  Publish("1.0.2", "", true, false, 50);  // release 2, beside release 1
  installId = IdThat(false);
  ASSERT_TRUE(Boot(Ready("1.0.1"), true)) << "outside the share: the current release";
  EXPECT_EQ(RequestsOf("1.0.2"), 0u);

  installId = IdThat(true);
  ASSERT_TRUE(Boot(Ready("1.0.2"), true)) << "inside: the candidate";
  ASSERT_TRUE(Boot(Ready("1.0.2"))) << "and again at the next start";
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "2");

  Change(-1, true);
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_EQ(Mentions("Release 2 failed on this device: its rollout was halted; running release 1"), 1u);
  EXPECT_EQ(TraceReader(traceFile).Events("release_failed").size(), 1u);
  ASSERT_FALSE(DeviceReports().empty());
  EXPECT_EQ(DeviceReports().back().release, 1);
  EXPECT_EQ(DeviceReports().back().failed, 2);
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_FALSE(Mentioned("failed on this device")) << "said once: release 1 is the good one now";
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "1");
  EXPECT_THROW(Change(20), std::runtime_error) << "a halted rollout stays halted";
}

// A candidate that failed on a device is not taken there again, and its failure does not count
// against the current release below it, even where that one never ran.
TEST_F(StagedRollout, ACandidateThatFailedHereIsNotTakenAgain) {
  installId = IdThat(true, 50, 2);
  ASSERT_TRUE(Boot(Ready("1.0.1"), true));  // before the rollout
  Publish("1.0.2", "error(\"the candidate is broken\")", true, false, 50);
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_EQ(Mentions("Release 2 failed on this device: the game root threw"), 1u);
  const size_t candidateRequests = RequestsOf("1.0.2");
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_EQ(RequestsOf("1.0.2"), candidateRequests);
  EXPECT_FALSE(Mentioned("failed on this device"));

  // A fresh device whose first boot took the candidate: nothing to fall back to then, and the
  // current release the next time.
  installId = IdThat(true);
  EXPECT_FALSE(Boot(Ready("1.0.1"), true, "no release to fall back to"));
  ASSERT_TRUE(Boot(Ready("1.0.1")));
  EXPECT_FALSE(Mentioned("failed on this device"));
  EXPECT_EQ(Settings::Main().GetString("releasegood"), "1");
}

TEST_F(StagedRollout, ACompletedCandidateIsTheReleaseOfEveryDevice) {
  Publish("1.0.2", "", true, false, 50);
  const std::string onCandidate = installId = IdThat(true);
  ASSERT_TRUE(Boot(Ready("1.0.2"), true));
  Change(-1, false, true);
  ASSERT_TRUE(Boot(Ready("1.0.2"))) << "the device on the candidate stays on it";
  EXPECT_FALSE(Mentioned("failed on this device"));

  TempDir other{"hotshell-device"};
  deviceData = other.path();
  installId = IdThat(false);
  sfs::remove_all(Folder() + RolloutDocument::kCandidateFolder);  // the completed release stands on its own
  ASSERT_TRUE(Boot(Ready("1.0.2"), true)) << "and one outside the share has it too, logo and all";
  EXPECT_FALSE(Mentioned("ReleaseCheck refused"));

  // The first device kept release 2 as it came from the candidate folder: a failing release 3
  // falls back to that copy.
  deviceData.clear();
  installId = onCandidate;
  Publish("1.0.3", "error(\"the next one is broken\")");
  ASSERT_TRUE(Boot(Ready("1.0.2")));
  EXPECT_TRUE(Mentioned("the next one is broken; running release 2"));
  Publish("1.0.4", "", true, false, 10);
  EXPECT_EQ(Served().candidate, 4) << "the next candidate passes every release before it";
}

// A rollout document is read as strictly as a release document: what fails the check stops the
// boot like a tampered release (one line naming it, a restart), and an older one is a replay.
TEST_F(StagedRollout, ARolloutDocumentThatFailsItsCheckIsRefused) {
  Publish("1.0.2", "", true, false, 50);
  const std::string document = Folder() + RolloutDocument::kPath, signature = Folder() + RolloutDocument::kSignaturePath;
  const Bytes first = fs::ReadAll(document), firstSignature = fs::ReadAll(signature);
  installId = IdThat(true);
  ASSERT_TRUE(Boot(Ready("1.0.2"), true));
  Change(60);
  ASSERT_TRUE(Boot(Ready("1.0.2")));  // sequence 2 accepted
  const Bytes second = fs::ReadAll(document), secondSignature = fs::ReadAll(signature);
  const crypto::KeyPair other = crypto::GenerateEd25519();
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* reason;
  } cases[] = {
      {"one byte changed", [&] {
         Bytes changed = second;
         changed[changed.size() / 2] ^= 0x01;
         fs::WriteAtomic(document, changed);
       }, "the signature is not by a release key of this app"},
      {"no signature", [&] { fs::Delete(signature); }, "GameConf/rollout.json.sig: not served"},
      {"signed by another key", [&] {
         const std::string hex = crypto::SignEd25519(other.privatePem, second) + "\n";
         fs::WriteAtomic(signature, Bytes(hex.begin(), hex.end()));
       }, "the signature is not by a release key of this app"},
      {"the older document", [&] {
         fs::WriteAtomic(document, first);
         fs::WriteAtomic(signature, firstSignature);
       }, "rollout sequence 1 is older than 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::WriteAtomic(document, second);
    fs::WriteAtomic(signature, secondSignature);
    c.serve();
    EXPECT_FALSE(Boot(Ready("1.0."), false, "ReleaseCheck refused"));
    EXPECT_TRUE(Mentioned(std::string("ReleaseCheck refused ") + (std::string(c.reason).starts_with("GameConf") ? "" : "GameConf/rollout.json: ") + c.reason));
  }
  fs::WriteAtomic(document, second);
  fs::WriteAtomic(signature, secondSignature);
  ASSERT_TRUE(Boot(Ready("1.0.2")));
}

TEST_F(StagedRollout, PublishRefusesARolloutItCannotSign) {
  const auto refusal = [](const std::function<void()>& publish) {
    try {
      publish();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("published");
  };
  app::PublishOptions unsignedCandidate = Publishing(true, "1.0.2");
  unsignedCandidate.rollout = 10;
  EXPECT_NE(refusal([&] { app::Publisher(unsignedCandidate).Publish(); }).find("--rollout needs --sign-key"), std::string::npos);
  Publish("1.0.2", "", true, false, 10);
  EXPECT_NE(refusal([&] { Publish("1.0.3", "", true, false, 20); }).find("release 2 is being rolled out to 10 % of devices"),
            std::string::npos);
  EXPECT_NE(refusal([&] { Publish("1.0.3", ""); }).find("end that rollout first"), std::string::npos);
}

}  // namespace
}  // namespace hotshell::testing
