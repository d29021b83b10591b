// Registry entries of textures and sprites: what scripts and the metadata listing see of them.
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/texture.h"

namespace hotshell {

HOTSHELL_REGISTER_TYPES(EngineTextureTypes) {
  using modules::kEngineCore;
  registry.Type<Texture2D, Object>("Hotshell.Engine.Texture2D", kEngineCore)
      .ReadOnly("width", &Texture2D::width)
      .ReadOnly("height", &Texture2D::height);

  registry.Type<Sprite, Object>("Hotshell.Engine.Sprite", kEngineCore)
      .ReadOnly("texture", [](Sprite& s) { return Ref<Texture2D>(s.texture().get()); })
      .ReadOnly("rect", [](Sprite& s) {  // x, y, width, height in texture pixels
        const Rect r = s.rect();
        return Vector4{r.x, r.y, r.width, r.height};
      })
      .ReadOnly("pivot", &Sprite::pivot)
      .ReadOnly("pixelsPerUnit", &Sprite::pixelsPerUnit)
      .ReadOnly("border", &Sprite::border);
}

}  // namespace hotshell
