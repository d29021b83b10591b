// The texture cache: one SDL texture per image id on the attached renderer, uploaded on first use
// and released once the image has gone unused for a while (or all at once when the renderer goes);
// beside them, the scaled copies a software renderer draws images from.
#include <SDL.h>

#include <algorithm>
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
  _textureInfo[t] = {opaque, _nextSerial++};
  return t;
}

ImGuiBackend::PixelBytes ImGuiBackend::pixelBytes() const {
  PixelBytes bytes;
  const auto size = [](SDL_Texture* t) {
    int w = 0, h = 0;
    return t && SDL_QueryTexture(t, nullptr, nullptr, &w, &h) == 0 ? int64_t{4} * w * h : int64_t{0};
  };
  const ImFontAtlas& atlas = *_context->IO.Fonts;
  const int64_t texels = int64_t{atlas.TexWidth} * atlas.TexHeight;
  bytes.fontAtlas = (atlas.TexPixelsAlpha8 ? texels : 0) + (atlas.TexPixelsRGBA32 ? 4 * texels : 0) + size(_fontTexture);
  for (const auto& [id, cached] : _textures) bytes.textures += size(cached.texture);
  if (_scaled) bytes.textures += 4 * _scaled->pixels;
  return bytes;
}

void ImGuiBackend::ReleaseTextures(bool all) {
  if (_scaled) _scaled->Release(all, _frame, kTextureIdleFrames);
  for (auto it = _textures.begin(); it != _textures.end();) {
    if (all || _frame - it->second.lastUsed > kTextureIdleFrames) {
      _textureInfo.erase(it->second.texture);
      SDL_DestroyTexture(it->second.texture);
      it = _textures.erase(it);
    } else {
      ++it;
    }
  }
}


SDL_Texture* ScaledCopies::Get(SDL_Renderer* renderer, SDL_Texture* source, const Key& key, int64_t frame,
                               int64_t budget) {
  if (auto it = entries.find(key); it != entries.end()) {
    it->second.lastUsed = frame;
    return it->second.texture;
  }
  const int64_t size = static_cast<int64_t>(key.dw) * key.dh;
  if (size > budget) return nullptr;
  while (pixels + size > budget) {  // the least recently used go, never one this frame draws
    auto oldest = std::min_element(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
    if (oldest == entries.end() || oldest->second.lastUsed == frame) return nullptr;
    pixels -= static_cast<int64_t>(oldest->first.dw) * oldest->first.dh;
    SDL_DestroyTexture(oldest->second.texture);
    entries.erase(oldest);
  }
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, key.dw, key.dh);
  if (!t) return nullptr;
  // Drawn whole at its size, as the frame would draw it uncut; tint and blending come later.
  SDL_Rect clip{};
  const bool clipped = SDL_RenderIsClipEnabled(renderer);
  SDL_RenderGetClipRect(renderer, &clip);
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  Uint8 r = 255, g = 255, b = 255, a = 255;
  SDL_GetTextureBlendMode(source, &mode);
  SDL_GetTextureColorMod(source, &r, &g, &b);
  SDL_GetTextureAlphaMod(source, &a);
  SDL_SetRenderTarget(renderer, t);
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(source, 255, 255, 255);
  SDL_SetTextureAlphaMod(source, 255);
  // Filtered here, once: an upscaled image drawn from its nearest texels shows them as blocks.
  SDL_ScaleMode scaleMode = SDL_ScaleModeNearest;
  SDL_GetTextureScaleMode(source, &scaleMode);
  SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
  const SDL_Rect src{key.sx, key.sy, key.sw, key.sh};
  SDL_RenderCopy(renderer, source, &src, nullptr);
  SDL_SetTextureScaleMode(source, scaleMode);
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_RenderSetClipRect(renderer, clipped ? &clip : nullptr);
  SDL_SetTextureBlendMode(source, mode);
  SDL_SetTextureColorMod(source, r, g, b);
  SDL_SetTextureAlphaMod(source, a);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
  entries[key] = {t, frame};
  pixels += size;
  return t;
}

void ScaledCopies::Release(bool all, int64_t frame, int64_t idleFrames) {
  for (auto it = entries.begin(); it != entries.end();) {
    if (all || frame - it->second.lastUsed > idleFrames) {
      pixels -= static_cast<int64_t>(it->first.dw) * it->first.dh;
      SDL_DestroyTexture(it->second.texture);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace hotshell::gui
