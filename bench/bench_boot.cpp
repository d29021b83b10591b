// A full boot of a generated game from the loopback CDN, stage 1 to the game root: 16 metadata
// images of 1 MiB, 3 code images of 8 MiB together, a 32 MiB base archive, every image gzipped
// and every code image wrapped. Three boots, each in a fresh process on the real clock at 60
// frames per second:
//   cold      empty data folder: every image is downloaded, cached, inflated and digested
//   warm      the cold boot's data folder: images come from the cache
//   packaged  the configured version is the app's: images and archive come from the package
// and the cold and warm boots once more unpaced (frames back to back, on fresh folders), for the
// boot-within-frames goal: paced <= 1.3 x unpaced + one frame, and warm <= cold (medians).
// Next to each, its floor measured in the same run, in this process: the same fetches, file
// writes, reads, inflates and digests in the same dependency order, done the shortest way (what
// the boot fetches at once is fetched at once on kept-alive connections; a cache write is made
// durable, as the launcher's atomic writes are). Then the cold boot's peak resident size.
//
// The many-images case ("many") boots cold games of 1, 200 and 1000 small metadata and code
// images, StartGame to the game root, against its goal: 1.5 x the same fetches, inflates and
// digests done in one process on one kept-alive connection, plus one frame per stage.
//
//   build/bench/bench_boot [runs]            BENCH_BOOT_TRACE=DIR keeps each boot's trace
//   build/bench/bench_boot many [runs]
//
// [SECTION] Generating the game
// [SECTION] One boot, in a child process
// [SECTION] Floors
// [SECTION] Main
#include <sys/resource.h>
#include <unistd.h>
#include <curl/curl.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"
#include "services/codec.h"
#include "services/fs.h"
#include "services/trace.h"
#include "support/temp_dir.h"
#include "publish_bench.h"
#include "support/test_cdn.h"

using namespace hotshell;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kKiB = 1024;
constexpr double kFrameMs = 1000.0 / 60;
constexpr int kStages = 8;
const std::string kHotVersion = "2";

// [SECTION] Generating the game

// Text that compresses about as well as code and data do (roughly 2:1).
std::string Filler(size_t size, uint32_t seed) {
  static const char kLetters[] = "etaoinshrdlucmfwypvbgkqjxz     \n{}=.,;()0123456789ETAOINS";
  std::string out(size, ' ');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // Skewed towards the first letters, like real text.
    const uint32_t r = x % 1000;
    out[i] = kLetters[(r * r / 1000) * (sizeof kLetters - 1) / 1000];
  }
  return out;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The image's JSON names a module this build does not have, and a megabyte of notes follows it:
// the runtime answers InvalidImage at the first byte after the JSON (the answer is only logged),
// so what is measured is the boot's own path, not the runtime's parsing of a large description.
std::string MetadataImage(int index, size_t size) {
  char head[128];
  std::snprintf(head, sizeof head, R"({"format":"hotshell-metadata/1","module":"Bench.Generated%02d.dll","types":[]})",
                index);
  return head + Filler(size - std::strlen(head), 100 + index);
}

// A Lua chunk of the given size: its definitions, then a long comment.
std::string CodeImage(const std::string& definitions, size_t size, uint32_t seed) {
  const std::string head = "local module = ...\n" + definitions + "\n--[==[\n";
  const std::string tail = "\n]==]\n";
  return head + Filler(size - head.size() - tail.size(), seed) + tail;
}

Bytes Wrap(const Bytes& image) {
  Bytes out;
  out.reserve(image.size() + 51);
  out.resize(33, 0x5a);
  out.insert(out.end(), image.begin(), image.end());
  out.resize(out.size() + 18, 0xa5);
  return out;
}

// A zip holding the game root template and a stored payload, written with libzip.
Bytes BaseArchive(const std::string& scratch, size_t size) {
  const std::string prefab = R"({"objects":[{"name":"Game","components":[{"type":"Bench.Root"}]}]})";
  std::string payload(size - 4096, '\0');
  uint32_t x = 77;
  for (char& c : payload) x = x * 1664525u + 1013904223u, c = static_cast<char>(x >> 24);
  int error = 0;
  zip_t* zip = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_t* a = zip_source_buffer(zip, prefab.data(), prefab.size(), 0);
  zip_source_t* b = zip_source_buffer(zip, payload.data(), payload.size(), 0);
  zip_file_add(zip, "Game.prefab", a, 0);
  const zip_int64_t index = zip_file_add(zip, "payload.bin", b, 0);
  zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  if (zip_close(zip) != 0) {
    std::fprintf(stderr, "cannot write %s\n", scratch.c_str());
    std::exit(1);
  }
  Bytes bytes = fs::ReadAll(scratch);
  fs::Delete(scratch);
  return bytes;
}

// What is generated: the large game (few big images) or the many-images one (many small ones).
struct Shape {
  int metadataImages = 16;
  size_t metadataBytes = kMiB;
  int extraCodeImages = 2;  // code images before the main one
  size_t codeBytes = 2 * kMiB, mainCodeBytes = 4 * kMiB;
  size_t archiveBytes = 32 * kMiB;
};

struct Game {
  std::vector<std::string> metadata;  // image file names of aotWebDlls
  std::vector<std::string> code;      // code image file names, in load order
  std::vector<std::string> packaged;  // image file names of the native modules
  size_t largestImage = 0, archiveBytes = 0;
};

void Write(const std::string& path, const Bytes& bytes) {
  fs::CreateFolders(std::filesystem::path(path).parent_path().string());
  fs::WriteAtomic(path, bytes);
}

Game Generate(const std::string& cdnRoot, const std::string& package, const std::string& appVersion,
              const Shape& shape = {}) {
  Game game;
  std::vector<std::pair<std::string, Bytes>> images;  // file name, envelope before gzip
  json web = json::array();
  for (int i = 0; i < shape.metadataImages; ++i) {
    const std::string image = MetadataImage(i, shape.metadataBytes);
    char module[64];
    std::snprintf(module, sizeof module, "Bench.Generated%02d.dll", i);
    web.push_back(module);
    game.metadata.push_back(std::string(module) + ".bytes");
    images.emplace_back(game.metadata.back(), AsBytes(image));
  }
  const std::string root = R"(
local Paths = module:Type("Kiln.AssetBundleManager")
function Paths.GetAssetsBundleWebRequestSubPath(name) return "AssetBundles/" .. name end
local Root = module:Component("Bench.Root")
function Root:Start() Hotshell.Engine.Debug.Log("bench: the game root started") end)";
  std::vector<std::tuple<std::string, std::string, size_t>> code;
  json hotfix = json::array();
  for (int i = 0; i < shape.extraCodeImages; ++i) {
    char type[64];
    std::snprintf(type, sizeof type, "Bench.Code%04d", i);
    code.emplace_back(std::string(type) + ".dll.bytes", "local T = module:Type('" + std::string(type) + "')",
                      shape.codeBytes);
    hotfix.push_back(std::string(type) + ".dll");
  }
  code.emplace_back("MainCode.dll.bytes", root, shape.mainCodeBytes);
  for (const auto& [name, definitions, size] : code) {
    game.code.push_back(name);
    images.emplace_back(name, Wrap(AsBytes(CodeImage(definitions, size, static_cast<uint32_t>(size + name.size())))));
  }
  const Bytes archive = BaseArchive(package + "/.scratch.zip", shape.archiveBytes);
  game.archiveBytes = archive.size();

  json hot = {{"version", kHotVersion}, {"hotfixDlls", hotfix}, {"aotWebDlls", web},
              {"isEncode", true}, {"isCompress", true}, {"logo", false}, {"bundlesversion", kHotVersion}};
  json packaged = hot;
  packaged["version"] = appVersion;
  packaged["bundlesversion"] = appVersion;
  Write(cdnRoot + "/hot/GameConf/hotUpdateConf.json", AsBytes(hot.dump()));
  Write(cdnRoot + "/pkg/GameConf/hotUpdateConf.json", AsBytes(packaged.dump()));

  json cdnManifest = json::object(), packageManifest = json::object();
  for (const auto& [name, envelope] : images) {
    game.largestImage = std::max(game.largestImage, envelope.size());
    const Bytes gz = codec::GzipDeflate(envelope);
    cdnManifest[name] = packageManifest[name] = codec::Md5Hex(envelope);
    Write(cdnRoot + "/hot/HotUpdate/" + kHotVersion + "_" + name, gz);
    Write(package + "/Android/" + appVersion + "_" + name, gz);
  }
  for (const std::string& module : hotload::NativeModules()) {
    const Bytes image = AsBytes(hotload::MetadataImage(module));
    game.packaged.push_back(module + ".bytes");
    packageManifest[module + ".bytes"] = codec::Md5Hex(image);
    Write(package + "/Android/" + appVersion + "_" + module + ".bytes", codec::GzipDeflate(image));
  }
  Write(cdnRoot + "/hot/HotUpdate/dll_" + kHotVersion + ".json", AsBytes(cdnManifest.dump()));
  Write(package + "/Android/dll_" + appVersion + ".json", AsBytes(packageManifest.dump()));
  Write(cdnRoot + "/hot/AssetBundles/base.bundle", archive);
  Write(package + "/AssetBundles/base.bundle", archive);
  return game;
}

// [SECTION] One boot, in a child process

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Boots once and prints one JSON line; the process's peak resident size is this boot's alone.
int BootChild(const std::string& mode, const std::string& cdn, const std::string& package, const std::string& data) {
  // BENCH_BOOT_TRACE=DIR writes each boot's timeline to DIR/<boot>.jsonl (the last run's stay).
  if (const char* folder = std::getenv("BENCH_BOOT_TRACE"); folder && *folder)
    trace::Open(std::string(folder) + "/" + mode + ".jsonl");
  EngineConfig config = bench::BootConfig(cdn, package, data);
  Engine::Main().Start(config);
  // "cold-unpaced", "warm-unpaced": frames run back to back, so the boot's own work shows without
  // the frame cap.
  const bool unpaced = mode.ends_with("-unpaced");
  Application::targetFrameRate(unpaced ? 0 : 60);
  int errors = 0;
  std::string firstError;
  // StartGame → game root: the launcher's own span, without the scene load before it.
  Clock::time_point startGame{};
  int64_t startGameFrame = 0;
  Debug::Subscribe([&](const std::string& condition, const std::string&, LogType type) {
    if (condition == "LoadDll Start Game") startGame = Clock::now(), startGameFrame = Time::frameCount();
    if (type != LogType::Error && type != LogType::Exception) return;
    if (errors++ == 0) firstError = condition;
  });
  const long startKiB = ResidentKiB();
  const int64_t startFrame = Time::frameCount();
  const auto begin = Clock::now();
  SceneManager::LoadScene("Start_HotFix");
  // Paced as `hotshell run` paces: each frame waits for its deadline or for HTTP activity.
  const bool started = Engine::Main().RunPacedUntil(
      [] {
        LoadDll* launcher = LoadDll::Instance();
        return launcher && launcher->gameStarted();
      },
      unpaced ? 100000000 : 20000);
  const auto end = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(end - begin).count();
  const double startGameMs = std::chrono::duration<double, std::milli>(end - startGame).count();
  const int64_t frames = Time::frameCount() - startFrame;
  const int64_t startGameFrames = Time::frameCount() - startGameFrame;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  Engine::Main().Shutdown();
  std::printf("%s\n", json({{"started", started}, {"ms", ms}, {"frames", frames}, {"startGameMs", startGameMs},
                            {"startGameFrames", startGameFrames}, {"startKiB", startKiB},
                            {"peakKiB", usage.ru_maxrss}, {"errors", errors}, {"firstError", firstError}})
                          .dump()
                          .c_str());
  return started ? 0 : 1;
}

json Boot(const std::string& mode, const std::string& cdn, const std::string& package, const std::string& data) {
  const std::string command = "'" + std::filesystem::canonical("/proc/self/exe").string() + "' --boot " + mode + " '" + cdn +
                              "' '" + package + "' '" + data + "'";
  FILE* child = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (child && std::fgets(buffer, sizeof buffer, child)) out += buffer;
  if (!child || pclose(child) != 0 || out.empty()) {
    std::fprintf(stderr, "the boot failed: %s\n", out.c_str());
    std::exit(1);
  }
  return json::parse(out);
}

// [SECTION] Floors

// The boot's work done the shortest way one process can, stage by stage: what the boot fetches
// at once is fetched at once (one libcurl multi, kept-alive connections), each image is written
// into a cache folder when the boot would cache it (made durable once a stage), inflated and digested
// (cached copies too, as the launcher checks them); packaged files are read and inflated.
std::vector<Bytes> GetAll(CURLM* multi, const std::string& url, const std::vector<std::string>& paths);

double StagedFloor(CURLM* multi, const std::string& mode, const std::string& url, const Game& game,
                   const std::string& package, const std::string& cache, const std::string& appVersion) {
  const bool packaged = mode == "packaged";
  const std::string version = packaged ? appVersion : kHotVersion, android = package + "/Android/";
  size_t digests = 0;
  auto check = [&](const Bytes& gzipped) { digests += codec::Md5Hex(codec::GzipInflate(gzipped)).size(); };
  auto images = [&](const std::vector<std::string>& names) {
    if (packaged) {
      for (const std::string& f : names) check(fs::ReadAll(android + version + "_" + f));
    } else if (mode == "warm") {
      for (const std::string& f : names) check(fs::ReadAll(cache + "/" + f));
    } else {
      std::vector<std::string> paths;
      for (const std::string& f : names) paths.push_back("HotUpdate/" + version + "_" + f);
      const std::vector<Bytes> bodies = GetAll(multi, url, paths);
      for (size_t i = 0; i < names.size(); ++i) {
        fs::WriteAtomic(cache + "/" + names[i], bodies[i], fs::Sync::AtBarrier);
        check(bodies[i]);
      }
      fs::SyncDeferred();  // one barrier a stage, as the launcher's cache writes have
    }
  };
  const auto begin = Clock::now();
  GetAll(multi, url, {"GameConf/hotUpdateConf.json"});
  if (packaged) fs::ReadAll(android + "dll_" + appVersion + ".json");
  else GetAll(multi, url, {"HotUpdate/dll_" + version + ".json"});
  images(game.metadata);
  for (const std::string& f : game.packaged) codec::GzipInflate(fs::ReadAll(android + appVersion + "_" + f));
  images(game.code);  // the boot starts the code downloads together, then loads in order
  if (packaged) fs::ReadAll(package + "/AssetBundles/base.bundle");
  else GetAll(multi, url, {"AssetBundles/base.bundle"});
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  if (digests == 0 && !game.metadata.empty()) std::exit(1);
  return ms;
}

// The many-images boot's work done as plainly as one process can: every fetch in turn on one
// kept-alive connection, each image inflated and digested as it arrives.
size_t AppendBody(char* data, size_t size, size_t count, void* to) {
  auto* body = static_cast<Bytes*>(to);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

std::vector<Bytes> GetAll(CURLM* multi, const std::string& url, const std::vector<std::string>& paths) {
  std::vector<Bytes> bodies(paths.size());
  std::vector<CURL*> handles;
  for (size_t i = 0; i < paths.size(); ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, (url + paths[i]).c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[i]);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1024L * 1024);  // large reads hand loopback bodies over fastest
    curl_multi_add_handle(multi, easy);
    handles.push_back(easy);
  }
  for (int running = 1; running > 0;) {
    curl_multi_perform(multi, &running);
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    long status = 0;
    curl_easy_getinfo(handles[i], CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      std::fprintf(stderr, "the floor's GET %s failed\n", paths[i].c_str());
      std::exit(1);
    }
    curl_multi_remove_handle(multi, handles[i]);
    curl_easy_cleanup(handles[i]);
  }
  return bodies;
}

double InProcessFloor(const std::string& url, const Game& game) {
  CURL* curl = curl_easy_init();
  Bytes body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  auto get = [&](const std::string& path) {
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, (url + path).c_str());
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
      std::fprintf(stderr, "the floor's GET %s failed\n", path.c_str());
      std::exit(1);
    }
  };
  size_t digests = 0;
  const auto begin = Clock::now();
  get("GameConf/hotUpdateConf.json");
  get("HotUpdate/dll_" + kHotVersion + ".json");
  for (const auto* names : {&game.metadata, &game.code}) {
    for (const std::string& f : *names) {
      get("HotUpdate/" + kHotVersion + "_" + f);
      digests += codec::Md5Hex(codec::GzipInflate(body)).size();
    }
  }
  get("AssetBundles/base.bundle");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  curl_easy_cleanup(curl);
  if (digests == 0) std::exit(1);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Cold boots of games with n metadata and n code images of 16 KiB each, against the in-process
// floor plus one frame per stage.
int ManyImages(int runs) {
  const std::string appVersion = Application::LoadIdentity(std::string(HOTSHELL_SOURCE_RESOURCES) + "/app.json").version;
  std::printf("cold boots, n metadata + n code images of 16 KiB (gzipped, wrapped), 64 KiB base archive;\n"
              "StartGame -> game root, median of %d runs, against the goal 1.5 x the in-process floor (one\n"
              "kept-alive connection, fetch + inflate + digest) + one frame per stage (%d x %.1f ms); the same\n"
              "boot unpaced (frames back to back) against the floor alone; the paced boot against 1.3 x the\n"
              "unpaced one + one frame (the boot within frames)\n\n",
              runs, kStages, kFrameMs);
  std::printf("  %6s %10s %8s %10s %10s %8s %7s %12s %8s %10s %7s\n", "n", "60 fps ms", "frames", "floor ms", "goal ms",
              "/goal", "", "unpaced ms", "/floor", "/frames", "");
  for (const int n : {1, 200, 1000}) {
    testing::TempDir scratch("hotshell-bench-many");
    const std::string package = scratch / "package";
    fs::CreateFolders(package);
    testing::TestCdn::Options served;
    served.folder = scratch / "cdn";
    fs::CreateFolders(served.folder);
    Shape shape;
    shape.metadataImages = n;
    shape.metadataBytes = 16 * kKiB;
    shape.extraCodeImages = n - 1;
    shape.codeBytes = shape.mainCodeBytes = 16 * kKiB;
    shape.archiveBytes = 64 * kKiB;
    const Game game = Generate(served.folder, package, appVersion, shape);
    testing::TestCdn cdn(served);
    const std::string url = cdn.BaseUrl() + "hot/";
    std::vector<double> ms, unpaced, floor;
    std::vector<int64_t> frames;
    for (int run = 0; run < runs; ++run) {
      for (const std::string mode : {"cold", "cold-unpaced"}) {
        const json boot = Boot(mode, url, package, scratch / (mode + std::to_string(run)));
        if (boot["errors"].get<int>() != 0)
          std::fprintf(stderr, "n=%d: %d errors, the first: %s\n", n, boot["errors"].get<int>(),
                       boot["firstError"].get<std::string>().c_str());
        (mode == "cold" ? ms : unpaced).push_back(boot["startGameMs"]);
        if (mode == "cold") frames.push_back(boot["startGameFrames"]);
      }
      floor.push_back(InProcessFloor(url, game));
    }
    std::sort(frames.begin(), frames.end());
    const double m = Median(ms), u = Median(unpaced), f = Median(floor), goal = 1.5 * f + kStages * kFrameMs;
    const double paceGoal = 1.3 * u + kFrameMs;
    std::printf("  %6d %10.1f %8lld %10.1f %10.1f %8.2f %7s %12.1f %8.2f %10.2f %7s\n", n, m,
                static_cast<long long>(frames[frames.size() / 2]), f, goal, m / goal, m <= goal ? "met" : "MISSED", u,
                u / f, m / paceGoal, m <= paceGoal ? "met" : "MISSED");
  }
  return 0;
}

// [SECTION] Main

struct Figures {
  std::vector<double> ms, floor;
  std::vector<int64_t> frames;
};

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Goal 1: a stage whose work is done goes on within the frame, so pacing costs at most a frame
// beyond the boot's own work; and a warm boot, which downloads nothing, is no slower than a cold one.
void BootWithinFrames(std::map<std::string, Figures>& figures, int runs) {
  std::printf("\nthe boot within frames, median of %d runs: paced (60 fps) against the same boot unpaced\n", runs);
  std::printf("  %-5s %10s %8s %12s %8s %12s %8s  %s\n", "boot", "paced ms", "frames", "unpaced ms", "frames",
              "goal ms", "/goal", "");
  std::map<std::string, double> paced;
  for (const std::string mode : {"cold", "warm"}) {
    const Figures& p = figures[mode];
    const Figures& u = figures[mode + "-unpaced"];
    std::vector<int64_t> frames = p.frames, unpacedFrames = u.frames;
    std::sort(frames.begin(), frames.end());
    std::sort(unpacedFrames.begin(), unpacedFrames.end());
    paced[mode] = Median(p.ms);
    const double goal = 1.3 * Median(u.ms) + kFrameMs;
    std::printf("  %-5s %10.1f %8lld %12.1f %8lld %12.1f %8.2f  %s\n", mode.c_str(), paced[mode],
                static_cast<long long>(frames[frames.size() / 2]), Median(u.ms),
                static_cast<long long>(unpacedFrames[unpacedFrames.size() / 2]), goal, paced[mode] / goal,
                paced[mode] <= goal ? "met" : "MISSED");
  }
  std::printf("  warm / cold %.2f (goal <= 1)  %s\n", paced["warm"] / paced["cold"],
              paced["warm"] <= paced["cold"] ? "met" : "MISSED");
}

size_t ImageRequests(const testing::TestCdn& cdn) {
  size_t n = 0;
  for (const std::string& p : cdn.RequestedPaths())
    if (p.find("HotUpdate/") != std::string::npos && p.ends_with(".bytes")) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--boot") return BootChild(argv[2], argv[3], argv[4], argv[5]);
  if (argc >= 2 && std::string(argv[1]) == "many") return ManyImages(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  testing::TempDir scratch("hotshell-bench-boot");
  const std::string appVersion = Application::LoadIdentity(std::string(HOTSHELL_SOURCE_RESOURCES) + "/app.json").version;
  const std::string package = scratch / "package";
  fs::CreateFolders(package);
  testing::TestCdn::Options served;
  served.folder = scratch / "cdn";
  fs::CreateFolders(served.folder);
  const Game game = Generate(served.folder, package, appVersion);
  testing::TestCdn cdn(served);
  std::printf("generated: %d metadata images of 1 MiB, 3 code images of 8 MiB together, a %.1f MiB base archive;\n"
              "gzip and wrapping on; CDN %s\n",
              Shape{}.metadataImages, game.archiveBytes / double(kMiB), cdn.BaseUrl().c_str());

  std::map<std::string, Figures> figures;
  json coldBoot;
  CURLM* multi = curl_multi_init();  // the floors' connections, kept alive across them
  for (int run = 0; run < runs; ++run) {
    const std::string data = scratch / ("data" + std::to_string(run));
    const std::string cache = scratch / ("floor-cache" + std::to_string(run));
    fs::CreateFolders(cache);
    for (const std::string mode : {"cold", "warm", "packaged", "cold-unpaced", "warm-unpaced"}) {
      const bool unpaced = mode.ends_with("-unpaced");
      const std::string url = cdn.BaseUrl() + (mode == "packaged" ? "pkg/" : "hot/");
      const std::string folder = mode == "packaged" ? data + "-packaged" : unpaced ? data + "-unpaced" : data;
      const size_t imagesBefore = ImageRequests(cdn);
      const json boot = Boot(mode, url, package, folder);
      const size_t images = ImageRequests(cdn) - imagesBefore;
      if (boot["errors"].get<int>() != 0)
        std::fprintf(stderr, "%s boot: %d errors, the first: %s\n", mode.c_str(), boot["errors"].get<int>(),
                     boot["firstError"].get<std::string>().c_str());
      const size_t expected = mode.starts_with("cold") ? game.metadata.size() + game.code.size() : 0;
      if (images != expected) {
        std::fprintf(stderr, "%s boot: %zu image requests, expected %zu\n", mode.c_str(), images, expected);
        return 1;
      }
      if (mode == "cold" && (coldBoot.is_null() || boot["peakKiB"] > coldBoot["peakKiB"])) coldBoot = boot;
      Figures& f = figures[mode];
      f.ms.push_back(boot["ms"]);
      f.frames.push_back(boot["frames"]);
      if (!unpaced) f.floor.push_back(StagedFloor(multi, mode, url, game, package, cache, appVersion));
    }
  }

  curl_multi_cleanup(multi);
  std::printf("\nboot to the game root, best of %d runs, 60 fps (one frame %.1f ms)\n", runs, kFrameMs);
  std::printf("  %-9s %10s %8s %10s %8s %12s  %s\n", "boot", "ms", "frames", "floor ms", "ratio", "goal ms", "");
  bool allMet = true;
  for (const std::string mode : {"cold", "warm", "packaged"}) {
    const Figures& f = figures[mode];
    const double ms = Best(f.ms), floor = Best(f.floor);
    const double goal = 1.2 * floor + kStages * kFrameMs;
    const bool met = ms <= goal;
    allMet = allMet && met;
    std::printf("  %-9s %10.1f %8lld %10.1f %8.2f %12.1f  %s\n", mode.c_str(), ms,
                static_cast<long long>(*std::min_element(f.frames.begin(), f.frames.end())), floor, ms / floor, goal,
                met ? "met" : "MISSED");
  }
  const double peakMiB = coldBoot["peakKiB"].get<double>() / 1024.0;
  const double startMiB = coldBoot["startKiB"].get<double>() / 1024.0;
  const double largest = std::max(game.largestImage, game.archiveBytes) / double(kMiB);
  std::printf("\ncold boot memory: peak resident %.1f MiB (%.1f MiB before the boot began)\n", peakMiB, startMiB);
  std::printf("  largest file of the boot: the %.1f MiB base archive (largest image %.1f MiB): peak = %.2f x  %s\n",
              largest, game.largestImage / double(kMiB), peakMiB / largest, peakMiB <= 2.5 * largest ? "met" : "MISSED");
  std::printf("\ngoals: each boot <= 1.2 x its floor + one frame per stage (%d stages): %s; peak <= 2.5 x the "
              "largest file\n",
              kStages, allMet ? "met" : "MISSED");
  BootWithinFrames(figures, runs);
  return 0;  // figures, not a test: the table says whether the goals were met
}
