// [SECTION] Temporary folder
// [SECTION] Publishing and serving
// [SECTION] Boots
// [SECTION] Watching the project
#include "app/demo.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/project_check.h"
#include "app/project_file.h"
#include "app/project_watcher.h"
#include "app/publisher.h"
#include "app/report_store.h"
#include "app/release_signer.h"
#include "app/rollout_command.h"
#include "app/serve.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"
#include "services/crypto.h"
#include "services/fs.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Say(const std::string& line) {
  std::printf("hotshell demo: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// [SECTION] Temporary folder

class TemporaryFolder {
 public:
  explicit TemporaryFolder(bool keep) : _keep(keep) {
    std::string pattern = (sfs::temp_directory_path() / "hotshell-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder in " + pattern);
    _path = pattern;
  }
  ~TemporaryFolder() {
    if (_keep) {
      Say("kept " + _path);
      return;
    }
    std::error_code ec;
    sfs::remove_all(_path, ec);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  std::string operator/(const std::string& name) const { return (sfs::path(_path) / name).string(); }
  const std::string& path() const { return _path; }

 private:
  std::string _path;
  bool _keep;
};

// [SECTION] Publishing and serving

size_t TotalBytes(const std::vector<PublishedFile>& files) {
  size_t total = 0;
  for (const PublishedFile& f : files) total += f.bytes;
  return total;
}

bool IsImageRequest(const std::string& path) {
  return path.find("/HotUpdate/") != std::string::npos && path.ends_with(".bytes");
}

// [SECTION] Boots

struct BootFigures {
  bool started = false;
  std::string startError;  // the game root's first error in Awake or Start
  bool windowed = false;
  double seconds = 0;  // from the boot's start to the game root's instantiation
  size_t requests = 0, imageRequests = 0;
  size_t bytes = 0;        // bodies the CDN sent
  int64_t bytesSaved = 0;  // taken from the content store instead (signed releases)
};

BootFigures Boot(const RunOptions& run, const DemoOptions& o, const StaticServer& server, int* rc) {
  BootFigures figures;
  const size_t before = server.Requests().size();
  const auto begin = Clock::now();
  Clock::time_point startedAt;
  RunControl control;
  control.headlessDone = [&] {
    const auto now = Clock::now();
    if (!figures.started) {
      LoadDll* launcher = LoadDll::Instance();
      if (launcher && !launcher->gameStartError().empty()) {
        figures.startError = launcher->gameStartError();
        return true;
      }
      if (launcher && launcher->gameRunning()) {
        figures.started = true;
        startedAt = now;
        figures.seconds = std::chrono::duration<double>(now - begin).count();
        figures.bytesSaved = launcher->bytesSaved();
      }
    }
    if (figures.started) return std::chrono::duration<double>(now - startedAt).count() >= o.linger;
    return std::chrono::duration<double>(now - begin).count() >= o.timeout;
  };
  *rc = Run(run, control);
  figures.windowed = control.windowed;
  const std::vector<StaticServer::Served> served = server.Requests();
  for (size_t i = before; i < served.size(); ++i) {
    ++figures.requests;
    figures.bytes += served[i].bytes;
    if (IsImageRequest(served[i].path)) ++figures.imageRequests;
  }
  return figures;
}

std::string Describe(const BootFigures& f) {
  return "the game root started " + Seconds(f.seconds) + " after the boot began; " + std::to_string(f.requests) +
         " requests to the CDN, " + std::to_string(f.imageRequests) + " of them for images; " + std::to_string(f.bytes) +
         " bytes transferred, " + std::to_string(f.bytesSaved) + " bytes saved by the store";
}


// A fresh install booted while the CDN serves one changed byte in the main code image: the
// launcher must refuse it. True when it did (and the game did not start).
bool BootTampered(RunOptions run, const DemoOptions& o, const std::string& image, const std::string& data) {
  const Bytes original = fs::ReadAll(image);
  Bytes tampered = original;
  tampered[tampered.size() / 2] ^= 0x01;
  fs::WriteAtomic(image, tampered);
  Say("changed one byte of " + image + " on the CDN; booting a fresh install");
  std::error_code ec;
  sfs::remove_all(data, ec);
  std::string refusal;
  bool subscribed = false, started = false;
  const auto begin = Clock::now();
  RunControl control;
  control.headlessDone = [&] {
    if (!subscribed) {  // the run's engine is up now
      subscribed = true;
      Debug::Subscribe([&](const std::string& line, const std::string&, LogType type) {
        if (type == LogType::Error && refusal.empty() && line.rfind("ReleaseCheck refused", 0) == 0) refusal = line;
      });
    }
    LoadDll* launcher = LoadDll::Instance();
    started = started || (launcher && launcher->gameStarted());
    return !refusal.empty() || started || std::chrono::duration<double>(Clock::now() - begin).count() >= o.timeout;
  };
  run.logJsonl.clear();
  run.trace.clear();
  const int rc = Run(run, control);
  fs::WriteAtomic(image, original);
  if (rc != 0 || started || refusal.empty()) return false;
  Say("refused as it should be: " + refusal);
  return true;
}

// One simulated device of a rollout: its own data folder, booted until its game runs (a few
// frames more for its report to go out). What it ran, and the fallback line if it fell back.
struct DeviceBoot {
  bool running = false;
  int64_t release = 0;
  std::string fallback;
};

DeviceBoot BootDevice(RunOptions run, const DemoOptions& o) {
  DeviceBoot device;
  bool subscribed = false;
  int lingering = 0;
  const auto begin = Clock::now();
  RunControl control;
  control.headlessDone = [&] {
    if (!subscribed) {  // the run's engine is up now
      subscribed = true;
      Debug::Subscribe([&](const std::string& line, const std::string&, LogType) {
        if (device.fallback.empty() && line.find("failed on this device") != std::string::npos) device.fallback = line;
      });
    }
    LoadDll* launcher = LoadDll::Instance();
    if (launcher && launcher->gameRunning() && launcher->release()) {
      device.running = true;
      device.release = launcher->release()->release;
    }
    if (device.running) ++lingering;
    return lingering > 30 || std::chrono::duration<double>(Clock::now() - begin).count() >= o.timeout;
  };
  run.logJsonl.clear();
  run.trace.clear();
  if (Run(run, control) != 0) device.running = false;
  hotload::Runtime::Main().Reset();
  return device;
}

// A staged rollout of a bad release: `o.devices` devices (each a data folder of its own) run the
// good release, then a candidate whose game root throws in Start is published for 50 % of them.
// The devices whose install id falls in the share take it, fail and fall back to the release that
// worked, in the same run; the others never see it. Their boot reports reach the server. True
// when every device runs the good release in the end and at least one fell back.
bool RollOutBadCandidate(RunOptions run, const DemoOptions& o, PublishOptions cdn, const std::string& version,
                         const std::string& temp, const std::string& reportUrl) {
  std::vector<RunOptions> devices;
  for (int i = 1; i <= o.devices; ++i) {
    RunOptions device = run;
    device.engine.writableData = temp + "/devices/" + std::to_string(i);
    // Install ids of the demo's own, so every run shows the same devices in the share.
    const std::string seed = "hotshell demo device " + std::to_string(i);
    const std::string id = crypto::Sha256Hex(ByteView(reinterpret_cast<const uint8_t*>(seed.data()), seed.size())).substr(0, 32) + "\n";
    fs::CreateFolders(device.engine.writableData);
    fs::WriteAtomic(device.engine.writableData + "/install-id", Bytes(id.begin(), id.end()));
    devices.push_back(device);
  }
  Say("booting " + std::to_string(o.devices) + " devices, each with a data folder of its own, on the release that works");
  for (size_t i = 0; i < devices.size(); ++i)
    if (!BootDevice(devices[i], o).running) {
      Say("device " + std::to_string(i + 1) + " did not start the game");
      return false;
    }
  const std::string project = temp + "/bad-candidate";
  sfs::copy(cdn.project, project, sfs::copy_options::recursive);
  const std::string code = project + "/code/MainCode.lua";
  const Bytes bytes = fs::ReadAll(code);
  std::string text(bytes.begin(), bytes.end());
  const std::string start = "function GameRoot:Start()\n";
  const size_t at = text.find(start);
  if (at == std::string::npos) throw std::runtime_error(code + " has no GameRoot:Start to break");
  text.insert(at + start.size(), "  error(\"the bad candidate breaks here\")\n");
  fs::WriteAtomic(code, Bytes(text.begin(), text.end()));
  cdn.project = project;
  cdn.version = NextPatch(version);
  cdn.rollout = 50;
  Publisher(cdn).Publish();
  Say("published version " + cdn.version + " as a candidate for 50 % of devices (publish --rollout 50): its game root "
      "throws in Start");
  int fellBack = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].engine.reportUrl = reportUrl;
    const DeviceBoot device = BootDevice(devices[i], o);
    const std::string name = "device " + std::to_string(i + 1) + ": ";
    if (!device.running) {
      Say(name + "the game did not start");
      return false;
    }
    fellBack += !device.fallback.empty();
    Say(name + (device.fallback.empty() ? "not in the share, ran release " + std::to_string(device.release)
                                        : "took the candidate and fell back: " + device.fallback));
  }
  Say(std::to_string(fellBack) + " of " + std::to_string(o.devices) + " devices took the candidate and fell back; " +
      std::to_string(o.devices - fellBack) + " stayed on the current release");
  return fellBack > 0;
}

// The key a signed demo signs with, written to signKey; returns its public half, which the app
// is told as app.json's releaseKey would. The project's own releaseKey takes the private key of
// --sign-key (which must be its other half); without either, a key is made for this demo only.
std::string DemoSigningKey(const DemoOptions& o, const ProjectIdentity& identity, const std::string& project,
                           const TemporaryFolder& temp, std::string& signKey) {
  if (o.signKey.empty() && identity.releaseKey.empty()) {
    const crypto::KeyPair key = crypto::GenerateEd25519();
    signKey = temp / "release-key.pem";
    fs::WriteAtomic(signKey, Bytes(key.privatePem.begin(), key.privatePem.end()));
    Say("made a release key for the demo; the app's releaseKey is " + key.publicHex);
    return key.publicHex;
  }
  if (o.signKey.empty())
    throw std::runtime_error(project + "/project.json names a releaseKey: give its private key with --sign-key "
                             "FILE (hotshell keygen's release-key.pem)");
  const Bytes pem = fs::ReadAll(o.signKey);
  const std::string publicHex = crypto::PublicKeyOf(std::string(pem.begin(), pem.end()));
  if (!identity.releaseKey.empty() && publicHex != identity.releaseKey)
    throw std::runtime_error("--sign-key " + o.signKey + " is not the private key of project.json's releaseKey " +
                             identity.releaseKey + " (its public key is " + publicHex + ")");
  signKey = o.signKey;
  Say("signing with " + o.signKey + "; the app's releaseKey is " + publicHex +
      (identity.releaseKey.empty() ? "" : ", project.json's"));
  return publicHex;
}

// [SECTION] Watching the project

// A headless watch ends on Ctrl-C or SIGTERM through the run's end, so the temporary folder goes.
std::atomic<bool> g_stopRequested{false};
void OnStopSignal(int) { g_stopRequested = true; }

}  // namespace

std::string DefaultSampleGame() {
  std::error_code ec;
  const sfs::path exe = sfs::canonical("/proc/self/exe", ec);
  if (!ec) {
    const sfs::path beside = exe.parent_path() / "examples" / "sample_game";
    if (sfs::exists(beside / "project.json")) return beside.string();
  }
  return HOTSHELL_SAMPLE_GAME;
}

int Demo(const DemoOptions& o) {
  try {
    const std::string project = o.project.empty() ? DefaultSampleGame() : o.project;
    const std::string appVersion = AppVersionOf(o.run.engine);
    // The app the project names (its product, company and release key), in place of app.json's.
    const ProjectIdentity identity = ProjectIdentity::Read(project);
    EngineConfig shell = o.run.engine;
    shell.productName = identity.productName;
    shell.companyName = identity.companyName;
    // What publish refuses, demo does not boot; the check's code goes before the boot loads its own.
    RefuseFindings(ProjectCheck(project, appVersion).Run(), false, "demo");
    hotload::Runtime::Main().Reset();
    TemporaryFolder temp(o.keep);
    const std::string out = temp / "publish";

    // The app's package: what a player installs, built for the app version.
    PublishOptions package;
    package.project = project;
    package.out = out;
    package.version = appVersion;
    package.cdn = false;
    const auto packaged = Publisher(package).Publish();
    Say("published " + project + " for app version " + appVersion + " into the package: " +
        std::to_string(packaged.size()) + " files, " + std::to_string(TotalBytes(packaged)) + " bytes");

    // The CDN: the project's own (newer) version, served on loopback. The server binds first so
    // the configuration can name its URL as the logo's base.
    const std::string cdnRoot = out + "/cdn";
    sfs::create_directories(cdnRoot);
    StaticServer server(cdnRoot, 0);
    PublishOptions cdn;
    cdn.project = project;
    cdn.out = out;
    cdn.baseUrl = server.BaseUrl();
    cdn.package = false;
    std::string releaseKey;
    if (o.signedRelease) {
      cdn.app = AppIdOf(shell);
      releaseKey = DemoSigningKey(o, identity, project, temp, cdn.signKey);
    }
    Publisher cdnPublisher(cdn);
    const auto published = cdnPublisher.Publish();
    const std::string cdnUrl = server.BaseUrl() + cdnPublisher.cdnFolder();
    Say("published version " + cdnPublisher.version() + " onto the CDN: " + std::to_string(published.size()) +
        " files, " + std::to_string(TotalBytes(published)) + " bytes" + (o.signedRelease ? ", signed" : ""));
    if (cdnPublisher.version() == appVersion)
      Say("note: the project's version is the app version, so the boot reads the package, not the CDN");
    std::unique_ptr<ReportStore> reports;
    if (o.badCandidate) {
      reports = std::make_unique<ReportStore>(temp / "reports.sqlite3");
      server.AcceptReports(reports.get());
    }
    server.Start();
    Say("serving the CDN at " + cdnUrl);

    RunOptions run = o.run;
    run.engine.productName = shell.productName;
    run.engine.companyName = shell.companyName;
    run.engine.packageData = out + "/package";
    run.engine.writableData = temp / "data";
    run.engine.cdn = cdnUrl;
    if (o.signedRelease) run.engine.releaseKeys = std::vector<std::string>{releaseKey};
    // A developer's run: the debugger shows the game's own fields and keeps its tree and console.
    run.engine.debugger = DebuggerOptions{.scriptFields = true, .keepExpanded = true, .followNewest = true};
    run.dev = true;
    Say("booting the app (" + appVersion + ") against the CDN, with an empty data folder");
    int rc = 0;
    if (o.watch) {
      Say("watching " + project + ": every change is published as the next version and the boot restarted");
      ProjectWatcher watcher(cdn, cdnPublisher.version(), Say, o.run.engine.resources, o.run.engine.appVersion);
      bool reported = false;
      if (run.headless) {
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
      }
      RunControl control;
      control.headlessDone = [&] {
        if (LoadDll* launcher = LoadDll::Instance(); !reported && launcher) {
          if (!launcher->gameStartError().empty()) {
            reported = true;
            Say("version " + cdnPublisher.version() + " did not start: " + launcher->gameStartError());
          } else if (launcher->gameRunning()) {
            reported = true;
            Say("version " + cdnPublisher.version() + ": the game root started");
          }
        }
        const int restarts = watcher.restarts();
        watcher.Frame();
        // A new version boots: the overlay shows what it throws, not what the last one threw.
        if (watcher.restarts() != restarts && control.errorOverlay) control.errorOverlay->Reset();
        return g_stopRequested.load();  // else it ends with the window or the run's own bounds
      };
      return Run(run, control);
    }
    const BootFigures first = Boot(run, o, server, &rc);
    if (rc != 0) return rc;
    if (!first.startError.empty()) {
      Say("the game did not start: the game root failed in " + first.startError);
      return 1;
    }
    if (!first.started) {
      if (first.windowed) return 0;  // the window was closed before the game was there
      Say("the game did not start within " + Seconds(o.timeout) + "; the log above says where the boot stopped");
      return 1;
    }
    Say("first boot: " + Describe(first));
    if (first.windowed || !o.secondBoot) return 0;

    // The same install started again: the cache in the data folder serves the images.
    hotload::Runtime::Main().Reset();
    run.logJsonl.clear();
    run.trace.clear();
    Say("booting again: same data folder, so the images come from the cache");
    const BootFigures second = Boot(run, o, server, &rc);
    if (rc != 0) return rc;
    if (!second.started) {
      Say("the second boot did not start the game" + (second.startError.empty() ? " within " + Seconds(o.timeout)
                                                        : ": the game root failed in " + second.startError));
      return 1;
    }
    Say("second boot: " + Describe(second));
    if (o.signedRelease && o.badCandidate) {
      hotload::Runtime::Main().Reset();
      if (!RollOutBadCandidate(run, o, cdn, cdnPublisher.version(), temp.path(), server.BaseUrl() + "reports")) {
        Say("no device that took the bad candidate fell back to the release that worked");
        return 1;
      }
      Say("boot reports received by the server:\n" + ReportTable(reports->Releases()));
      const std::string page = temp / "report.html";
      const std::string html = ReportPage(reports->Releases(), reports->BootsPerHour());
      fs::WriteAtomic(page, Bytes(html.begin(), html.end()));
      Say("wrote the report page " + page + (o.keep ? "" : " (use --keep to keep it)"));
      RolloutOptions halt;
      halt.out = out;
      halt.signKey = cdn.signKey;
      halt.halt = true;
      ChangeRollout(halt);
      Say("halted the rollout (hotshell rollout " + out + " --sign-key KEY --halt): no device takes the candidate now");
      hotload::Runtime::Main().Reset();
    }
    // The current release stays the one that works; the bad candidate lives beside it.
    if (o.signedRelease && !BootTampered(run, o,
                                                out + "/cdn/" + cdnPublisher.cdnFolder() + "HotUpdate/" +
                                                    cdnPublisher.version() + "_MainCode.dll.bytes",
                                                temp / "data")) {
      Say("the tampered code image was not refused");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell demo: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hotshell::app
