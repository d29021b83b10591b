// What an idle game costs: the CPU time of `hotshell run --headless` at 60 fps once its game has
// started, beside a plain 60 Hz loop (a process that only sleeps to each frame's deadline), both
// measured the same way. Each is run for a short and a long time and the difference of the two
// CPU times (user + system, from wait4) is divided by the difference of the two durations, so
// start-up and the boot drop out. Games: examples/minimal_game (an empty scene but for its root)
// and the sample game, published onto the loopback CDN.
// Goal: the minimal game idle costs at most 2 x the plain loop.
//
//   build/bench/bench_idle [long-seconds] [other-hotshell]   (default 8; the short run is 2 s)
//
// With another hotshell executable (another build's), each game runs on both, one after the other.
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

#include "child_runs.h"
#include "support/temp_dir.h"
#include "support/test_cdn.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--plain-loop") == 0) return PlainLoop(std::atof(argv[2]));
  const double longSeconds = argc > 1 ? std::max(kShortSeconds + 2, std::atof(argv[1])) : 8;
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
  if (argc > 2) binaries.emplace_back(argv[2]);
  double minimal = 0;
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
  }
  const double ratio = floor > 0 ? minimal / floor : 0;
  std::printf("\n  goal: the minimal game idle <= 2 x the plain loop: %s (%.1f x)\n", ratio <= 2 ? "met" : "MISSED",
              ratio);
  return 0;  // figures, not a test
}
