#include "services/clock.h"

#include <chrono>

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

}  // namespace hotshell::clock
