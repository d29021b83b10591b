// Applying a downloaded patch: the first two bytes are the result size the release would give
// (at most 64 KiB), the rest the patch, applied to a fixed 4 KiB base. Any bytes give exactly
// that many bytes or codec::Error, never more.
#include "fuzz_support.h"
#include "services/codec.h"

namespace {
// The base the seeds were made against: 4096 bytes of a fixed generator.
const hotshell::Bytes& Base() {
  static const hotshell::Bytes base = [] {
    hotshell::Bytes b(4096);
    uint32_t x = 2024;
    for (uint8_t& c : b) x = x * 1664525u + 1013904223u, c = static_cast<uint8_t>(x >> 24);
    return b;
  }();
  return base;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  if (size < 2) return 0;
  const size_t expected = size_t{data[0]} | size_t{data[1]} << 8;
  try {
    const Bytes result = codec::ApplyPatch(Base(), ByteView(data + 2, size - 2), expected);
    fuzz::Require(result.size() == expected, "a patch made other than the expected size");
  } catch (const codec::Error&) {
  }
  return 0;
}
