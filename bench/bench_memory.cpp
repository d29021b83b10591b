// What a booted game holds in memory: the resident set of `hotshell run` three seconds after the
// sample game's root has started, headless and in a window (SDL's software renderer; run the bench
// under `xvfb-run -a -s "-screen 0 1080x1920x24"`, else the window half is skipped). The resident
// set is read from the child's /proc/PID/smaps and broken down by mapping (the executable's code
// and data, each shared library, other mapped files, heap and anonymous memory, stacks); the
// heap is split further by the shell's own counters (`run --memory-report`): the font atlas,
// textures, the Lua heap, audio clips. Beside each, a peer measured the same way: headless, curl
// holding a download from the same CDN open (a process that links the same fetching libraries
// and does nothing else); in a window, an SDL program presenting fills at 60 Hz in a window of
// the shell's size with the same renderer. Goals: window <= 48 MiB, headless <= 16 MiB.
//
//   build/bench/bench_memory [runs] [other-hotshell]   (median of the runs; default 3)
//
// With another hotshell executable (another build's, which may lack --memory-report), both are
// run in turns and their totals set side by side.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <nlohmann/json.hpp>

#include "child_runs.h"
#include "support/temp_dir.h"
#include "support/test_cdn.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kSettleSeconds = 3.0;  // after game_started, before the resident set is read

// Resident bytes of one process by kind of mapping, and per shared library.
struct Resident {
  std::map<std::string, double> kinds;      // kind → bytes
  std::map<std::string, double> libraries;  // file name → bytes
  std::map<std::string, double> counters;   // the shell's own, from --memory-report (bytes)
  double total = 0, pss = 0;
};

// One mapping's kind, by its path and permissions.
std::string KindOf(const std::string& path, const std::string& perms, const std::string& exe) {
  if (path == exe) return perms.find('x') != std::string::npos ? "executable: code" : "executable: data";
  if (path.find(".so") != std::string::npos) return "shared libraries";
  if (path == "[heap]" || path.empty()) return "heap and anonymous";
  if (path == "[stack]") return "main stack";
  if (path.rfind("[v", 0) == 0) return "kernel (vdso, vvar)";
  if (path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm", 0) == 0 || path.find("memfd:") != std::string::npos)
    return "shared memory (window image)";
  return "other mapped files (fonts, locale)";
}

Resident ReadSmaps(pid_t pid, const std::string& exe) {
  Resident r;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, kind, library;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      kind = KindOf(path, perms, exe);
      library = kind == "shared libraries" ? std::filesystem::path(path).filename().string() : "";
      continue;
    }
    const bool rss = line.rfind("Rss:", 0) == 0, pss = line.rfind("Pss:", 0) == 0;
    if (!rss && !pss) continue;
    const double bytes = std::atof(line.c_str() + 4) * 1024.0;
    if (pss) {
      r.pss += bytes;
      continue;
    }
    r.kinds[kind] += bytes;
    if (!library.empty()) r.libraries[library] += bytes;
    r.total += bytes;
  }
  return r;
}

bool TraceHas(const std::string& trace, const char* event) {
  std::ifstream in(trace);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(event) != std::string::npos;
}

bool SupportsMemoryReport(const std::string& binary) {
  const std::string probe = "'" + binary + "' run --help 2>/dev/null | grep -q -- --memory-report";
  return std::system(probe.c_str()) == 0;
}

struct Boot {
  std::string binary, cdn, package, data;
  bool window = false;
};

// One boot of the sample game, read once it has settled; the child is stopped after.
Resident Measure(const Boot& b, const std::string& scratch) {
  const std::string trace = scratch + "/trace.jsonl", report = scratch + "/memory.json";
  std::remove(trace.c_str());
  std::remove(report.c_str());
  std::vector<std::string> args{b.binary, "run", "--cdn", b.cdn, "--package", b.package, "--data", b.data,
                                "--trace", trace, "--seconds", "30"};
  if (!b.window) args.emplace_back("--headless");
  const bool counted = SupportsMemoryReport(b.binary);
  if (counted) args.insert(args.end(), {"--memory-report", report});
  // A window draws with SDL's software renderer, as a phone without a GPU driver in reach would.
  const pid_t pid = hotshell::bench::SpawnQuiet(args, {"SDL_RENDER_DRIVER=software"});
  const auto begin = Clock::now();
  auto waited = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
  while (!TraceHas(trace, "\"game_started\"") && waited() < 25) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double started = waited();
  // The report is written three seconds after the game root started, on the main thread between two
  // frames; the resident set is read at once after it.
  while (waited() < 28 && (counted ? !std::filesystem::exists(report) : waited() < started + kSettleSeconds))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (waited() >= 25) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::fprintf(stderr, "%s did not boot the sample game\n", b.binary.c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the report's write is done
  Resident r = ReadSmaps(pid, std::filesystem::canonical(b.binary).string());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (counted) {
    std::ifstream in(report);
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object())
      for (const auto& [name, value] : j.items())
        if (value.is_number()) r.counters[name] = value.get<double>();
  }
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median run's breakdown (the run whose total is the median).
const Resident& MedianRun(std::vector<Resident>& runs) {
  std::sort(runs.begin(), runs.end(), [](const Resident& a, const Resident& b) { return a.total < b.total; });
  return runs[runs.size() / 2];
}

void PrintBreakdown(const Resident& r) {
  for (const auto& [kind, bytes] : r.kinds) {
    std::printf("    %-44s %8.2f MiB\n", kind.c_str(), bytes / kMiB);
    if (kind == "shared libraries") {
      std::vector<std::pair<double, std::string>> top;
      for (const auto& [name, b] : r.libraries) top.emplace_back(b, name);
      std::sort(top.rbegin(), top.rend());
      double rest = 0;
      for (size_t i = 0; i < top.size(); ++i) {
        if (i < 8) std::printf("      %-42s %8.2f MiB\n", top[i].second.c_str(), top[i].first / kMiB);
        else rest += top[i].first;
      }
      if (top.size() > 8) std::printf("      %-42s %8.2f MiB\n", ("the other " + std::to_string(top.size() - 8)).c_str(), rest / kMiB);
    }
    if (kind == "heap and anonymous" && !r.counters.empty()) {
      double counted = 0;
      for (const auto& [name, b] : r.counters) {
        std::printf("      %-42s %8.2f MiB\n", name.c_str(), b / kMiB);
        counted += b;
      }
      std::printf("      %-42s %8.2f MiB\n", "the rest (allocator, objects, stacks)", std::max(0.0, bytes - counted) / kMiB);
    }
  }
  std::printf("    %-44s %8.2f MiB   (proportional share: %.2f MiB)\n", "total resident", r.total / kMiB, r.pss / kMiB);
}

// The window's peer: the shell's window (a portrait phone screen fitting the display, the
// display's own image of a software renderer) presenting a few fills each frame until killed.
int SdlWindow() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int height = std::max(480, std::min(1920, usable.h * 9 / 10)), width = height * 1080 / 1920;
  SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) return 1;
  for (int frame = 0;; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    SDL_SetRenderDrawColor(renderer, 40, 20, 60, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 250, 190, 80, 255);
    const SDL_Rect bar{width / 10, height * 8 / 10, (frame % 60 + 1) * width / 75, height / 50};
    SDL_RenderFillRect(renderer, &bar);
    SDL_RenderPresent(renderer);
    SDL_Delay(16);
  }
}

// A peer's resident set, read once it has settled.
Resident MeasurePeer(const std::vector<std::string>& args, int settleMs) {
  const pid_t pid = hotshell::bench::SpawnQuiet(args);
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  Resident r = ReadSmaps(pid, args[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--sdl-window") == 0) return SdlWindow();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::string> binaries{HOTSHELL_BINARY};
  if (argc > 2) binaries.emplace_back(argv[2]);
  hotshell::testing::TempDir scratch("hotshell-bench-memory");
  std::filesystem::create_directories(scratch / "out/cdn");
  hotshell::testing::TestCdn::Options served;
  served.folder = scratch / "out/cdn";
  hotshell::testing::TestCdn cdn(served);
  const std::string url = hotshell::bench::PublishGame(HOTSHELL_SAMPLE_GAME, scratch / "out", cdn.BaseUrl());
  std::ofstream(served.folder + "/peer.bin") << std::string(1 << 20, 'x');  // a download that lasts

  const char* display = std::getenv("DISPLAY");
  std::vector<bool> modes{false};
  if (display && *display) modes.push_back(true);
  else std::printf("no DISPLAY: the window half is skipped (run under xvfb-run -a -s \"-screen 0 1080x1920x24\")\n\n");

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::printf("resident memory of `hotshell run`, the sample game %.0f s after its game root started (median of %d)\n\n",
              kSettleSeconds, runs);
  bool met = true;
  for (const bool window : modes) {
    const double goal = window ? 48 : 16;
    const Resident peer =
        window ? MeasurePeer({self, "--sdl-window"}, 1500)
               : MeasurePeer({"/usr/bin/curl", "-s", "-o", "/dev/null", "--limit-rate", "1k", cdn.BaseUrl() + "peer.bin"},
                             500);
    std::printf("  peer, %s: %.2f MiB\n", window ? "an SDL program presenting fills in a window of the same size" :
                                                   "curl holding a download from the CDN open", peer.total / kMiB);
    std::vector<std::vector<Resident>> all(binaries.size());
    for (int run = 0; run < runs; ++run) {
      for (size_t i = 0; i < binaries.size(); ++i) {
        // A warm data folder of its own for each executable and mode, so each run boots alike.
        Boot b{binaries[i], url, scratch / "out/package",
               scratch / ("data-" + std::to_string(i) + (window ? "-window" : "-headless")), window};
        if (run == 0) Measure(b, scratch.path());  // the cold boot fills the cache
        all[i].push_back(Measure(b, scratch.path()));
      }
    }
    std::printf("  %s\n", window ? "in a window (SDL's software renderer)" : "headless");
    for (size_t i = 0; i < binaries.size(); ++i) {
      std::vector<double> totals;
      for (const Resident& r : all[i]) totals.push_back(r.total);
      const double total = Median(totals);
      std::printf("  %s: %.2f MiB (runs %.2f to %.2f)\n", binaries[i].c_str(), total / kMiB,
                  *std::min_element(totals.begin(), totals.end()) / kMiB, *std::max_element(totals.begin(), totals.end()) / kMiB);
      PrintBreakdown(MedianRun(all[i]));
      if (i == 0) {
        const bool ok = total / kMiB <= goal;
        met = met && ok;
        std::printf("  goal: %s resident <= %.0f MiB: %s (%.2f MiB, %.2f x the goal, %.2f x the peer)\n\n",
                    window ? "window" : "headless", goal, ok ? "met" : "MISSED", total / kMiB, total / kMiB / goal,
                    peer.total > 0 ? total / peer.total : 0);
      } else {
        std::printf("\n");
      }
    }
  }
  std::printf("  goals %s\n", met ? "met" : "MISSED");
  return 0;  // figures, not a test
}
