// Boots killed with SIGKILL, on a fresh data folder (cold) and on one holding the release before
// (an update): at random moments (seeded; the seed is printed, HOTSHELL_SOAK_SEED repeats a run)
// and right after the k-th cache or settings write (run --crash-after-write). After every kill
// the data folder holds nothing damaged, and a normal boot on it reaches the game and leaves it
// consistent, without temporaries.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faults/boot_harness.h"

namespace hotshell::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kKillsPerCase = 8;  // a sanitized boot takes several times as long
#else
constexpr int kKillsPerCase = 15;
#endif

enum class Start { Cold, Update };

// A finished 1.0.1 boot's data folder, made once: the device an update starts from.
const std::string& WarmFolder() {
  static TempDir folder("hotshell-soak-warm");
  static const bool made = [] {
    BootRig rig(Releases::Get().v1);
    if (!rig.Boot({}).GameReady()) throw std::runtime_error("the 1.0.1 boot that the updates start from failed");
    std::filesystem::remove_all(folder.path());
    std::filesystem::copy(rig.data(), folder.path(), std::filesystem::copy_options::recursive);
    return true;
  }();
  (void)made;
  return folder.path();
}

std::unique_ptr<BootRig> Device(Start start) {
  auto rig = std::make_unique<BootRig>(Releases::Get().v2);
  if (start == Start::Update) rig->UseData(WarmFolder());
  return rig;
}

// Both starts end on 1.0.2: the update re-downloads every image (1.0.2 names other versions) and
// keeps only the background.
constexpr const char* kReady = "Kiln: game ready (version 1.0.2 from the CDN)";

struct Reference {
  double seconds = 0;  // a whole boot, start-up included
  int writes = 0;      // cache and settings writes of a whole boot
};

Reference Measure(Start start) {
  auto rig = Device(start);
  const BootOutcome boot = rig->Boot({});
  EXPECT_TRUE(boot.Logged(kReady)) << boot.log;
  std::cout << "a whole " << (start == Start::Cold ? "cold boot" : "update") << ": " << boot.child.seconds << " s, "
            << boot.Writes() << " cache and settings writes\n";
  return {boot.child.seconds, boot.Writes()};
}

unsigned Seed() {
  static const unsigned seed = [] {
    const char* given = std::getenv("HOTSHELL_SOAK_SEED");
    return given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  }();
  return seed;
}

// One kill and the boot after it; the problems found, empty when there are none.
std::atomic<int> killedBoots{0};

std::vector<std::string> KillAndBoot(Start start, const BootOptions& kill, const std::string& what) {
  std::vector<std::string> problems;
  auto rig = Device(start);
  const BootOutcome killed = rig->Boot(kill);
  if (killed.child.signal == SIGKILL) ++killedBoots;
  if (kill.crashAfterWrite > 0 && killed.child.signal != SIGKILL)
    problems.push_back("it was not killed at the write: " + killed.child.Describe());
  if (killed.child.signal != 0 && killed.child.signal != SIGKILL)
    problems.push_back("it crashed: " + killed.child.Describe());
  for (const std::string& p : CheckDataFolder(rig->data(), killed.GameReady(), true)) problems.push_back("after the kill: " + p);
  const BootOutcome after = rig->Boot({});
  if (after.child.signal != 0 || after.child.exitCode != 0) problems.push_back("the boot after it: " + after.child.Describe());
  if (!after.Logged(kReady))
    problems.push_back("the boot after it did not reach the game, last stage " + after.LastStage());
  for (const std::string& p : CheckDataFolder(rig->data(), true, false)) problems.push_back("after the next boot: " + p);
  for (std::string& p : problems) p = what + ": " + p;
  return problems;
}

// Runs the kills a few at a time: a boot is mostly waiting on loopback and the frame pacing.
void Soak(const std::vector<std::pair<std::string, BootOptions>>& kills, Start start) {
  std::vector<std::vector<std::string>> problems(kills.size());
  killedBoots = 0;
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      for (size_t i = next++; i < kills.size(); i = next++) problems[i] = KillAndBoot(start, kills[i].second, kills[i].first);
    });
  for (std::thread& t : workers) t.join();
  std::cout << kills.size() << " boots, " << killedBoots << " of them killed before they finished, each followed by a "
            << "normal boot\n";
  for (const auto& list : problems)
    for (const std::string& p : list) ADD_FAILURE() << p;
}

void SoakAtRandomMoments(Start start, unsigned caseSeed) {
  const Reference reference = Measure(start);
  std::mt19937 random(caseSeed);
  std::uniform_real_distribution<double> moment(0, reference.seconds);
  std::vector<std::pair<std::string, BootOptions>> kills;
  for (int i = 0; i < kKillsPerCase; ++i) {
    BootOptions o;
    const double at = moment(random);
    o.killAt = std::chrono::microseconds(static_cast<long>(at * 1e6));
    kills.emplace_back("killed at " + std::to_string(at) + " s", o);
  }
  Soak(kills, start);
}

void SoakAfterEachWrite(Start start) {
  const Reference reference = Measure(start);
  ASSERT_GT(reference.writes, 0);
  std::vector<std::pair<std::string, BootOptions>> kills;
  for (int i = 0; i < kKillsPerCase; ++i) {
    BootOptions o;
    o.crashAfterWrite = 1 + i % reference.writes;
    kills.emplace_back("killed after write " + std::to_string(o.crashAfterWrite) + " of " +
                           std::to_string(reference.writes), o);
  }
  Soak(kills, start);
}

TEST(KillSoak, ColdBootsKilledAtRandomMoments) {
  std::cout << "kill soak seed " << Seed() << " (HOTSHELL_SOAK_SEED repeats it)\n";
  SoakAtRandomMoments(Start::Cold, Seed());
}

TEST(KillSoak, UpdatesKilledAtRandomMoments) {
  std::cout << "kill soak seed " << Seed() << " (HOTSHELL_SOAK_SEED repeats it)\n";
  SoakAtRandomMoments(Start::Update, Seed() + 1);
}

TEST(KillSoak, ColdBootsKilledAfterEachWrite) { SoakAfterEachWrite(Start::Cold); }

TEST(KillSoak, UpdatesKilledAfterEachWrite) { SoakAfterEachWrite(Start::Update); }

}  // namespace
}  // namespace hotshell::testing
