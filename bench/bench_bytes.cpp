// Bytes a player pays for: the sample game with a 64 MiB base archive, published as a signed
// release and booted from the loopback CDN twice on one data folder: cold (empty folder) and
// warm (the cache and the content store of the first boot). Prints the bytes each boot fetched
// over HTTP (from the trace's request events) and the warm boot's share of the cold one
// (goal: <= 1 %). Then a cold boot on a fresh folder whose archive download is cut halfway, and
// the next boot that resumes it: their bytes together against the whole cold boot's (goal: about
// 100 %, never the 150 % of starting again).
//
//   build/bench/bench_bytes
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/publisher.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"
#include "services/crypto.h"
#include "services/trace.h"
#include "support/temp_dir.h"
#include "publish_bench.h"
#include "support/test_cdn.h"
#include "support/trace_reader.h"

using namespace hotshell;
namespace sfs = std::filesystem;

namespace {

std::string GrowProject(const testing::TempDir& dir) {
  const std::string project = dir / "project";
  sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
  std::string payload(64u << 20, '\0');
  uint32_t x = 91;
  for (char& c : payload) x = x * 1664525u + 1013904223u, c = static_cast<char>(x >> 24);
  std::ofstream(project + "/base/payload.bin", std::ios::binary) << payload;
  return project;
}

struct Figures {
  int64_t fetched = 0;  // bodies of http requests
  int64_t saved = 0;    // the boot's bytes_saved
};

// `mayFail`: the boot ends when the archive download fails instead of starting the game.
Figures Boot(const std::string& cdnUrl, const std::string& package, const std::string& data,
             const std::string& key, const std::string& traceFile, bool mayFail = false) {
  EngineConfig config;
  config.resources = HOTSHELL_SOURCE_RESOURCES;
  config.cdn = cdnUrl;
  config.packageData = package;
  config.writableData = data;
  config.echoLog = false;
  config.releaseKeys = std::vector<std::string>{key};
  hotload::Runtime::Main().Reset();
  sfs::remove(traceFile);
  trace::Open(traceFile);
  Engine::Main().Start(config);
  Application::targetFrameRate(60);
  bool failed = false;
  Debug::Subscribe([&failed](const std::string& line, const std::string&, LogType) {
    failed = failed || line.rfind("ERROR/", 0) == 0;
  });
  SceneManager::LoadScene("Start_HotFix");
  const bool started = Engine::Main().RunPacedUntil(
      [&failed] {
        LoadDll* launcher = LoadDll::Instance();
        return failed || (launcher && launcher->gameStarted());
      },
      3000) && !failed;
  Engine::Main().Shutdown();
  trace::Close();
  if (!started && !(mayFail && failed)) {
    std::fprintf(stderr, "a boot failed\n");
    std::exit(1);
  }
  Figures f;
  for (const auto& e : testing::TraceReader(traceFile).Events("request"))
    if (e.value("url", std::string()).rfind("http", 0) == 0) f.fetched += e.value("bytes", int64_t{0});
  for (const auto& e : testing::TraceReader(traceFile).Events("game_started")) f.saved = e.value("bytes_saved", int64_t{0});
  return f;
}

}  // namespace

int main() {
  testing::TempDir dir("bench-bytes");
  const std::string project = GrowProject(dir);
  const crypto::KeyPair key = crypto::GenerateEd25519();
  std::ofstream(dir / "key.pem") << key.privatePem;
  auto publish = [&](const std::string& out, bool cdn) {
    return bench::Publish(project, out, cdn, cdn ? dir / "key.pem" : std::string());
  };
  publish(dir / "pkg", false);
  const std::string folder = publish(dir / "signed", true);
  testing::TestCdn::Options served;
  served.folder = dir / "signed/cdn";
  testing::TestCdn cdn(served);
  const std::string data = dir / "data";
  sfs::create_directories(data);
  const Figures cold = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", data, key.publicHex, dir / "trace.jsonl");
  const Figures warm = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", data, key.publicHex, dir / "trace.jsonl");
  std::printf("signed release, 64 MiB base archive, one data folder:\n");
  std::printf("  cold boot  %12lld bytes fetched\n", static_cast<long long>(cold.fetched));
  std::printf("  warm boot  %12lld bytes fetched, %lld bytes saved by the store   %.3f %% of cold (goal <= 1 %%)\n",
              static_cast<long long>(warm.fetched), static_cast<long long>(warm.saved),
              100.0 * static_cast<double>(warm.fetched) / static_cast<double>(cold.fetched));

  // A cut and its resume, on a fresh folder: the archive is cut after half of its bytes.
  const std::string archive = folder + "AssetBundles/Android/base.bundle";
  const int64_t archiveBytes = static_cast<int64_t>(sfs::file_size(served.folder + "/" + archive));
  const std::string resumed = dir / "resumed";
  sfs::create_directories(resumed);
  cdn.SetFault(archive, testing::Fault::ResetAfter(static_cast<size_t>(archiveBytes / 2)));
  const Figures cut = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", resumed, key.publicHex, dir / "trace.jsonl", true);
  cdn.ClearFaults();
  const Figures rest = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", resumed, key.publicHex, dir / "trace.jsonl");
  std::printf("  cut boot   %12lld bytes fetched (the archive cut after half)\n", static_cast<long long>(cut.fetched));
  std::printf("  resumed    %12lld bytes fetched, %lld bytes taken from the kept prefix\n",
              static_cast<long long>(rest.fetched), static_cast<long long>(rest.saved));
  std::printf("  cut + resumed %9lld bytes   %.1f %% of cold (a restart from zero: %.1f %%)\n",
              static_cast<long long>(cut.fetched + rest.fetched),
              100.0 * static_cast<double>(cut.fetched + rest.fetched) / static_cast<double>(cold.fetched),
              100.0 * static_cast<double>(cut.fetched + cold.fetched) / static_cast<double>(cold.fetched));
  return 0;
}
