#pragma once
// The scene renderer: draws what the cameras see of the world objects (world_renderer.h), then the
// widgets of the loaded scenes' user-interface hierarchies onto the
// GUI's scene layer, beneath every GUI pass, where UILayout places them (the pointer input hits
// the same places). Objects are drawn parents first, children in sibling order, scenes in index
// order; inactive objects, disabled widgets and objects scaled to zero are skipped.
#include "app/world_renderer.h"
#include "services/math.h"

namespace hotshell {
class GameObject;
}  // namespace hotshell

namespace hotshell::gui {
class Canvas;
}

namespace hotshell::app {

class SceneRenderer {
 public:
  void Draw(gui::Canvas& canvas, int screenWidth, int screenHeight);

 private:
  // glyphScale: canvas units to pixels for text, the object's and its ancestors' scales included.
  void DrawWidgets(gui::Canvas& canvas, GameObject* object, Rect screenRect, float glyphScale);
  WorldRenderer _world;
};

}  // namespace hotshell::app
