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
std::string AsText(const Bytes& bytes);

}  // namespace hotshell::testing
