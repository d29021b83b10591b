// What a booted game holds in memory: the resident set of `hotshell run` three seconds after the
// sample game's root has started, headless and in a window (SDL's software renderer; run the bench
// under `xvfb-run -a -s "-screen 0 1080x1920x24"`, else the window half is skipped). The resident
// set is read from the child's /proc/PID/smaps and broken down by mapping (the executable's code
// and data, each shared library, other mapped files, heap and anonymous memory, stacks); the
// heap is split further by the shell's own counters (`run --memory-report`): the font atlas,
// textures, the Lua heap, audio clips and the window's surface. The floor beside each is a process
// that does nothing but link the same libraries (this bench itself, idle), measured the same way.
// Goals: window <= 48 MiB, headless <= 16 MiB.
//
//   build/bench/bench_memory [runs] [other-hotshell]   (median of the runs; default 3)
//
// With another hotshell executable (another build's, which may lack --memory-report), both are
// run in turns and their totals set side by side.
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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/test_cdn.h"

extern char** environ;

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

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  return pid;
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
  const pid_t pid = Spawn(args, {"SDL_RENDER_DRIVER=software"});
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

std::string PublishSample(const std::string& out, const std::string& base) {
  const std::string publish = std::string("'") + HOTSHELL_BINARY + "' publish '" + HOTSHELL_SAMPLE_GAME + "' --out '" + out +
                              "' --base-url '" + base + "' >/dev/null 2>&1";
  if (std::system(publish.c_str()) != 0) {
    std::fprintf(stderr, "cannot publish the sample game\n");
    std::exit(1);
  }
  for (const auto& e : std::filesystem::directory_iterator(out + "/cdn"))
    if (e.is_directory()) return base + e.path().filename().string() + "/";
  std::fprintf(stderr, "no release folder in %s/cdn\n", out.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) {
    pause();  // the floor: this bench's own libraries, doing nothing
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::string> binaries{HOTSHELL_BINARY};
  if (argc > 2) binaries.emplace_back(argv[2]);
  hotshell::testing::TempDir scratch("hotshell-bench-memory");
  std::filesystem::create_directories(scratch / "out/cdn");
  hotshell::testing::TestCdn::Options served;
  served.folder = scratch / "out/cdn";
  hotshell::testing::TestCdn cdn(served);
  const std::string url = PublishSample(scratch / "out", cdn.BaseUrl());

  const char* display = std::getenv("DISPLAY");
  std::vector<bool> modes{false};
  if (display && *display) modes.push_back(true);
  else std::printf("no DISPLAY: the window half is skipped (run under xvfb-run -a -s \"-screen 0 1080x1920x24\")\n\n");

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const pid_t idle = Spawn({self, "--idle"}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Resident floor = ReadSmaps(idle, self);
  kill(idle, SIGKILL);
  waitpid(idle, nullptr, 0);

  std::printf("resident memory of `hotshell run`, the sample game %.0f s after its game root started (median of %d)\n\n",
              kSettleSeconds, runs);
  std::printf("  %-46s %8.2f MiB\n\n", "floor: an idle process linking libcurl, OpenSSL", floor.total / kMiB);
  bool met = true;
  for (const bool window : modes) {
    const double goal = window ? 48 : 16;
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
        std::printf("  goal: %s resident <= %.0f MiB: %s (%.2f MiB, %.2f x the goal)\n\n", window ? "window" : "headless",
                    goal, ok ? "met" : "MISSED", total / kMiB, total / kMiB / goal);
      } else {
        std::printf("\n");
      }
    }
  }
  std::printf("  goals %s\n", met ? "met" : "MISSED");
  return 0;  // figures, not a test
}
