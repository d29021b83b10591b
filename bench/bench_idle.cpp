// What an idle game costs: the CPU time of `hotshell run --headless` at 60 fps once its game has
// started, beside a plain 60 Hz loop (a process that only sleeps to each frame's deadline), both
// measured the same way. Each is run for a short and a long time and the difference of the two
// CPU times (user + system, from wait4) is divided by the difference of the two durations, so
// start-up and the boot drop out. Games: examples/minimal_game (an empty scene but for its root)
// and the sample game, published onto the loopback CDN.
// Goal: the minimal game idle costs at most 2 x the plain loop.
//
// With a display (DISPLAY, e.g. under xvfb-run -a -s "-screen 0 1080x1920x24"), also the sample
// game in a 1080 x 1920 window with SDL's software renderer, measured the same way, beside a
// plain SDL program drawing the same items at 60 Hz: this bench boots the game in a window of its
// own, reads 240 of its paced frames (the items each drew and the rectangles it changed, as
// bench/plain_frames.h does) and draws them again in turn, each to its frame's deadline; its
// figure is that drawing thread's CPU time over the long run.
// Goal: the sample game in the window costs at most 2 x the plain program.
// OTHER, another build's executable, is measured in the window beside this one (a before column).
//
//   build/bench/bench_idle [long-seconds [OTHER]]   (default 8; the short run is 2 s)
//
// With OTHER, each game also runs on it, one after the other.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "app/display.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "runtimes/hotload.h"
#include "child_runs.h"
#include "support/temp_dir.h"
#include "support/test_cdn.h"
#include "plain_frames.h"
#include "publish_bench.h"

namespace {

constexpr double kShortSeconds = 2;

// A plain 60 Hz loop: the floor of holding a frame rate.
int PlainLoop(double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  auto due = Clock::now();
  const auto end = due + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (due < end) {
    due += period;
    std::this_thread::sleep_until(due);
  }
  return 0;
}

// The plain SDL program: boots the game in a 1080 x 1920 software window, reads its paced frames,
// then draws them again in turn at 60 Hz for `seconds`; writes that thread's CPU seconds to `out`.
int PlainWindow(const std::string& cdnUrl, const std::string& package, double seconds, const std::string& out) {
  using namespace hotshell;
  using Clock = std::chrono::steady_clock;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  testing::TempDir data("hotshell-bench-idle-plain");
  Engine& engine = Engine::Main();
  engine.Start(bench::BootConfig(cdnUrl, package, data.path()));
  Application::targetFrameRate(60);
  bool ready = false;
  Debug::Subscribe([&](const std::string& c, const std::string&, LogType) {
    ready = ready || c.find("game ready") != std::string::npos;
  });
  app::Display display(app::DisplayOptions{.width = 1080, .height = 1920});
  display.Open();
  SceneManager::LoadScene("Start_HotFix");
  SDL_Renderer* renderer = display.gui().renderer();
  SDL_Window* window = renderer ? SDL_RenderGetWindow(renderer) : nullptr;
  if (!window || !engine.RunPacedUntil([&] { return ready; }, 3000)) {
    std::fprintf(stderr, "the plain program's game did not start in a window\n");
    return 1;
  }
  engine.RunPacedUntil([] { return false; }, 60);  // the game's first frames
  bench::PlainFrames plain(renderer, SDL_GetWindowSurface(window));
  int recorded = 0;
  engine.RunPacedUntil([&] {
    plain.Record(display.gui(), display.gui().lastChanges(), 0x000000ff);
    return ++recorded == 240;
  }, 240);
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  auto due = Clock::now();
  const auto end = due + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (size_t n = 0; due < end; ++n) {
    plain.Draw(n, window, false);
    due += period;
    std::this_thread::sleep_until(due);
  }
  getrusage(RUSAGE_THREAD, &after);
  auto cpu = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%.6f %zu\n", cpu(after) - cpu(before), plain.items() / plain.size());
  std::fclose(f);
  display.Close();
  engine.Shutdown();
  hotload::Runtime::Main().Reset();
  return 0;
}

// CPU seconds (user + system) a child spent from exec to exit; its output goes to /dev/null.
double CpuSeconds(const std::vector<std::string>& args) {
  const pid_t pid = hotshell::bench::SpawnQuiet(args);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with %d\n", args[0].c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU per second of wall time in percent of one core, past what the short run spent; the last
// argument is the run's length in seconds.
double IdlePercent(std::vector<std::string> args, double longSeconds) {
  args.back() = std::to_string(kShortSeconds);
  const double shortCpu = CpuSeconds(args);
  args.back() = std::to_string(longSeconds);
  const double longCpu = CpuSeconds(args);
  return 100.0 * std::max(0.0, longCpu - shortCpu) / (longSeconds - kShortSeconds);
}

// The sample game in a 1080 x 1920 software window beside the plain SDL program drawing its
// items; the ratio of the two (0 without a display).
double InWindow(const std::string& url, const std::string& package, const std::string& data, double longSeconds,
                const std::string& self, const std::string& other, const std::string& plainOut) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("  %-34s not measured (no display)\n", "the sample game in a window:");
    return 0;
  }
  setenv("SDL_RENDER_DRIVER", "software", 1);
  CpuSeconds({self, "--plain-window", url, package, std::to_string(longSeconds), plainOut});
  double plainCpu = 0;
  size_t items = 0;
  if (std::FILE* f = std::fopen(plainOut.c_str(), "r")) {
    if (std::fscanf(f, "%lf %zu", &plainCpu, &items) != 2) plainCpu = 0;
    std::fclose(f);
  }
  const double plain = 100.0 * plainCpu / longSeconds;
  std::printf("\n  in a 1080 x 1920 window, SDL's software renderer:\n");
  std::printf("  %-34s %8.2f %%   (%zu items a frame)\n", "plain SDL program, the same items", plain, items);
  double ratio = 0;
  for (const std::string& binary : {std::string(HOTSHELL_BINARY), other}) {
    if (binary.empty()) continue;
    const double idle = IdlePercent({binary, "run", "--screen", "1080x1920", "--cdn", url, "--package", package,
                                     "--data", data, "--seconds", ""},
                                    longSeconds);
    if (binary == HOTSHELL_BINARY) ratio = plain > 0 ? idle / plain : 0;
    std::printf("  %-34s %8.2f %%   %.2f x the plain program\n",
                (binary == HOTSHELL_BINARY ? "hotshell run, sample game" : "OTHER run, sample game"), idle,
                plain > 0 ? idle / plain : 0);
  }
  unsetenv("SDL_RENDER_DRIVER");
  return ratio;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--plain-loop") == 0) return PlainLoop(std::atof(argv[2]));
  if (argc == 6 && std::strcmp(argv[1], "--plain-window") == 0)
    return PlainWindow(argv[2], argv[3], std::atof(argv[4]), argv[5]);
  const double longSeconds = argc > 1 ? std::max(kShortSeconds + 2, std::atof(argv[1])) : 8;
  const std::string other = argc > 2 ? argv[2] : "";
  hotshell::testing::TempDir scratch("hotshell-bench-idle");
  struct Game {
    const char* name;
    std::string project;
  };
  const Game games[] = {{"minimal game", HOTSHELL_SAMPLE_GAME "/../minimal_game"},
                        {"sample game", HOTSHELL_SAMPLE_GAME}};
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const double floor = IdlePercent({self, "--plain-loop", ""}, longSeconds);
  std::printf("idle CPU at 60 fps, %% of one core (CPU of a %.0f s run less a %.0f s run, per second)\n\n",
              longSeconds, kShortSeconds);
  std::printf("  %-34s %8.2f %%\n", "plain 60 Hz loop (the floor)", floor);
  std::vector<std::string> binaries{HOTSHELL_BINARY};
  if (!other.empty()) binaries.push_back(other);
  double minimal = 0, window = 0;
  for (size_t i = 0; i < std::size(games); ++i) {
    const std::string out = scratch / ("out" + std::to_string(i));
    std::filesystem::create_directories(out + "/cdn");
    hotshell::testing::TestCdn::Options served;
    served.folder = out + "/cdn";
    hotshell::testing::TestCdn cdn(served);
    const std::string url = hotshell::bench::PublishGame(games[i].project, out, cdn.BaseUrl());
    for (size_t b = 0; b < binaries.size(); ++b) {
      const std::string data = scratch / ("data" + std::to_string(i) + "-" + std::to_string(b));
      // A warm data folder, so both runs boot alike and only their idle time differs.
      CpuSeconds({binaries[b], "run", "--headless", "--cdn", url, "--package", out + "/package", "--data", data,
                  "--seconds", "2"});
      const double idle = IdlePercent({binaries[b], "run", "--headless", "--cdn", url, "--package", out + "/package",
                                       "--data", data, "--seconds", ""},
                                      longSeconds);
      if (i == 0 && b == 0) minimal = idle;
      std::string what = std::string("hotshell run --headless, ") + games[i].name;
      if (b > 0) what = "  the other executable";
      std::printf("  %-34s %8.2f %%   %.1f x the floor\n", what.c_str(), idle, floor > 0 ? idle / floor : 0);
    }
    if (i == 1)
      window = InWindow(url, out + "/package", scratch / "data1-0", longSeconds, self, other, scratch / "plain.txt");
  }
  const double ratio = floor > 0 ? minimal / floor : 0;
  std::printf("\n  goal: the minimal game idle <= 2 x the plain loop: %s (%.1f x)\n", ratio <= 2 ? "met" : "MISSED",
              ratio);
  if (window > 0)
    std::printf("  goal: the sample game in a software window <= 2 x the plain SDL program: %s (%.2f x)\n",
                window <= 2 ? "met" : "MISSED", window);
  return 0;  // figures, not a test
}
