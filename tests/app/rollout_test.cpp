// Safe rollouts of signed releases against the loopback CDN: the last good release is kept on the
// device, and a newer release that fails there (its game root throws, its code image is refused,
// or its process dies twice before it starts) gives way to it with no request for its files.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/report_store.h"
#include "app/sample_game_fixture.h"
#include "app/serve.h"
#include "features/launcher/boot_report.h"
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
  void Publish(const std::string& version, const std::string& breakStart, bool sign = true, bool atLoad = false) {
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
    app::Publisher(o).Publish();
  }

  // The app started again on this device (fresh: cache, settings and store gone), run until the
  // game says `ready` or `until` is logged. True when the game is ready.
  bool Boot(const std::string& ready, bool fresh = false, const std::string& until = "", bool signedApp = true) {
    EngineConfig config = _config;
    if (signedApp) config.releaseKeys = {key.publicHex};
    config.reportUrl = reportUrl;
    config.markReleaseGoodSeconds = markGoodSeconds;
    Restart(config, [&] {
      if (fresh)
        for (const auto& entry : sfs::directory_iterator(data.path())) sfs::remove_all(entry.path());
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
  EXPECT_FALSE(Boot(Ready("1.0.3"), true, "the unsigned one is broken", false));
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

}  // namespace
}  // namespace hotshell::testing
