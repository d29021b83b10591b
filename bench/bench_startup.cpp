// Start-up of the shell itself: `hotshell run --headless` of the published sample game from the
// loopback CDN, exec to the end of the first frame and exec to the game root (cold: an empty data
// folder; warm: the cold run's), each read off the run's trace as its lines appear. Next to them,
// exec to exit of /bin/true and of `curl --version`, started the same way: the floor of starting
// any process and of starting one that links a comparable set of libraries. The first frame is
// split by the run's own trace: before its clock starts (the dynamic loader, static
// initialisation), the font atlas's first build, and the rest of start-up and the frame.
//
//   build/bench/bench_startup [runs] [other-hotshell]   (median of the runs; default 9)
//
// With another hotshell executable (another build's), both are run in turns and set side by side.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_cdn.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  return pid;
}

double ExecToExit(const std::vector<std::string>& args) {
  const auto begin = Clock::now();
  const pid_t pid = Spawn(args, true);
  int status = 0;
  waitpid(pid, &status, 0);
  return MsSince(begin);
}

struct Boot {
  double firstFrame = -1, gameStarted = -1;
  double firstFrameOwn = -1;  // as the run's own trace states it, from its clock's zero (static initialisation)
  double fontMs = 0;          // the font atlas's first build, from the trace
};

double NumberAfter(const std::string& text, size_t from, const char* key) {
  const size_t at = text.find(key, from);
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + std::strlen(key));
}

// Watches the trace as the run writes it (each trace line is flushed as written).
Boot RunShell(const std::string& binary, const std::string& cdn, const std::string& package, const std::string& data,
              const std::string& trace) {
  std::remove(trace.c_str());
  const auto begin = Clock::now();
  const pid_t pid = Spawn({binary, "run", "--headless", "--cdn", cdn, "--package", package, "--data", data,
                           "--trace", trace, "--seconds", "10"},
                          true);
  Boot boot;
  std::string seen;
  size_t offset = 0;
  while (boot.gameStarted < 0 && MsSince(begin) < 10000) {
    std::ifstream in(trace);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset += chunk.size();
    seen += chunk;
    const double now = MsSince(begin);
    if (const size_t at = seen.find("\"first_frame\",\"ms\":"); boot.firstFrame < 0 && at != std::string::npos) {
      boot.firstFrame = now;
      boot.firstFrameOwn = NumberAfter(seen, at, "\"ms\":");
      if (const size_t font = seen.find("\"font_atlas\""); font < at) boot.fontMs = NumberAfter(seen, font, "\"ms\":");
    }
    if (seen.find("\"game_started\"") != std::string::npos) boot.gameStarted = now;
    if (boot.gameStarted < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (boot.gameStarted < 0) {
    std::fprintf(stderr, "the run did not reach the game root; trace %s\n", trace.c_str());
    std::exit(1);
  }
  return boot;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// One executable's figures over the runs.
struct Figures {
  std::string binary;
  std::vector<double> coldFirst, coldGame, warmFirst, warmGame, ownFirst, fontMs;
};

void Row(const char* what, const std::vector<Figures>& all, std::vector<double> Figures::*field, bool before = false) {
  std::printf("  %-40s", what);
  for (const Figures& f : all) {
    std::vector<double> v = f.*field;
    if (before)  // exec to the run's clock zero: the first frame less what its own clock saw
      for (size_t i = 0; i < v.size(); ++i) v[i] = f.coldFirst[i] - f.ownFirst[i];
    std::printf(" %10.1f", Median(v));
  }
  std::printf("\n");
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<Figures> all(1);
  all[0].binary = HOTSHELL_BINARY;
  if (argc > 2) all.emplace_back().binary = argv[2];
  hotshell::testing::TempDir scratch("hotshell-bench-startup");
  hotshell::testing::TestCdn::Options served;
  served.folder = scratch / "out/cdn";
  std::system(("mkdir -p '" + served.folder + "'").c_str());
  hotshell::testing::TestCdn cdn(served);
  const std::string publish = std::string("'") + HOTSHELL_BINARY + "' publish '" + HOTSHELL_SAMPLE_GAME + "' --out '" +
                              (scratch / "out") + "' --base-url '" + cdn.BaseUrl() + "' >/dev/null 2>&1";
  if (std::system(publish.c_str()) != 0) {
    std::fprintf(stderr, "cannot publish the sample game\n");
    return 1;
  }
  // The release is one folder under cdn/; the CDN base URL names it.
  std::string cdnUrl;
  for (const auto& e : std::filesystem::directory_iterator(served.folder))
    if (e.is_directory()) cdnUrl = cdn.BaseUrl() + e.path().filename().string() + "/";
  std::vector<double> trueMs, curlMs;
  for (int run = 0; run < runs; ++run) {
    for (size_t b = 0; b < all.size(); ++b) {
      Figures& f = all[b];
      const std::string data = scratch / ("data" + std::to_string(run) + "_" + std::to_string(b));
      const Boot cold = RunShell(f.binary, cdnUrl, scratch / "out/package", data, scratch / "trace.jsonl");
      const Boot warm = RunShell(f.binary, cdnUrl, scratch / "out/package", data, scratch / "trace.jsonl");
      f.coldFirst.push_back(cold.firstFrame), f.coldGame.push_back(cold.gameStarted);
      f.ownFirst.push_back(cold.firstFrameOwn), f.fontMs.push_back(cold.fontMs);
      f.warmFirst.push_back(warm.firstFrame), f.warmGame.push_back(warm.gameStarted);
    }
    trueMs.push_back(ExecToExit({"/bin/true"}));
    curlMs.push_back(ExecToExit({"/usr/bin/curl", "--version"}));
  }
  std::printf("hotshell run --headless, the sample game from the loopback CDN; median of %d runs, ms from exec\n\n",
              runs);
  for (size_t b = 0; b < all.size(); ++b) std::printf("  [%zu] %s\n", b + 1, all[b].binary.c_str());
  std::printf("\n  %-40s", "");
  for (size_t b = 0; b < all.size(); ++b) std::printf(" %8s[%zu]", "ms", b + 1);
  std::printf("\n  %-40s %10.1f\n", "/bin/true, to exit", Median(trueMs));
  std::printf("  %-40s %10.1f\n", "curl --version, to exit", Median(curlMs));
  Row("cold: end of first frame", all, &Figures::coldFirst);
  Row("  before the run's clock starts", all, &Figures::coldFirst, true);
  Row("  after it (its own trace)", all, &Figures::ownFirst);
  Row("    of which the font atlas's first build", all, &Figures::fontMs);
  Row("cold: game root started", all, &Figures::coldGame);
  Row("warm: end of first frame", all, &Figures::warmFirst);
  Row("warm: game root started", all, &Figures::warmGame);
  const double first = Median(all[0].coldFirst);
  std::printf("\n  goal: cold end of first frame <= 25 ms: %s (%.1f)\n", first <= 25 ? "met" : "MISSED", first);
  return 0;  // figures, not a test
}
