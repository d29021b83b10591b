// Patches between two versions of a file, on libzstd: the old version is referenced as a prefix
// the new one's frame may copy from, with long-distance matching and a window that spans both.
#include <zstd.h>

#include <memory>
#include <string>

#include "services/codec.h"

namespace hotshell::codec {
namespace {

// Prefix and result must both fit in the window, and a frame's window is at most 2^31 bytes
// (2^30 where size_t is 32 bits).
constexpr int kMaxWindowLog = sizeof(size_t) == 4 ? 30 : 31;
constexpr int kMinWindowLog = 10;

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

void Require(size_t rc, const char* what) {
  if (ZSTD_isError(rc)) throw Error(std::string(what) + ": " + ZSTD_getErrorName(rc));
}

int WindowLogFor(uint64_t bytes) {
  int log = kMinWindowLog;
  while (log < kMaxWindowLog && (uint64_t{1} << log) < bytes) ++log;
  if ((uint64_t{1} << log) < bytes) throw Error("a patch spans at most 2^" + std::to_string(kMaxWindowLog) + " bytes");
  return log;
}

}  // namespace

Bytes MakePatch(ByteView base, ByteView result, int level) {
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> c(ZSTD_createCCtx());
  if (!c) throw Error("cannot make a patch: out of memory");
  const int windowLog = WindowLogFor(uint64_t{base.size()} + result.size());
  Require(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level), "patch level");
  Require(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, windowLog), "patch window");
  Require(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1), "patch matching");
  Require(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1), "patch checksum");
  Require(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 1), "patch size");
  Require(ZSTD_CCtx_refPrefix(c.get(), base.data(), base.size()), "patch base");
  Bytes out(ZSTD_compressBound(result.size()));
  const size_t written = ZSTD_compress2(c.get(), out.data(), out.size(), result.data(), result.size());
  Require(written, "cannot make a patch");
  out.resize(written);
  return out;
}

Bytes ApplyPatch(ByteView base, ByteView patch, size_t resultSize) {
  // Everything the frame claims is checked before the output is allocated: one frame, nothing
  // after it, and exactly the size the caller expects.
  const unsigned long long claimed = ZSTD_getFrameContentSize(patch.data(), patch.size());
  if (claimed == ZSTD_CONTENTSIZE_ERROR) throw Error("not a patch");
  if (claimed == ZSTD_CONTENTSIZE_UNKNOWN) throw Error("the patch does not state its result's size");
  if (claimed != resultSize)
    throw Error("the patch makes " + std::to_string(claimed) + " bytes where " + std::to_string(resultSize) +
                " are expected");
  const size_t frame = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
  Require(frame, "the patch is cut short or damaged");
  if (frame != patch.size()) throw Error("the patch has bytes after its frame");

  std::unique_ptr<ZSTD_DCtx, FreeDCtx> d(ZSTD_createDCtx());
  if (!d) throw Error("cannot apply a patch: out of memory");
  // Decoding into one flat buffer needs no window of its own: the output and the referenced
  // base are the window, so the largest window is allowed.
  Require(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, kMaxWindowLog), "patch window");
  Require(ZSTD_DCtx_refPrefix(d.get(), base.data(), base.size()), "patch base");
  Bytes out(resultSize);
  const size_t made = ZSTD_decompressDCtx(d.get(), out.data(), out.size(), patch.data(), patch.size());
  Require(made, "the patch does not apply");
  if (made != resultSize) throw Error("the patch made " + std::to_string(made) + " bytes, not " + std::to_string(resultSize));
  return out;
}

}  // namespace hotshell::codec
