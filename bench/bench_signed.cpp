// Signed releases, measured on the sample game with its main code image grown 1000× (about 4 MiB
// of Lua, gzipped and wrapped on the CDN) and a 32 MiB base archive, booted from the loopback
// CDN on the real clock at 60 frames per second, each boot with an empty data folder (cold):
//   unsigned      no release key: the boot as it always was
//   signed        the same release signed; the app holds the key (goal: ≤ 1.05× unsigned)
//   precompiled   signed, the code images published as precompiled chunks
// and, on its own, the code image load of the 1000× image as source and as a precompiled chunk
// (goal: ≥ 5× faster), which is where precompiling pays.
//
//   build/bench/bench_signed [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/publisher.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "support/temp_dir.h"
#include "publish_bench.h"
#include "support/test_cdn.h"

using namespace hotshell;
namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCopies = 1000;

// About as many bytes of Lua per copy as the sample's main code image has.
std::string Block(int i) {
  std::string out = "do\n  local t = {}\n";
  for (int f = 0; f < 48; ++f)
    out += "  function t.f" + std::to_string(f) + "(a, b) if a > b then return a - b + " + std::to_string(i) +
           " else return b * " + std::to_string(f) + " end end\n";
  return out + "end\n";
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string GrowProject(const testing::TempDir& dir) {
  const std::string project = dir / "project";
  sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
  std::string code;
  for (int i = 0; i < kCopies; ++i) code += Block(i);
  std::ofstream(project + "/code/MainCode.lua", std::ios::app) << "\n" << code;
  std::string payload(32u << 20, '\0');
  uint32_t x = 77;
  for (char& c : payload) x = x * 1664525u + 1013904223u, c = static_cast<char>(x >> 24);
  WriteText(project + "/base/payload.bin", payload);
  return project;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Release {
  std::string folder;  // a CDN root to serve
  std::string url;     // its CDN base URL once served
};

// One cold boot in this process; milliseconds from the boot scene to the game root.
double Boot(const std::string& cdnUrl, const std::string& package, const std::vector<std::string>& keys) {
  testing::TempDir data("bench-signed-data");
  EngineConfig config = bench::BootConfig(cdnUrl, package, data.path());
  config.releaseKeys = keys;
  hotload::Runtime::Main().Reset();
  Engine::Main().Start(config);
  Application::targetFrameRate(60);
  std::string firstError;
  Debug::Subscribe([&](const std::string& line, const std::string&, LogType type) {
    if ((type == LogType::Error || type == LogType::Exception) && firstError.empty()) firstError = line;
  });
  const auto begin = Clock::now();
  SceneManager::LoadScene("Start_HotFix");
  const bool started = Engine::Main().RunPacedUntil(
      [] {
        LoadDll* launcher = LoadDll::Instance();
        return launcher && launcher->gameStarted();
      },
      3000);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  Engine::Main().Shutdown();
  if (!started) {
    std::fprintf(stderr, "a boot failed: %s\n", firstError.c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::TempDir dir("bench-signed");
  const std::string project = GrowProject(dir);
  const crypto::KeyPair key = crypto::GenerateEd25519();
  WriteText(dir / "key.pem", key.privatePem);

  // Three CDN roots: unsigned, signed, signed with precompiled chunks; one package.
  auto publish = [&](const std::string& out, bool cdn, bool sign, bool precompile) {
    return bench::Publish(project, out, cdn, sign ? dir / "key.pem" : std::string(), precompile);
  };
  publish(dir / "pkg", false, false, false);
  const std::string folder = publish(dir / "unsigned", true, false, false);
  publish(dir / "signed", true, true, false);
  publish(dir / "precompiled", true, true, true);

  std::vector<double> unsignedMs, signedMs, precompiledMs;
  for (int r = 0; r < runs; ++r) {
    for (auto [name, out] : {std::pair{"unsigned", &unsignedMs}, {"signed", &signedMs}, {"precompiled", &precompiledMs}}) {
      testing::TestCdn::Options served;
      served.folder = dir / (std::string(name) + "/cdn");
      testing::TestCdn cdn(served);
      const bool sign = std::string(name) != "unsigned";
      out->push_back(Boot(cdn.BaseUrl() + folder, dir / "pkg/package",
                          sign ? std::vector<std::string>{key.publicHex} : std::vector<std::string>{}));
    }
  }
  const double u = Median(unsignedMs), s = Median(signedMs), p = Median(precompiledMs);
  std::printf("cold boot, median of %d (1000x main code image, 32 MiB base archive, 60 fps):\n", runs);
  std::printf("  unsigned     %8.1f ms\n", u);
  std::printf("  signed       %8.1f ms   %.3fx unsigned (goal <= 1.05x: %s)\n", s, s / u, s <= 1.05 * u ? "met" : "MISSED");
  std::printf("  precompiled  %8.1f ms   %.3fx unsigned\n", p, p / u);

  // The code image load alone: the runtime compiling the source against loading the chunk. The
  // grown part of the image (the 1000 copies), which needs no other image's types.
  std::string grown;
  for (int i = 0; i < kCopies; ++i) grown += Block(i);
  const Bytes source(grown.begin(), grown.end());
  const Bytes chunk = hotload::Runtime::Precompile(source, "Grown.dll.bytes");
  std::vector<double> sourceMs, chunkMs;
  for (int r = 0; r < runs; ++r) {
    for (auto [bytes, out, binary] : {std::tuple{&source, &sourceMs, false}, {&chunk, &chunkMs, true}}) {
      hotload::Runtime::Main().Reset();
      const auto begin = Clock::now();
      hotload::Runtime::Main().LoadCodeImage(*bytes, "Grown.dll.bytes", binary);
      out->push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
  }
  const double sm = Median(sourceMs), cm = Median(chunkMs);
  std::printf("code image load of the 1000 grown copies (%zu bytes of source, %zu of chunk), median of %d:\n",
              source.size(), chunk.size(), runs);
  std::printf("  source       %8.2f ms\n  precompiled  %8.2f ms   %.1fx faster (goal >= 5x: %s)\n", sm, cm, sm / cm,
              sm >= 5 * cm ? "met" : "MISSED");
  return 0;
}
