// The texture cache: one SDL texture per image id on the attached renderer, uploaded on first use
// and released once the image has gone unused for a while (or all at once when the renderer goes).
#include <SDL.h>

#include <vector>

#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

namespace {
constexpr int64_t kTextureIdleFrames = 120;  // an image unused this long loses its texture
}  // namespace

SDL_Texture* ImGuiBackend::TextureFor(const ImageSource& image) {
  if (!_renderer || !image.rgba || image.width <= 0 || image.height <= 0) return nullptr;
  if (auto it = _textures.find(image.id); it != _textures.end()) {
    it->second.lastUsed = _frame;
    return it->second.texture;
  }
  SDL_Texture* t = CreateTexture(image.rgba, image.width, image.height);
  if (t) _textures[image.id] = {t, _frame};
  return t;
}

// Textures are kept as ARGB8888, which the software renderer blits and blends fastest; whether
// every texel is opaque is noted so that opaque images can be copied without blending.
SDL_Texture* ImGuiBackend::CreateTexture(const uint8_t* rgba, int width, int height) {
  SDL_Texture* t = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!t) return nullptr;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t> argb(n);
  bool opaque = true;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba + i * 4;
    argb[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    opaque = opaque && p[3] == 255;
  }
  SDL_UpdateTexture(t, nullptr, argb.data(), width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  // Triangles ignore the mode on the software renderer, which samples the nearest texel; copies
  // sample the same way there, so both draw an image alike.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(_renderer, &info);
  SDL_SetTextureScaleMode(t, info.flags & SDL_RENDERER_SOFTWARE ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  _opaque[t] = opaque;
  return t;
}

void ImGuiBackend::ReleaseTextures(bool all) {
  for (auto it = _textures.begin(); it != _textures.end();) {
    if (all || _frame - it->second.lastUsed > kTextureIdleFrames) {
      _opaque.erase(it->second.texture);
      SDL_DestroyTexture(it->second.texture);
      it = _textures.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace hotshell::gui
