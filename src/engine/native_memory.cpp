/*
 * Keeps running byte counts of native memory, one per kind plus a total, and measures the total
 * against the configured budget. Holders report changes through Charge, usually by way of
 * NativeCharge, which sends only the difference from its last figure. RefuseWhenOver compares the
 * total with the budget and throws the text that OverText builds from the same counters.
 */
#include "engine/native_memory.h"

#include <array>
#include <atomic>
#include <stdexcept>

#include "engine/application.h"

namespace hotshell {
namespace {
constexpr size_t kKinds = static_cast<size_t>(NativeKind::Count);
// Relaxed: the counts are read for a budget decision, never to order other memory. Clips are
// decoded and request bodies land on other threads than the one that reads.
std::array<std::atomic<int64_t>, kKinds> g_held{};
std::atomic<int64_t> g_total{0};

std::string Mebibytes(int64_t bytes) {
  // Adding half a mebibyte before the shift rounds to the nearest whole: 1572864 bytes (1.5 MiB)
  // gives 2, one byte less gives 1.
  return std::to_string((bytes + (1 << 19)) >> 20) + " MiB";
}
}  // namespace

void NativeMemory::Charge(NativeKind kind, int64_t bytes) {
  g_held[static_cast<size_t>(kind)].fetch_add(bytes, std::memory_order_relaxed);
  // A separate add from the one above, so a concurrent reader may briefly see the kinds and the
  // total disagree.
  g_total.fetch_add(bytes, std::memory_order_relaxed);
}

int64_t NativeMemory::Held(NativeKind kind) { return g_held[static_cast<size_t>(kind)].load(std::memory_order_relaxed); }

int64_t NativeMemory::Total() { return g_total.load(std::memory_order_relaxed); }

int64_t NativeMemory::Budget() { return Application::limits().nativeBytes; }

bool NativeMemory::Over() {
  const int64_t budget = Budget();
  // Holding exactly the budget is still allowed.
  return budget > 0 && Total() > budget;
}

void NativeMemory::RefuseWhenOver() {
  if (Over()) throw std::runtime_error(OverText());
}

std::string NativeMemory::OverText() {
  NativeKind largest = NativeKind::Texts;
  // The strict comparison keeps the earlier kind on a tie.
  for (size_t k = 0; k < kKinds; ++k)
    if (Held(static_cast<NativeKind>(k)) > Held(largest)) largest = static_cast<NativeKind>(k);
  std::string message = "not enough memory: scripts hold ";
  message += Mebibytes(Total());
  message += " of native memory, past limits.nativeBytes (";
  message += Mebibytes(Budget());
  message += "); the most in ";
  message += Name(largest);
  message += " (";
  message += Mebibytes(Held(largest));
  message += ")";
  return message;
}

const char* NativeMemory::Name(NativeKind kind) {
  switch (kind) {
    case NativeKind::Texts: return "texts";
    case NativeKind::Meshes: return "meshes";
    case NativeKind::Particles: return "particles";
    case NativeKind::Audio: return "audio";
    case NativeKind::LogEntries: return "log entries";
    case NativeKind::Objects: return "objects";
    case NativeKind::RequestBodies: return "request bodies";
    case NativeKind::Count: break;
  }
  return "?";
}

}  // namespace hotshell
