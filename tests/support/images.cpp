/*
 * Builds PNG and JPEG bytes in memory for tests. The two encoders turn the pixel function into
 * RGBA through Pixels and have stb_image_write pass its output to Append. PngClaiming assembles
 * its chunks by hand instead, so its header can state any size without the pixels to match.
 */
#include "support/images.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <vector>

namespace hotshell::testing {
namespace {

std::vector<unsigned char> Pixels(int width, int height, const PixelFunction& pixel) {
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Color c = pixel(x, y);
      // Clamps, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.5, cut
      // to 255.
      for (float v : {c.r, c.g, c.b, c.a}) rgba.push_back(static_cast<unsigned char>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f));
    }
  }
  return rgba;
}

// stb_image_write may deliver one image in several calls, so each piece goes on the end.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& body) {
  PutBigEndian(out, static_cast<uint32_t>(body.size()));
  // The length counts the body alone, but the checksum covers type and body, so those two are
  // joined first.
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

}  // namespace

Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00});
  PutChunk(out, "IEND", {});
  return out;
}

Bytes EncodePng(int width, int height, const PixelFunction& pixel) {
  Bytes out;
  const auto rgba = Pixels(width, height, pixel);
  stbi_write_png_to_func(&Append, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

Bytes EncodeJpeg(int width, int height, const PixelFunction& pixel) {
  Bytes out;
  const auto rgba = Pixels(width, height, pixel);
  stbi_write_jpg_to_func(&Append, &out, width, height, 4, rgba.data(), 95);
  return out;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace hotshell::testing
