// Bytes a player pays for: the sample game with a 64 MiB base archive and ten 1 MiB code images
// (stored uncompressed on the CDN, as a game that patches publishes them: gzip spreads a change
// over the rest of its stream), published as a signed release and booted from the loopback CDN
// on one data folder:
//   - cold (empty folder) and warm (the cache and the content store of the first boot): the
//     warm boot's share of the cold one (goal: <= 1 %);
//   - the update to the next release, which changes 1 % of the archive and of each of the ten
//     images, published once whole and once with --patch-from, each booted from the device as the
//     warm boot left it with every body of the CDN paced to 10 MB/s: the patched update's bytes
//     against the whole files' (goal: <= 5 %) and its time (goal: <= 0.2 x).
//   - a cold boot on a fresh folder whose archive download is cut halfway, and the next boot that
//     resumes it: their bytes together against the whole cold boot's (about 100 %, never the
//     150 % of starting again).
//
//   build/bench/bench_bytes
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/publisher.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/trace.h"
#include "support/temp_dir.h"
#include "publish_bench.h"
#include "support/test_cdn.h"
#include "support/trace_reader.h"

using namespace hotshell;
namespace sfs = std::filesystem;

namespace {

constexpr int kImages = 10;
constexpr size_t kImageBytes = 1u << 20, kPayloadBytes = 64u << 20;

std::string Noise(size_t size, uint32_t seed, bool text) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = text ? alphabet[(seed >> 24) % 64] : static_cast<char>(seed >> 24);
  }
  return out;
}

// 1 % of `bytes` replaced, in `runs` runs spread evenly.
void ChangeOnePercent(std::string& bytes, int runs, uint32_t seed, bool text) {
  const size_t run = bytes.size() / 100 / static_cast<size_t>(runs), stride = bytes.size() / static_cast<size_t>(runs);
  for (int r = 0; r < runs; ++r) bytes.replace(static_cast<size_t>(r) * stride + stride / 3, run, Noise(run, seed + r, text));
}

std::string Image(const std::string& body) { return "local blob = [==[" + body + "]==]\n"; }

struct Project {
  std::string folder, payload;
  std::vector<std::string> images;
  void Write() const {
    std::ofstream(folder + "/base/payload.bin", std::ios::binary | std::ios::trunc) << payload;
    for (int i = 0; i < kImages; ++i)
      std::ofstream(folder + "/code/Blob" + std::to_string(i) + ".lua", std::ios::trunc) << Image(images[i]);
  }
  void SetVersion(const std::string& version) {
    nlohmann::json p = nlohmann::json::parse(std::ifstream(folder + "/project.json"));
    p["version"] = version;
    p["bundlesversion"] = version;
    std::ofstream(folder + "/project.json", std::ios::trunc) << p.dump(2);
  }
};

Project GrowProject(const testing::TempDir& dir) {
  Project project{dir / "project", Noise(kPayloadBytes, 91, false), {}};
  sfs::copy(HOTSHELL_SAMPLE_GAME, project.folder, sfs::copy_options::recursive);
  nlohmann::json p = nlohmann::json::parse(std::ifstream(project.folder + "/project.json"));
  p["isCompress"] = false;
  for (int i = 0; i < kImages; ++i) {
    const std::string name = "Kiln.Blob" + std::to_string(i) + ".dll";
    p["hotfixDlls"].push_back(name);
    p["codeImages"][name] = "code/Blob" + std::to_string(i) + ".lua";
    project.images.push_back(Noise(kImageBytes, 1000 + i, true));
  }
  std::ofstream(project.folder + "/project.json", std::ios::trunc) << p.dump(2);
  project.Write();
  return project;
}

struct Figures {
  int64_t fetched = 0;  // bodies of http requests
  int64_t saved = 0;    // the boot's bytes_saved
  double seconds = 0;   // engine start to the game root
};

// `mayFail`: the boot ends when the archive download fails instead of starting the game.
Figures Boot(const std::string& cdnUrl, const std::string& package, const std::string& data,
             const std::string& key, const std::string& traceFile, bool mayFail = false) {
  EngineConfig config = bench::BootConfig(cdnUrl, package, data);
  config.releaseKeys = std::vector<std::string>{key};
  hotload::Runtime::Main().Reset();
  sfs::remove(traceFile);
  trace::Open(traceFile);
  const auto start = std::chrono::steady_clock::now();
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
      6000) && !failed;
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Engine::Main().Shutdown();
  trace::Close();
  if (!started && !(mayFail && failed)) {
    std::fprintf(stderr, "a boot failed\n");
    std::exit(1);
  }
  for (const auto& e : testing::TraceReader(traceFile).Events("request"))
    if (e.value("url", std::string()).rfind("http", 0) == 0) f.fetched += e.value("bytes", int64_t{0});
  for (const auto& e : testing::TraceReader(traceFile).Events("game_started")) f.saved = e.value("bytes_saved", int64_t{0});
  return f;
}

// Every file of the CDN's folder paced to 10 MB/s, under either spelling the launcher asks for it
// (code image URLs have two slashes after the base).
void Throttle(testing::TestCdn& cdn, const std::string& folder) {
  for (const auto& entry : sfs::recursive_directory_iterator(cdn.folder())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = sfs::relative(entry.path(), cdn.folder()).generic_string();
    const std::string below = path.substr(folder.size());
    for (const std::string& spelling : {path, folder + "/" + below})
      cdn.SetFault(spelling, testing::Fault::Trickle(20000, std::chrono::milliseconds(2)));
  }
}

void Copy(const std::string& from, const std::string& to) {
  sfs::remove_all(to);
  sfs::copy(from, to, sfs::copy_options::recursive);
}

}  // namespace

int main() {
  testing::TempDir dir("bench-bytes");
  Project project = GrowProject(dir);
  const crypto::KeyPair key = crypto::GenerateEd25519();
  std::ofstream(dir / "key.pem") << key.privatePem;
  bench::Publish(project.folder, dir / "pkg", false);
  const std::string folder = bench::Publish(project.folder, dir / "signed", true, dir / "key.pem");
  const std::string data = dir / "data", trace = dir / "trace.jsonl";
  sfs::create_directories(data);
  Figures cold, warm;
  {
    testing::TestCdn::Options served;
    served.folder = dir / "signed/cdn";
    testing::TestCdn cdn(served);
    cold = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", data, key.publicHex, trace);
    warm = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", data, key.publicHex, trace);
    std::printf("signed release, 64 MiB base archive and ten 1 MiB code images, one data folder:\n");
    std::printf("  cold boot  %12lld bytes fetched\n", static_cast<long long>(cold.fetched));
    std::printf("  warm boot  %12lld bytes fetched, %lld bytes saved   %.3f %% of cold (goal <= 1 %%)\n",
                static_cast<long long>(warm.fetched), static_cast<long long>(warm.saved),
                100.0 * static_cast<double>(warm.fetched) / static_cast<double>(cold.fetched));

    // A cut and its resume, on a fresh folder: the archive is cut after half of its bytes.
    const std::string archive = folder + "AssetBundles/Android/1.0.1/base.bundle";
    const int64_t archiveBytes = static_cast<int64_t>(sfs::file_size(served.folder + "/" + archive));
    const std::string resumed = dir / "resumed";
    sfs::create_directories(resumed);
    cdn.SetFault(archive, testing::Fault::ResetAfter(static_cast<size_t>(archiveBytes / 2)));
    const Figures cut = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", resumed, key.publicHex, trace, true);
    cdn.ClearFaults();
    const Figures rest = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", resumed, key.publicHex, trace);
    std::printf("  cut boot   %12lld bytes fetched (the archive cut after half)\n", static_cast<long long>(cut.fetched));
    std::printf("  resumed    %12lld bytes fetched, %lld bytes taken from the kept prefix\n",
                static_cast<long long>(rest.fetched), static_cast<long long>(rest.saved));
    std::printf("  cut + resumed %9lld bytes   %.1f %% of cold (a restart from zero: %.1f %%)\n",
                static_cast<long long>(cut.fetched + rest.fetched),
                100.0 * static_cast<double>(cut.fetched + rest.fetched) / static_cast<double>(cold.fetched),
                100.0 * static_cast<double>(cut.fetched + cold.fetched) / static_cast<double>(cold.fetched));
  }

  // The next release, 1 % of each large file changed, published whole and with patches.
  ChangeOnePercent(project.payload, 64, 7, false);
  for (int i = 0; i < kImages; ++i) ChangeOnePercent(project.images[i], 10, 70 + 10 * i, true);
  project.Write();
  project.SetVersion("1.0.2");
  const std::string device = dir / "device";
  Copy(data, device);
  Copy(dir / "signed", dir / "whole");
  Copy(dir / "signed", dir / "patched");
  bench::Publish(project.folder, dir / "whole", true, dir / "key.pem");
  const auto making = std::chrono::steady_clock::now();
  bench::Publish(project.folder, dir / "patched", true, dir / "key.pem", false, dir / ("signed/cdn/" + folder));
  const double makingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - making).count();
  Figures update[2];
  for (int patched = 0; patched < 2; ++patched) {
    testing::TestCdn::Options served;
    served.folder = dir / (patched ? "patched/cdn" : "whole/cdn");
    testing::TestCdn cdn(served);
    Throttle(cdn, folder);
    Copy(device, data);
    update[patched] = Boot(cdn.BaseUrl() + folder, dir / "pkg/package", data, key.publicHex, trace);
  }
  std::printf("update to the next release (1 %% of each large file changed), the CDN at 10 MB/s a body:\n");
  std::printf("  whole files  %12lld bytes fetched   %6.2f s\n", static_cast<long long>(update[0].fetched), update[0].seconds);
  std::printf("  patches      %12lld bytes fetched   %6.2f s   (publish with --patch-from took %.1f s)\n",
              static_cast<long long>(update[1].fetched), update[1].seconds, makingSeconds);
  std::printf("  patched update: %.2f %% of the whole files' bytes (goal <= 5 %%), %.3f x their time (goal <= 0.2 x)\n",
              100.0 * static_cast<double>(update[1].fetched) / static_cast<double>(update[0].fetched),
              update[1].seconds / update[0].seconds);
  return 0;
}
