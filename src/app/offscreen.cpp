/*
 * Draws into a memory surface through SDL's software renderer, then reads the pixels back singly
 * or as a PNG. The constructor ties the renderer to the surface, and both live as long as the
 * target. To save, pending drawing is flushed, the pixels are converted to RGBA bytes, and the
 * free SavePng encodes them in memory before writing the file.
 */
#include "app/offscreen.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "services/fs.h"

namespace hotshell::app {

OffscreenTarget::OffscreenTarget(int width, int height) : _width(width), _height(height) {
  if (width <= 0 || height <= 0)
    throw std::runtime_error("offscreen target: size " + std::to_string(width) + " x " + std::to_string(height));
  // ARGB8888: the format the software renderer blits and blends fastest.
  _surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!_surface) throw std::runtime_error(std::string("offscreen surface: ") + SDL_GetError());
  _renderer = SDL_CreateSoftwareRenderer(_surface);
  if (!_renderer) {
    // The destructor does not run when a constructor throws, so the surface must be freed here.
    SDL_FreeSurface(_surface);
    throw std::runtime_error(std::string("software renderer: ") + SDL_GetError());
  }
}

OffscreenTarget::~OffscreenTarget() {
  // The renderer draws into the surface, so it goes first.
  SDL_DestroyRenderer(_renderer);
  SDL_FreeSurface(_surface);
}

Rgba OffscreenTarget::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return {};
  // Rows are pitch bytes apart, which may be more than width * 4.
  const auto* row = static_cast<const uint8_t*>(_surface->pixels) + static_cast<size_t>(y) * _surface->pitch;
  uint32_t p = 0;
  std::memcpy(&p, row + static_cast<size_t>(x) * 4, sizeof p);
  // Alpha is the top byte of the packed value: 0xFF102030 gives r 0x10, g 0x20, b 0x30, a 0xFF.
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)};
}

void SavePng(const std::string& file, const uint8_t* rgba, int width, int height, int pitch) {
  Bytes bytes;
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
  };
  if (!stbi_write_png_to_func(append, &bytes, width, height, 4, rgba, pitch))
    throw std::runtime_error("cannot encode the screenshot as PNG");
  fs::WriteAtomic(file, bytes);
}

void OffscreenTarget::SavePng(const std::string& file) const {
  // SDL may queue draw commands; without the flush the surface could lack the latest ones.
  SDL_RenderFlush(_renderer);
  std::vector<uint8_t> rgba(static_cast<size_t>(_width) * _height * 4);
  if (SDL_ConvertPixels(_width, _height, _surface->format->format, _surface->pixels, _surface->pitch,
                        SDL_PIXELFORMAT_RGBA32, rgba.data(), _width * 4) != 0)
    throw std::runtime_error(std::string("cannot read the offscreen pixels: ") + SDL_GetError());
  app::SavePng(file, rgba.data(), _width, _height, _width * 4);
}

}  // namespace hotshell::app
