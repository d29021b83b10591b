// gzip inflate with the size-trailer rule, and gzip deflate for publishing, on zlib.
#define ZLIB_CONST
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/codec.h"

namespace hotshell::codec {
namespace {

// Deflate expands at most 1032:1 (a 258-byte match per two bits), so no stream of the input's
// size can produce more than this. A larger trailer is damaged or hostile input, and is refused
// before the output is allocated rather than reserving up to 2 GiB for it.
constexpr uint64_t kMaxRatio = 1032;
constexpr uint64_t kRatioSlack = 1024;

constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // gzip wrapper only; zlib and raw data are refused

struct Inflater {
  z_stream s{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&s);
  }
};

struct Deflater {
  z_stream s{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&s);
  }
};

std::string ZlibText(const z_stream& s, int rc) {
  if (s.msg) return s.msg;
  switch (rc) {
    case Z_MEM_ERROR: return "out of memory";
    case Z_NEED_DICT: return "needs a preset dictionary";
    case Z_STREAM_ERROR: return "invalid stream state";
    default: return "zlib error " + std::to_string(rc);
  }
}

int32_t SizeTrailer(ByteView input) {
  const uint8_t* t = input.data() + input.size() - 4;
  const uint32_t raw = uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
  return static_cast<int32_t>(raw);
}

}  // namespace

Bytes GzipInflate(ByteView input) {
  if (input.size() < 4)
    throw Error("gzip data of " + std::to_string(input.size()) + " bytes has no 4-byte size trailer");
  const int32_t length = SizeTrailer(input);
  if (length < 0) throw Error("gzip size trailer states a negative length (" + std::to_string(length) + ")");
  if (static_cast<uint64_t>(length) > input.size() * kMaxRatio + kRatioSlack)
    throw Error("gzip size trailer states " + std::to_string(length) + " bytes, more than " +
                std::to_string(input.size()) + " bytes of gzip data can hold");

  Inflater z;
  int rc = inflateInit2(&z.s, kGzipWindowBits);
  if (rc != Z_OK) throw Error("gzip inflate cannot start: " + ZlibText(z.s, rc));
  z.open = true;

  Bytes out(static_cast<size_t>(length));  // the one allocation; what the stream does not fill stays zero
  uint8_t none = 0;                        // zlib wants an output pointer even for no room
  z.s.next_out = out.empty() ? &none : out.data();
  z.s.avail_out = static_cast<uInt>(out.size());

  const uint8_t* next = input.data();
  size_t left = input.size();
  for (;;) {
    if (z.s.avail_in == 0 && left > 0) {
      const size_t chunk = left < UINT_MAX ? left : UINT_MAX;
      z.s.next_in = next;
      z.s.avail_in = static_cast<uInt>(chunk);
      next += chunk;
      left -= chunk;
    }
    // Even with no room for output this runs once, so the header is checked for every input.
    rc = inflate(&z.s, Z_FINISH);
    if (rc == Z_STREAM_END) break;  // the stream ended: bytes it did not produce stay zero
    // zlib checks the CRC before the length, so this error means the content came out intact and
    // only the size field differs from it: the rule says the trailer decides the output's length.
    if (rc == Z_DATA_ERROR && z.s.msg && std::string_view(z.s.msg) == "incorrect length check") break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw Error("not valid gzip data: " + ZlibText(z.s, rc));
    if (z.s.avail_out == 0) break;  // the stated length is reached: nothing beyond it is read
    if (z.s.avail_in == 0 && left == 0) throw Error("gzip data ends before its stream does (truncated)");
  }
  return out;
}

Bytes GunzipBounded(ByteView input, size_t maxBytes) {
  Inflater z;
  int rc = inflateInit2(&z.s, kGzipWindowBits);
  if (rc != Z_OK) throw Error("gzip inflate cannot start: " + ZlibText(z.s, rc));
  z.open = true;
  Bytes out;
  uint8_t chunk[16384];
  const uint8_t* next = input.data();
  size_t left = input.size();
  bool inStream = true;
  while (left > 0 || z.s.avail_in > 0) {
    if (!inStream) {  // a further member follows the one that ended
      rc = inflateReset(&z.s);
      if (rc != Z_OK) throw Error("gzip inflate cannot restart: " + ZlibText(z.s, rc));
      inStream = true;
    }
    if (z.s.avail_in == 0) {
      const size_t piece = left < UINT_MAX ? left : UINT_MAX;
      z.s.next_in = next;
      z.s.avail_in = static_cast<uInt>(piece);
      next += piece;
      left -= piece;
    }
    z.s.next_out = chunk;
    z.s.avail_out = sizeof chunk;
    rc = inflate(&z.s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw Error("not valid gzip data: " + ZlibText(z.s, rc));
    const size_t produced = sizeof chunk - z.s.avail_out;
    if (out.size() + produced > maxBytes)
      throw Error("gzip content exceeds " + std::to_string(maxBytes) + " bytes");
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_STREAM_END) inStream = false;
    else if (rc == Z_BUF_ERROR && z.s.avail_in == 0 && left == 0) break;
  }
  if (inStream) throw Error("gzip data ends before its stream does (truncated)");
  return out;
}

Bytes GzipDeflate(ByteView input, int level) {
  // The size trailer must read back as a non-negative signed 32-bit length.
  if (input.size() > static_cast<size_t>(INT32_MAX))
    throw Error("gzip content of " + std::to_string(input.size()) + " bytes is too large for its size trailer");

  Deflater z;
  int rc = deflateInit2(&z.s, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw Error("gzip deflate cannot start (level " + std::to_string(level) + "): " + ZlibText(z.s, rc));
  z.open = true;

  Bytes out(deflateBound(&z.s, static_cast<uLong>(input.size())));
  z.s.next_in = input.data();
  z.s.avail_in = static_cast<uInt>(input.size());
  z.s.next_out = out.data();
  z.s.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&z.s, Z_FINISH);  // deflateBound leaves room to finish in one call
  if (rc != Z_STREAM_END) throw Error("gzip deflate failed: " + ZlibText(z.s, rc));
  out.resize(z.s.total_out);
  return out;
}

}  // namespace hotshell::codec
