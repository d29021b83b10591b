#pragma once
// Image: a sprite (or, without one, a plain rectangle) in the image's colour.
#include <memory>

#include "engine/enum_names.h"
#include "engine/texture.h"
#include "engine/ui/widget.h"

namespace hotshell {

// How the sprite covers the rectangle (engine/ui/image_geometry.h draws each): stretched, in
// nine parts by the sprite's border, repeated at its own size, or filled from the left.
HOTSHELL_ENUM(ImageType, Simple, Sliced, Tiled, Filled)

class Image : public Widget {
 public:
  const std::shared_ptr<Sprite>& sprite() const { return _sprite; }
  void sprite(std::shared_ptr<Sprite> value) { _sprite = std::move(value); }
  ImageType type() const { return _type; }
  void type(ImageType value) { _type = value; }
  float fillAmount() const { return _fillAmount; }
  void fillAmount(float value);  // clamped to 0 .. 1
  bool fillCenter() const { return _fillCenter; }  // whether a sliced or tiled image draws its middle
  void fillCenter(bool value) { _fillCenter = value; }
  bool preserveAspect() const { return _preserveAspect; }
  void preserveAspect(bool value) { _preserveAspect = value; }

 private:
  std::shared_ptr<Sprite> _sprite;
  ImageType _type = ImageType::Simple;
  float _fillAmount = 1;
  bool _fillCenter = true;
  bool _preserveAspect = false;
};

}  // namespace hotshell
