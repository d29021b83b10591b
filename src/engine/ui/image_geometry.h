#pragma once
// Where an image lands on the screen: the quads a renderer draws for each image type, each with
// the part of the sprite it shows. Kept apart from drawing so that every renderer (and the
// pointer hits) agrees on it.
//
//   Simple   the sprite stretched over the rectangle (fitted to its aspect with preserveAspect)
//   Sliced   nine parts: corners at their own size, edges stretched along, the middle stretched
//            both ways and left out without fillCenter; a sprite without a border draws as Simple
//   Tiled    the sprite repeated at its own size from the bottom-left corner, the last row and
//            column cut; with a border the corners stay, the edges and the middle repeat
//   Filled   fillAmount of the sprite, from the left
//
// Borders and tiles keep the sprite's own size: at 100 pixels per unit, one texture pixel is one
// canvas unit.
#include <vector>

#include "services/math.h"

namespace hotshell {

class Image;

struct ImageQuad {
  Rect screen;  // screen pixels, y down
  Rect uv;      // fractions of the sprite's rectangle, x right, y up (0 at its bottom edge)
};

class ImageGeometry {
 public:
  static constexpr int kMaxTilesPerAxis = 64;  // more would be thousands of quads: tiles grow instead

  // The quads of an image in a screen rectangle; scale is screen pixels per canvas unit. An image
  // without a sprite gives its filled rectangle as one quad.
  static std::vector<ImageQuad> Quads(const Image& image, Rect screen, float scale);
};

}  // namespace hotshell
