// Patches between two versions of a file: what a publisher makes, a device applies to exactly
// the bytes it was made for, and nothing else gets through.
#include <gtest/gtest.h>

#include "services/codec.h"

namespace hotshell::codec {
namespace {

Bytes Noise(size_t size, uint32_t seed) {
  Bytes out(size);
  for (uint8_t& b : out) seed = seed * 1664525u + 1013904223u, b = static_cast<uint8_t>(seed >> 24);
  return out;
}

// The next version: a few scattered bytes changed, a run inserted and the tail cut.
Bytes NextVersion(Bytes bytes) {
  for (size_t i = 100; i < bytes.size(); i += bytes.size() / 7) bytes[i] ^= 0x5a;
  const Bytes inserted = Noise(300, 7);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), inserted.begin(), inserted.end());
  bytes.resize(bytes.size() - 1000);
  return bytes;
}

TEST(Patch, RoundTripsAndCostsWhatChanged) {
  struct Case {
    const char* what;
    Bytes base, result;
    size_t atMost;  // patch bytes
  } cases[] = {
      {"a changed version", Noise(256 << 10, 1), NextVersion(Noise(256 << 10, 1)), 2000},
      {"an unchanged file", Noise(64 << 10, 2), Noise(64 << 10, 2), 100},
      {"from nothing", {}, Noise(1000, 3), 1100},
      {"to nothing", Noise(1000, 4), {}, 30},
      {"a base whose first bytes read as a dictionary",
       [] { Bytes b = Noise(4096, 5); b[0] = 0x37, b[1] = 0xa4, b[2] = 0x30, b[3] = 0xec; return b; }(),
       NextVersion(Noise(4096, 5)), 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes patch = MakePatch(c.base, c.result);
    EXPECT_LE(patch.size(), c.atMost);
    EXPECT_EQ(ApplyPatch(c.base, patch, c.result.size()), c.result);
  }
}

TEST(Patch, RefusesAnythingButTheResultItWasMadeFor) {
  const Bytes base = Noise(32 << 10, 11), result = NextVersion(base);
  const Bytes patch = MakePatch(base, result);
  Bytes otherBase = base;
  otherBase[otherBase.size() / 3] ^= 1;
  Bytes flipped = patch;
  flipped[flipped.size() / 2] ^= 0x10;
  Bytes trailing = patch;
  trailing.push_back(0);
  const Bytes cut(patch.begin(), patch.end() - 5);
  struct Case {
    const char* what;
    const Bytes& base;
    Bytes patch;
    size_t resultSize;
  } cases[] = {
      {"another base", otherBase, patch, result.size()},
      {"a byte of the patch altered", base, flipped, result.size()},
      {"cut short", base, cut, result.size()},
      {"bytes after the frame", base, trailing, result.size()},
      {"a larger result expected", base, patch, result.size() + 1},
      {"a smaller result expected", base, patch, result.size() - 1},
      {"no patch at all", base, Noise(5000, 12), result.size()},
      {"empty", base, {}, result.size()},
      {"a gzip stream", base, GzipDeflate(result), result.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(ApplyPatch(c.base, c.patch, c.resultSize), Error);
  }
}

// Frames made by hand: magic, a header stating the result's size in one byte (or, with 0xff,
// stating none), and one raw block of `stored` bytes.
Bytes Frame(int statedSize, size_t stored) {
  Bytes f = {0x28, 0xb5, 0x2f, 0xfd};
  if (statedSize < 0) f.insert(f.end(), {0x00, 0x00});  // no size, a 1 KiB window
  else f.insert(f.end(), {0x20, static_cast<uint8_t>(statedSize)});
  const uint32_t block = 1u | static_cast<uint32_t>(stored << 3);  // last block, raw
  f.insert(f.end(), {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block >> 16)});
  const Bytes body = Noise(stored, 21);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

TEST(Patch, ProducesNoMoreThanTheExpectedSize) {
  ASSERT_EQ(ApplyPatch({}, Frame(20, 20), 20), Noise(20, 21)) << "the hand-made frame is valid";
  struct Case {
    const char* what;
    Bytes frame;
    size_t expected;
  } cases[] = {
      {"no size stated", Frame(-1, 20), 20},
      {"more bytes than it states", Frame(10, 20), 10},
      {"fewer bytes than it states", Frame(20, 10), 20},
      {"a size other than the expected one", Frame(20, 20), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(ApplyPatch({}, c.frame, c.expected), Error);
  }
}

}  // namespace
}  // namespace hotshell::codec
