#pragma once
// A texture as the canvas takes it. The instance names the texture; the pixel buffer's address
// changes when it is loaded anew, so both make up the id.
#include <cstdint>

#include "engine/texture.h"
#include "runtimes/gui/canvas.h"

namespace hotshell::app {

inline gui::ImageSource SourceOf(const Texture2D& t) {
  const auto* data = t.pixels().data();
  const uint64_t id = static_cast<uint64_t>(t.GetInstanceID()) * 0x9E3779B97F4A7C15ull ^
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
  return {id, t.width(), t.height(), data};
}

}  // namespace hotshell::app
