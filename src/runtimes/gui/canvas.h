#pragma once
// The scene layer: what the scene renderer draws each frame beneath the GUI passes, in screen
// pixels (y down), through the same fonts and the same render target as the GUI.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "services/math.h"
#include "services/matrix.h"
#include "runtimes/gui.h"

namespace hotshell::gui {

// Pixels to draw. `id` names this content: new pixels need a new id, so a render target can keep
// one uploaded copy per id.
struct ImageSource {
  uint64_t id = 0;
  int width = 0, height = 0;
  const uint8_t* rgba = nullptr;  // width × height × 4 bytes, rows top to bottom
};

struct TextLayout {
  float pixelSize = 16;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;          // wrap at the rectangle's width
  float lineSpacing = 1;     // a multiple of the font's line height
  // The atlas bakes one face: bold is drawn twice a hair apart, italic slanted about the baseline.
  bool bold = false;
  bool italic = false;
};

// A corner of a triangle: pixels (y down), texture coordinates (0..1, v down) and its colour,
// blended across the triangle.
struct Vertex {
  Vector2 position;
  Vector2 uv;
  Color color;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void FillRect(Rect rect, Color color) = 0;
  // A textured quad. Corners and texture coordinates run top-left, top-right, bottom-right,
  // bottom-left; texture coordinates are 0..1 with v down.
  virtual void Image(const ImageSource& image, const std::array<Vector2, 4>& corners,
                     const std::array<Vector2, 4>& uv, Color tint) = 0;
  // A convex polygon (a fan from the first point), textured when image is not null.
  virtual void Polygon(const ImageSource* image, std::span<const Vector2> points, std::span<const Vector2> uv,
                       Color tint) = 0;
  // A list of triangles, three vertices each, with per-vertex colours (times the texture when
  // image is not null), in the order given.
  virtual void Triangles(const ImageSource* image, std::span<const Vertex> vertices) = 0;
  virtual void Text(Rect rect, std::string_view utf8, const TextLayout& layout, Color color) = 0;
  virtual Vector2 MeasureText(std::string_view utf8, const TextLayout& layout, float wrapWidth) = 0;
  virtual void PushClip(Rect rect) = 0;  // intersected with the current clip
  virtual void PopClip() = 0;
  // What is drawn until the matching PopTransform is moved by `m` (pixels to pixels, z = 0), after
  // any transform pushed later; its text is laid out and cut by the clip before it is moved.
  virtual void PushTransform(const Matrix4x4& m) = 0;
  virtual void PopTransform() = 0;
};

}  // namespace hotshell::gui
