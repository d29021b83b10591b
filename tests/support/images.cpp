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
      for (float v : {c.r, c.g, c.b, c.a}) rgba.push_back(static_cast<unsigned char>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f));
    }
  }
  return rgba;
}

void Append(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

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
