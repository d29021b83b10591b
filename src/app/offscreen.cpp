#include "app/offscreen.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <stdexcept>
#include <vector>

#include "services/fs.h"

namespace hotshell::app {

OffscreenTarget::OffscreenTarget(int width, int height) : _width(width), _height(height) {
  if (width <= 0 || height <= 0)
    throw std::runtime_error("offscreen target: size " + std::to_string(width) + " x " + std::to_string(height));
  _surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!_surface) throw std::runtime_error(std::string("offscreen surface: ") + SDL_GetError());
  _renderer = SDL_CreateSoftwareRenderer(_surface);
  if (!_renderer) {
    SDL_FreeSurface(_surface);
    throw std::runtime_error(std::string("software renderer: ") + SDL_GetError());
  }
}

OffscreenTarget::~OffscreenTarget() {
  SDL_DestroyRenderer(_renderer);
  SDL_FreeSurface(_surface);
}

Rgba OffscreenTarget::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return {};
  const auto* row = static_cast<const uint8_t*>(_surface->pixels) + static_cast<size_t>(y) * _surface->pitch;
  const uint8_t* p = row + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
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
  SDL_RenderFlush(_renderer);
  app::SavePng(file, static_cast<const uint8_t*>(_surface->pixels), _width, _height, _surface->pitch);
}

}  // namespace hotshell::app
