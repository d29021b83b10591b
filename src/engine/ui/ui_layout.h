#pragma once
// Where user-interface objects land on the screen. Layout runs on a 1080 × 1920 reference canvas
// scaled uniformly to fit the screen; the canvas grows along the screen's longer side, so
// anchored widgets follow the screen's edges. The renderer draws and the pointer input hits what
// this places, so a widget is touched exactly where it is seen.
//
// Each root of a user-interface hierarchy (a RectTransform whose parent is none or a plain
// Transform) fills the canvas. RectTransforms place themselves by anchors, pivot, anchored
// position and size; a local scale scales an object and its children about its pivot, and a zero
// scale hides them. A local rotation turns an object and its children about its pivot, seen
// straight on (a turn about x or y foreshortens it); the layout places each rectangle as if
// nothing were turned and hands the drawing and the hit tests the turn that follows.
#include <functional>

#include "services/math.h"
#include "services/matrix.h"

namespace hotshell {

class GameObject;
class RectTransform;

class UILayout {
 public:
  static constexpr float kReferenceWidth = 1080;
  static constexpr float kReferenceHeight = 1920;

  // Canvas units to screen pixels.
  static float Scale(int screenWidth, int screenHeight);
  struct Placement {
    Rect screen;        // pixels, y down, before `turn`
    float glyphScale;   // canvas units to pixels for text: the canvas scale times the object's scales
    // Pixels to pixels: where the rotations of the object and its ancestors move what is drawn in
    // `screen`; the identity when none of them is turned.
    Matrix4x4 turn;

    bool turned() const { return !turn.isIdentity(); }
    // A screen point where it lies before the turn (a point no turn reaches, when the turn has
    // flattened the object edge-on).
    Vector2 Unturn(Vector2 screenPoint) const;
    bool Contains(Vector2 screenPoint) const { return screen.Contains(turned() ? Unturn(screenPoint) : screenPoint); }
  };

  static Placement Place(const RectTransform& rect, int screenWidth, int screenHeight);
  // Where a RectTransform lands on the screen, in pixels with y down (scales included): the box
  // around its turned rectangle.
  static Rect ScreenRect(const RectTransform& rect, int screenWidth, int screenHeight);

  // Where a RectTransform's pivot lands on the canvas, in canvas units from the canvas's centre
  // (y up), through the scales and rotations of its ancestors; z is its anchored z. An element
  // laid out at (0, -260) from the centre of a full-canvas parent is at (0, -260, 0).
  static Vector3 CanvasPosition(const RectTransform& rect, int screenWidth, int screenHeight);
  // Moves a RectTransform, by its anchored position, so that CanvasPosition gives `position`.
  static void MoveTo(RectTransform& rect, Vector3 position, int screenWidth, int screenHeight);
  // How a RectTransform is turned on the canvas: its rotation after its ancestors' up to the root
  // of its user-interface hierarchy (a plain Transform above that root turns nothing).
  static Quaternion CanvasRotation(const RectTransform& rect);
  // Turns a RectTransform, by its local rotation, so that CanvasRotation gives `rotation`.
  static void TurnTo(RectTransform& rect, Quaternion rotation);

  using Visitor = std::function<void(GameObject& object, const Placement& placement)>;
  // Visits the user-interface objects of the loaded scenes in drawing order: parents first,
  // children in sibling order, scenes in index order. Inactive objects and those scaled to zero
  // are skipped with everything below them.
  static void Walk(int screenWidth, int screenHeight, const Visitor& visit);

  // x' = scale.x × x + offset.x (and so for y), in canvas units: the local scales of ancestors.
  struct Affine {
    Vector2 scale{1, 1};
    Vector2 offset{0, 0};
    Vector2 Apply(Vector2 p) const { return {scale.x * p.x + offset.x, scale.y * p.y + offset.y}; }
  };
};

}  // namespace hotshell
