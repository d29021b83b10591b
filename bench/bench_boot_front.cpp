// Stages 1 to 4 of the boot (configuration, manifest, background, logo) against the loopback CDN
// with a 2 MiB background, cold (empty data folder) and warm (background cached), on the real
// clock at 60 frames per second. For each stage: milliseconds and frames from its start to the
// next stage's, next to the raw time of its request as the HTTP client measured it in the same run.
//
//   build/bench/bench_boot_front [runs]
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "features/loader_ui/ui_loader.h"
#include "services/http.h"
#include "services/math.h"
#include "services/trace.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "support/test_cdn.h"

using namespace hotshell;

namespace {

struct StageFigure {
  std::string name;
  double ms = 0;
  int64_t frames = 0;
  double requestMs = -1;  // -1: the stage sent no request
};

std::vector<nlohmann::json> ReadTrace(const std::string& file) {
  std::vector<nlohmann::json> events;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
  return events;
}

// Stage spans from the trace: each "stage" event to the next, stage 4 to the start of stage 5.
std::vector<StageFigure> Stages(const std::vector<nlohmann::json>& events) {
  std::vector<StageFigure> out;
  double startT = 0;
  int64_t startFrame = 0;
  for (const auto& e : events) {
    const std::string event = e["event"];
    if (event == "request" && !out.empty() && out.back().requestMs < 0) out.back().requestMs = e["ms"];
    if (event != "stage") continue;
    const bool end = e["name"] == "LoadMetadataForAOTAssembliesFromWeb";
    if (!out.empty()) {
      out.back().ms = (e["t"].get<double>() - startT) * 1000.0;
      out.back().frames = e["frame"].get<int64_t>() - startFrame;
    }
    if (end) break;
    if (e["name"] == "StartGame") continue;  // StartGame runs the first stage in the same step
    out.push_back({e["name"], 0, 0, -1});
    startT = e["t"];
    startFrame = e["frame"];
  }
  return out;
}

std::vector<StageFigure> BootOnce(const std::string& cdnUrl, const std::string& dataFolder, testing::TempDir& scratch) {
  const std::string traceFile = scratch / "trace.jsonl";
  trace::Open(traceFile);
  EngineConfig config;
  config.cdn = cdnUrl;
  config.writableData = dataFolder;
  config.packageData = scratch / "package";
  config.echoLog = false;
  Engine::Main().Start(config);
  Application::targetFrameRate(60);
  SceneManager::LoadScene("Start_HotFix");
  // Paced as `hotshell run` paces: each frame waits for its deadline or for HTTP activity.
  Engine::Main().RunPacedUntil(
      [&] {
        std::ifstream in(traceFile);
        return std::string(std::istreambuf_iterator<char>(in), {}).find("\"name\":\"LoadMetadataForAOTAssembliesFromWeb\"") != std::string::npos;
      },
      2000);
  Engine::Main().Shutdown();
  trace::Close();
  return Stages(ReadTrace(traceFile));
}

void Print(const char* title, const std::vector<std::vector<StageFigure>>& runs) {
  std::printf("\n%s (best of %zu runs)\n", title, runs.size());
  std::printf("  %-16s %10s %8s %12s %14s\n", "stage", "ms", "frames", "request ms", "overhead ms");
  for (size_t i = 0; i < runs[0].size(); ++i) {
    StageFigure best = runs[0][i];
    for (const auto& run : runs)
      if (i < run.size() && run[i].ms < best.ms) best = run[i];
    const double overhead = best.requestMs >= 0 ? best.ms - best.requestMs : best.ms;
    if (best.requestMs >= 0)
      std::printf("  %-16s %10.2f %8lld %12.2f %14.2f\n", best.name.c_str(), best.ms,
                  static_cast<long long>(best.frames), best.requestMs, overhead);
    else
      std::printf("  %-16s %10.2f %8lld %12s %14.2f\n", best.name.c_str(), best.ms,
                  static_cast<long long>(best.frames), "-", overhead);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing::TestCdn cdn;
  // A 2 MiB background: noise does not compress, so the PNG stays about as large as its pixels.
  std::mt19937 rng(7);
  const Bytes png = testing::EncodePng(724, 724, [&](int, int) {
    return Color{(rng() & 255) / 255.0f, (rng() & 255) / 255.0f, (rng() & 255) / 255.0f, 1};
  });
  cdn.Put("GameConf/hotUpdateConf.json", R"({"version":"2","bgPath":"bg.png","logo":false})");
  cdn.Put("HotUpdate/dll_2.json", "{}");
  cdn.Put("StreamingAssets/bg.png", std::string(png.begin(), png.end()));
  std::printf("background: %.2f MiB PNG; CDN %s\n", png.size() / 1048576.0, cdn.BaseUrl().c_str());

  std::vector<std::vector<StageFigure>> cold, warm;
  for (int i = 0; i < runs; ++i) {
    testing::TempDir scratch("hotshell-bench");
    const std::string dataFolder = scratch / "data";
    cold.push_back(BootOnce(cdn.BaseUrl(), dataFolder, scratch));
    warm.push_back(BootOnce(cdn.BaseUrl(), dataFolder, scratch));
  }
  Print("cold: empty data folder, the background is downloaded", cold);
  Print("warm: the background is cached", warm);
  std::printf("\ngoal: at most one frame (16.7 ms at 60 fps) of overhead per stage\n");
  return 0;
}
