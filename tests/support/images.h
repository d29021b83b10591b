#pragma once
// Small images made in memory for tests: PNG and JPEG bytes of a given size and colour pattern.
#include <functional>
#include <string>

#include "services/bytes.h"
#include "services/math.h"

namespace hotshell::testing {

using PixelFunction = std::function<Color(int x, int y)>;  // y = 0 is the top row

Bytes EncodePng(int width, int height, const PixelFunction& pixel);
Bytes EncodeJpeg(int width, int height, const PixelFunction& pixel);
// A well-formed PNG header claiming width × height pixels, followed by a few bytes of image data
// and the end chunk: what a hostile server sends to make a decoder allocate.
Bytes PngClaiming(uint32_t width, uint32_t height);
std::string AsText(const Bytes& bytes);

}  // namespace hotshell::testing
