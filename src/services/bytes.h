#pragma once
// Byte buffers shared by every platform kind.
#include <cstdint>
#include <span>
#include <vector>

namespace hotshell {
using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
}  // namespace hotshell
