#pragma once
// Colour-only triangles filled straight into a 32-bit surface, for the software renderer: its own
// fill works out every pixel's colour with four divisions and a call, several times slower.
//
// A pixel is covered when its centre is inside; a centre on an edge that two triangles share goes
// to one of them only (the one the edge is a top or left edge of). Its colour is the plane
// through the vertices' colours at that centre, worked out for the pixel alone, so a triangle
// drawn under any clip rectangle gives the same pixels as drawn whole.
#include <imgui.h>

#include <cstdint>

struct SDL_Surface;

namespace hotshell::gui {

struct PixelRect;

class TriangleFill {
 public:
  explicit TriangleFill(SDL_Surface* target);  // null, or a surface of another pixel size: unusable
  bool usable() const { return _pixels != nullptr; }

  // Whether Fill can draw a b c: their coordinates are finite and within a range that the
  // fixed-point edge arithmetic holds.
  static bool Fits(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c);
  // Fills a b c within clip (inside the target): written as they are where every vertex is
  // opaque, else blended over what is there.
  void Fill(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const PixelRect& clip);

 private:
  uint8_t* _pixels = nullptr;
  int _pitch = 0, _width = 0, _height = 0;
  uint32_t _rshift = 0, _gshift = 0, _bshift = 0, _ashift = 0, _amask = 0;
};

}  // namespace hotshell::gui
