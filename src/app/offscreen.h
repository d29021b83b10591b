#pragma once
// An offscreen render target: SDL's software renderer drawing into a surface in memory. It needs
// no display and no SDL_Init, so screenshots and pixel tests run anywhere.
#include <cstdint>
#include <string>

struct SDL_Surface;
struct SDL_Renderer;

namespace hotshell::app {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(Rgba, Rgba) = default;
};

// Writes RGBA pixels (top row first) as a PNG through an atomic write; throws with the reason.
void SavePng(const std::string& file, const uint8_t* rgba, int width, int height, int pitch);

class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height);  // throws std::runtime_error with SDL's reason
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  SDL_Renderer* renderer() const { return _renderer; }
  SDL_Surface* surface() const { return _surface; }  // what the renderer draws into
  int width() const { return _width; }
  int height() const { return _height; }

  Rgba At(int x, int y) const;  // a pixel of what was drawn; transparent black outside
  // Writes what was drawn as a PNG through an atomic write; throws with the reason.
  void SavePng(const std::string& file) const;

 private:
  SDL_Surface* _surface = nullptr;
  SDL_Renderer* _renderer = nullptr;
  int _width = 0, _height = 0;
};

}  // namespace hotshell::app
