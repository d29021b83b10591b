#pragma once
// gzip inflate with the size-trailer rule, gzip deflate for publishing, patches between two
// versions of a file, MD5, and UTF-8 encoding.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "services/bytes.h"

namespace hotshell::codec {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Inflates one gzip stream into an output of exactly the length its last four bytes state
// (little-endian signed 32-bit). A shorter stream leaves the rest zero; content beyond the
// length is not read. Throws Error for an input under four bytes, a negative length, data
// that is not gzip, and a length that no deflate stream of this input size can produce.
Bytes GzipInflate(ByteView input);

Bytes GzipDeflate(ByteView input, int level = 6);  // one gzip stream with a size trailer

// Inflates gzip data as a web server's Content-Encoding sends it: one or more members, read to the
// end, each member's CRC and length checked as gunzip checks them (no size-trailer rule). Throws
// Error for data that is not gzip, a cut stream, or content longer than maxBytes (checked as it
// inflates, so a small body cannot claim much memory).
Bytes GunzipBounded(ByteView input, size_t maxBytes);

// A patch that turns `base` into `result` (one zstd frame with `base` as its referenced prefix,
// long-distance matching, a window over both, the result's size and a checksum). For publishing:
// slow for large files at high levels. Throws Error when base and result together exceed 2 GiB.
Bytes MakePatch(ByteView base, ByteView result, int level = 9);
// The result of a downloaded patch: exactly `resultSize` bytes (the size the caller knows from
// elsewhere) or Error. Nothing but the output and the decoder's fixed state (about 200 KiB) is
// allocated, and only after the frame's header has stated that size; damaged or hostile bytes
// fail with Error.
Bytes ApplyPatch(ByteView base, ByteView patch, size_t resultSize);

std::string Md5Hex(ByteView data);  // 32 lowercase hex digits
std::string Hex(ByteView bytes);     // two lowercase hex digits a byte, in order

// Incremental MD5 for data that arrives in pieces.
class Md5 {
 public:
  Md5();
  ~Md5();
  void Update(ByteView data);
  std::string FinishHex();  // the digest of everything so far; then starts afresh

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace hotshell::codec
