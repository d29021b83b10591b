#include "engine/ui/image_geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/texture.h"
#include "engine/ui/image.h"

namespace hotshell {
namespace {

// A stretch along one axis: positions measured from the rectangle's near edge (left, or bottom),
// with the sprite fractions it shows.
struct Span {
  float from, to;
  float uvFrom, uvTo;
};

// One axis of a sliced or tiled image. near/far: border lengths on screen; nearUv/farUv: the same
// borders as fractions of the sprite; tile: the screen length of one repeat of the middle, 0 to
// stretch it instead.
struct Axis {
  float extent, near, far, nearUv, farUv, tile;
};

void Split(const Axis& a, std::vector<Span>& edges, std::vector<Span>& middle) {
  float near = a.near, far = a.far;
  if (near + far > a.extent && near + far > 0) {  // borders wider than the rectangle shrink alike
    const float k = a.extent / (near + far);
    near *= k, far *= k;
  }
  const float midFrom = near, midTo = a.extent - far;
  const float uvFrom = a.nearUv, uvTo = 1 - a.farUv;
  if (near > 0) edges.push_back({0, near, 0, uvFrom});
  if (far > 0) edges.push_back({midTo, a.extent, uvTo, 1});
  if (midTo <= midFrom) return;
  if (!(a.tile > 0)) {
    middle.push_back({midFrom, midTo, uvFrom, uvTo});
    return;
  }
  const float length = midTo - midFrom;
  const float tile = std::max(a.tile, length / ImageGeometry::kMaxTilesPerAxis);
  const int count =
      std::clamp(static_cast<int>(std::ceil(length / tile - 1e-4f)), 1, ImageGeometry::kMaxTilesPerAxis);
  for (int i = 0; i < count; ++i) {
    const float at = midFrom + static_cast<float>(i) * tile, end = std::min(at + tile, midTo);
    middle.push_back({at, end, uvFrom, uvFrom + (uvTo - uvFrom) * (end - at) / tile});  // the last one cut
  }
}

Rect FitAspect(Rect box, float aspect) {
  if (aspect <= 0 || box.width <= 0 || box.height <= 0) return box;
  if (box.width / box.height > aspect) {
    const float w = box.height * aspect;
    return {box.x + (box.width - w) / 2, box.y, w, box.height};
  }
  const float h = box.width / aspect;
  return {box.x, box.y + (box.height - h) / 2, box.width, h};
}

std::vector<ImageQuad> NineParts(const Image& image, const Sprite& sprite, Rect screen, float scale, bool tiled) {
  const Rect r = sprite.rect();
  const Vector4 b = sprite.border();
  if (r.width <= 0 || r.height <= 0) return {};
  const float px = 100 / sprite.pixelsPerUnit() * scale;  // screen pixels per texture pixel
  const Axis x{screen.width, b.x * px, b.z * px, b.x / r.width, b.z / r.width,
               tiled ? (r.width - b.x - b.z) * px : 0};
  const Axis y{screen.height, b.y * px, b.w * px, b.y / r.height, b.w / r.height,
               tiled ? (r.height - b.y - b.w) * px : 0};
  std::vector<Span> xEdges, xMiddle, yEdges, yMiddle;
  Split(x, xEdges, xMiddle);
  Split(y, yEdges, yMiddle);
  std::vector<ImageQuad> quads;
  auto add = [&](const std::vector<Span>& columns, const std::vector<Span>& rows) {
    for (const Span& row : rows)
      for (const Span& column : columns)
        quads.push_back({{screen.x + column.from, screen.yMax() - row.to, column.to - column.from, row.to - row.from},
                         {column.uvFrom, row.uvFrom, column.uvTo - column.uvFrom, row.uvTo - row.uvFrom}});
  };
  add(xEdges, yEdges);    // corners
  add(xMiddle, yEdges);   // bottom and top edges
  add(xEdges, yMiddle);   // left and right edges
  if (image.fillCenter()) add(xMiddle, yMiddle);
  return quads;
}

}  // namespace

std::vector<ImageQuad> ImageGeometry::Quads(const Image& image, Rect screen, float scale) {
  if (screen.width <= 0 || screen.height <= 0) return {};
  const Sprite* sprite = image.sprite().get();
  const bool drawn = sprite && sprite->texture();
  const ImageType type = image.type();
  if (drawn && type == ImageType::Sliced && sprite->hasBorder()) return NineParts(image, *sprite, screen, scale, false);
  if (drawn && type == ImageType::Tiled) return NineParts(image, *sprite, screen, scale, true);
  const float fill = type == ImageType::Filled ? image.fillAmount() : 1.0f;
  if (fill <= 0) return {};
  if (drawn && image.preserveAspect() && sprite->rect().height > 0 && (type == ImageType::Simple || type == ImageType::Filled))
    screen = FitAspect(screen, sprite->rect().width / sprite->rect().height);
  screen.width *= fill;
  return {{screen, {0, 0, fill, 1}}};
}

}  // namespace hotshell
