#include "services/clock.h"

#include <chrono>
#include <thread>

namespace hotshell::clock {
namespace {

std::chrono::steady_clock::time_point Origin() {
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  return origin;
}

// Taken while the program starts, so "since start-up" does not mean "since the first reading".
[[maybe_unused]] const auto kTakenAtStartup = Origin();

}  // namespace

double SecondsSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Origin()).count();
}

void SleepUntil(double seconds) {
  std::this_thread::sleep_until(Origin() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds)));
}

}  // namespace hotshell::clock
