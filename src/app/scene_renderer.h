#pragma once
// The scene renderer: lays out the user-interface hierarchies of the loaded scenes and draws their
// widgets onto the GUI's scene layer, beneath every GUI pass. Layout runs on a 1080 × 1920
// reference canvas scaled uniformly to fit the screen; the canvas grows along the screen's longer
// side, so anchored widgets follow the screen's edges.
//
// Each root of a user-interface hierarchy (a RectTransform whose parent is none or a plain
// Transform) fills the canvas. RectTransforms place themselves by anchors, pivot, anchored
// position and size; a local scale scales an object and its children about its pivot (text
// included), and a zero scale hides them. Objects are
// drawn parents first, children in sibling order, scenes in index order; inactive objects and
// disabled widgets are skipped.
#include "engine/game_object.h"
#include "services/math.h"

namespace hotshell {
class GameObject;
class RectTransform;
}  // namespace hotshell

namespace hotshell::gui {
class Canvas;
}

namespace hotshell::app {

class SceneRenderer {
 public:
  static constexpr float kReferenceWidth = 1080;
  static constexpr float kReferenceHeight = 1920;

  // Canvas units to screen pixels.
  static float Scale(int screenWidth, int screenHeight);
  // Where a RectTransform lands on the screen, in pixels with y down (scales included).
  static Rect ScreenRect(const RectTransform& rect, int screenWidth, int screenHeight);

  void Draw(gui::Canvas& canvas, int screenWidth, int screenHeight);

  // x' = scale.x × x + offset.x (and so for y), in canvas units: the local scales of ancestors.
  struct Affine {
    Vector2 scale{1, 1};
    Vector2 offset{0, 0};
    Vector2 Apply(Vector2 p) const { return {scale.x * p.x + offset.x, scale.y * p.y + offset.y}; }
  };

 private:
  void Walk(gui::Canvas& canvas, GameObject* object, Rect parentRect, Affine affine);
  // textScale: the object's own and its ancestors' local scales, for glyph sizes.
  void DrawWidgets(gui::Canvas& canvas, GameObject* object, Rect screenRect, float textScale);

  int _screenWidth = 0, _screenHeight = 0;
  float _scale = 1;
  Rect _canvas;  // in canvas units, y up
};

}  // namespace hotshell::app
