#pragma once
// Textures and sprites. A Texture2D holds RGBA pixels decoded from PNG or JPEG bytes; a Sprite is
// a rectangle of a texture with a pivot, a scale (pixels per unit) and a border, which images draw.
//
// Both are assets rather than scene objects: they are shared (std::shared_ptr) by whoever shows
// them, and a Ref to one turns false once the last holder lets go.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/bytes.h"
#include "services/math.h"
#include "engine/object.h"

namespace hotshell {

class Texture2D : public Object {
 public:
  // A texture of the given size, every pixel transparent black.
  Texture2D(int width, int height);
  ~Texture2D() override;

  // The pixels of every texture alive, in bytes (for memory reports).
  static int64_t liveBytes();

  int width() const { return _width; }
  int height() const { return _height; }

  // Decodes PNG or JPEG bytes. On success the texture takes the image's own size and pixels and
  // the answer is true; otherwise the texture is left as it was and the answer is false (the
  // reason is in lastError()).
  bool LoadImage(ByteView data);
  const std::string& lastError() const { return _lastError; }

  // Pixel access with (0, 0) at the bottom-left corner, as sprite rectangles measure.
  Color GetPixel(int x, int y) const;  // clamped to the edges
  void SetPixel(int x, int y, Color color);  // ignored outside the texture

  // RGBA, 4 bytes a pixel, the top row first (the order renderers upload).
  const std::vector<uint8_t>& pixels() const { return _pixels; }

  // A texture decoded from bytes, or none (with an error in the log) when they do not decode.
  static std::shared_ptr<Texture2D> Decode(ByteView data, const std::string& sourceName);

 private:
  int _width = 0;
  int _height = 0;
  std::vector<uint8_t> _pixels;
  std::string _lastError;
  void Recount();  // liveBytes follows a change of _pixels
  int64_t _counted = 0;
};

class Sprite : public Object, public std::enable_shared_from_this<Sprite> {
 public:
  static constexpr float kDefaultPixelsPerUnit = 100;

  // A sprite over rect of texture (bottom-left origin, in pixels), pivot as a fraction of the
  // rectangle. None, with an error in the log, when the texture is missing or the rectangle does
  // not lie inside it. The border is clamped so that opposite edges never overlap.
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                        float pixelsPerUnit = kDefaultPixelsPerUnit, Vector4 border = {});

  const std::shared_ptr<Texture2D>& texture() const { return _texture; }
  Rect rect() const { return _rect; }
  Vector2 pivot() const { return _pivot; }  // fraction of the rectangle
  float pixelsPerUnit() const { return _pixelsPerUnit; }
  // The edges that sliced images keep unstretched, in texture pixels: x left, y bottom, z right,
  // w top. Zero everywhere: no border.
  Vector4 border() const { return _border; }
  bool hasBorder() const { return _border.x > 0 || _border.y > 0 || _border.z > 0 || _border.w > 0; }

 private:
  Sprite() = default;
  std::shared_ptr<Texture2D> _texture;
  Rect _rect;
  Vector2 _pivot;
  float _pixelsPerUnit = kDefaultPixelsPerUnit;
  Vector4 _border;
};

}  // namespace hotshell
