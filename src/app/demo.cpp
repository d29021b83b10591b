// [SECTION] Temporary folder
// [SECTION] Publishing and serving
// [SECTION] Boots
#include "app/demo.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/publisher.h"
#include "app/serve.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"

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
  bool windowed = false;
  double seconds = 0;  // from the boot's start to the game root's instantiation
  size_t requests = 0, imageRequests = 0;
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
      if (launcher && launcher->gameStarted()) {
        figures.started = true;
        startedAt = now;
        figures.seconds = std::chrono::duration<double>(now - begin).count();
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
    if (IsImageRequest(served[i].path)) ++figures.imageRequests;
  }
  return figures;
}

std::string Describe(const BootFigures& f) {
  return "the game root started " + Seconds(f.seconds) + " after the boot began; " + std::to_string(f.requests) +
         " requests to the CDN, " + std::to_string(f.imageRequests) + " of them for images";
}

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
    Publisher cdnPublisher(cdn);
    const auto published = cdnPublisher.Publish();
    const std::string cdnUrl = server.BaseUrl() + cdnPublisher.cdnFolder();
    Say("published version " + cdnPublisher.version() + " onto the CDN: " + std::to_string(published.size()) +
        " files, " + std::to_string(TotalBytes(published)) + " bytes");
    if (cdnPublisher.version() == appVersion)
      Say("note: the project's version is the app version, so the boot reads the package, not the CDN");
    server.Start();
    Say("serving the CDN at " + cdnUrl);

    RunOptions run = o.run;
    run.engine.packageData = out + "/package";
    run.engine.writableData = temp / "data";
    run.engine.cdn = cdnUrl;
    Say("booting the app (" + appVersion + ") against the CDN, with an empty data folder");
    int rc = 0;
    const BootFigures first = Boot(run, o, server, &rc);
    if (rc != 0) return rc;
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
      Say("the second boot did not start the game within " + Seconds(o.timeout));
      return 1;
    }
    Say("second boot: " + Describe(second));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell demo: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hotshell::app
