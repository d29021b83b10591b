// The texture cache: one SDL texture per image id on the attached renderer, uploaded on first use
// and released once the image has gone unused for a while (or all at once when the renderer goes).
#include <SDL.h>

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
  SDL_Texture* t = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, image.rgba, image.width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  _textures[image.id] = {t, _frame};
  return t;
}

void ImGuiBackend::ReleaseTextures(bool all) {
  for (auto it = _textures.begin(); it != _textures.end();) {
    if (all || _frame - it->second.lastUsed > kTextureIdleFrames) {
      SDL_DestroyTexture(it->second.texture);
      it = _textures.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace hotshell::gui
