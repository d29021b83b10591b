#pragma once
// Decodes the images the shell downloads: PNG and JPEG only, told apart by their first bytes (a
// file's name says nothing about what a CDN or a cache really holds). The size an image claims is
// checked against a pixel budget before anything of that size is allocated, and the pixels are
// decoded straight into the caller's buffer.
#include <cstdint>
#include <string>
#include <vector>

#include "services/bytes.h"

namespace hotshell {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // RGBA, 4 bytes a pixel, the top row first
};

// True with image filled when data is a whole PNG or JPEG of at most maxPixels pixels; otherwise
// false with the reason in error (image is then unspecified).
bool DecodeImage(ByteView data, int64_t maxPixels, DecodedImage& image, std::string& error);

}  // namespace hotshell
