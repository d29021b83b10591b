// gzip inflate of downloaded images: any bytes give an output of the trailer's length or an Error.
// The same bytes as a text's gzip Content-Encoding: an output within its bound or an Error.
#include "fuzz_support.h"
#include "services/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  try {
    const Bytes out = codec::GzipInflate(fuzz::View(data, size));
    // The trailer states the length; the output has exactly that many bytes.
    const uint32_t stated = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                            uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
    fuzz::Require(out.size() == stated, "inflated length is the trailer's");
  } catch (const codec::Error&) {
  }
  try {
    constexpr size_t kBound = 1 << 20;
    fuzz::Require(codec::GunzipBounded(fuzz::View(data, size), kBound).size() <= kBound, "inflated text within its bound");
  } catch (const codec::Error&) {
  }
  return 0;
}
