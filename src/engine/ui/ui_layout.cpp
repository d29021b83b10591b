#include "engine/ui/ui_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/transform.h"

namespace hotshell {
namespace {

using Affine = UILayout::Affine;

struct Canvas {
  float scale;
  Rect rect;  // canvas units, y up
};

Canvas CanvasFor(int w, int h) {
  const float s = UILayout::Scale(w, h);
  return {s, {0, 0, static_cast<float>(w) / s, static_cast<float>(h) / s}};
}

// The affine for an object's children: the parent's, after the object's local scale about its
// pivot (p' = s × (p − pivot) + pivot). Rotations are left out: they come after, as the turn.
Affine Compose(const Affine& parent, const RectTransform& rt, Rect rect) {
  const Vector3 s = rt.localScale();
  const float px = rect.x + rect.width * rt.pivot().x;
  const float py = rect.y + rect.height * rt.pivot().y;
  return {{parent.scale.x * s.x, parent.scale.y * s.y},
          {parent.scale.x * (px - s.x * px) + parent.offset.x, parent.scale.y * (py - s.y * py) + parent.offset.y}};
}

Matrix4x4 MatrixOf(const Affine& a) {
  return Matrix4x4::Translate({a.offset.x, a.offset.y, 0}) * Matrix4x4::Scale({a.scale.x, a.scale.y, 1});
}

bool IsTurned(const Transform& t) {
  const Quaternion q = t.localRotation();
  return q.x != 0 || q.y != 0 || q.z != 0;
}

// One step down the hierarchy: an object's rectangle, the scale-only affine for its children and,
// once the object or an ancestor is turned, the whole transformation (canvas units, y up) for them.
struct Frame {
  Rect rect;  // the object's, in its parent's frame
  Affine affine;
  bool turned = false;
  Matrix4x4 full;  // when turned: scales, rotations and anchored z, about each pivot
};

Frame Step(const Frame& parent, const RectTransform& rt) {
  Frame f;
  f.rect = rt.RectIn(parent.rect);
  f.affine = Compose(parent.affine, rt, f.rect);
  f.turned = parent.turned || IsTurned(rt);
  if (!f.turned) return f;
  const Vector3 pivot{f.rect.x + f.rect.width * rt.pivot().x, f.rect.y + f.rect.height * rt.pivot().y, 0};
  const Matrix4x4 local = Matrix4x4::Translate({pivot.x, pivot.y, rt.anchoredPosition3D().z}) *
                          Matrix4x4::TRS({0, 0, 0}, rt.localRotation(), rt.localScale()) *
                          Matrix4x4::Translate({-pivot.x, -pivot.y, 0});
  f.full = (parent.turned ? parent.full : MatrixOf(parent.affine)) * local;
  return f;
}

Frame RootFrame(const Canvas& canvas) { return {canvas.rect, {}, false, {}}; }

// A rectangle in canvas units (y up) through an affine, on the screen (pixels, y down).
Rect ToScreen(const Affine& a, Rect rect, const Canvas& canvas) {
  const Vector2 p = a.Apply({rect.x, rect.y});
  const Vector2 q = a.Apply({rect.xMax(), rect.yMax()});
  const float left = std::min(p.x, q.x), right = std::max(p.x, q.x);
  const float bottom = std::min(p.y, q.y), top = std::max(p.y, q.y);
  return {left * canvas.scale, (canvas.rect.height - top) * canvas.scale, (right - left) * canvas.scale,
          (top - bottom) * canvas.scale};
}

// Where an object is drawn: its rectangle placed without rotations, and the turn in pixels that
// takes that to the whole transformation (canvas to pixels, its full transformation, back through
// the scale-only one, pixels to canvas).
UILayout::Placement PlacementOf(const Frame& f, const Canvas& canvas) {
  UILayout::Placement p{ToScreen(f.affine, f.rect, canvas),
                        canvas.scale * std::min(std::abs(f.affine.scale.x), std::abs(f.affine.scale.y)), {}};
  if (!f.turned || f.affine.scale.x == 0 || f.affine.scale.y == 0) return p;  // scaled to zero: not drawn
  const float s = canvas.scale, h = canvas.rect.height;
  const Matrix4x4 toPixels = Matrix4x4::Translate({0, s * h, 0}) * Matrix4x4::Scale({s, -s, 1});
  const Matrix4x4 fromPixels = Matrix4x4::Translate({0, h, 0}) * Matrix4x4::Scale({1 / s, -1 / s, 1});
  const Matrix4x4 unscaled = Matrix4x4::Scale({1 / f.affine.scale.x, 1 / f.affine.scale.y, 1}) *
                             Matrix4x4::Translate({-f.affine.offset.x, -f.affine.offset.y, 0});
  p.turn = toPixels * f.full * unscaled * fromPixels;
  return p;
}

void WalkObject(const Canvas& canvas, GameObject* object, const Frame& parent, const UILayout::Visitor& visit) {
  if (!IsLive(object) || !object->activeSelf()) return;
  Frame frame = RootFrame(canvas);  // a plain object: user-interface children below it fill the canvas
  if (const auto* rt = dynamic_cast<const RectTransform*>(object->transform())) {
    frame = Step(parent, *rt);
    // A zero scale collapses the object and everything below it.
    if (frame.affine.scale.x == 0 || frame.affine.scale.y == 0) return;
    visit(*object, PlacementOf(frame, canvas));
  }
  for (const auto& child : object->children()) WalkObject(canvas, child.get(), frame, visit);
}

// The chain of RectTransforms from the user-interface root down to the target.
std::vector<const RectTransform*> ChainTo(const RectTransform& target) {
  std::vector<const RectTransform*> chain;
  for (const Transform* t = &target; t; t = t->parent()) {
    const auto* rt = dynamic_cast<const RectTransform*>(t);
    if (!rt) break;
    chain.push_back(rt);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The frames of the target and of its parent.
std::pair<Frame, Frame> FramesOf(const RectTransform& target, const Canvas& canvas) {
  Frame parent = RootFrame(canvas), frame = parent;
  for (const RectTransform* rt : ChainTo(target)) {
    parent = frame;
    frame = Step(parent, *rt);
  }
  return {frame, parent};
}

// A point of the parent's frame on the canvas (y up, origin bottom-left), through the parent's
// transformation, and that transformation's linear part (x' = a x + b y, y' = c x + d y).
struct OnCanvas {
  Vector2 point;
  float a, b, c, d;
};

OnCanvas ThroughParent(const Frame& parent, Vector2 p) {
  if (!parent.turned) {
    const Affine& f = parent.affine;
    return {f.Apply(p), f.scale.x, 0, 0, f.scale.y};
  }
  const Matrix4x4& m = parent.full;
  return {m.MultiplyPoint(p), m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]};
}

Vector2 PivotIn(const Frame& f, const RectTransform& rt) {
  return {f.rect.x + f.rect.width * rt.pivot().x, f.rect.y + f.rect.height * rt.pivot().y};
}

}  // namespace

Vector2 UILayout::Placement::Unturn(Vector2 q) const {
  const float a = turn.m[0][0], b = turn.m[0][1], c = turn.m[1][0], d = turn.m[1][1];
  const float det = a * d - b * c;
  if (std::abs(det) < 1e-9f) return {NAN, NAN};
  const float x = q.x - turn.m[0][3], y = q.y - turn.m[1][3];
  return {(d * x - b * y) / det, (a * y - c * x) / det};
}

UILayout::Placement UILayout::Place(const RectTransform& target, int w, int h) {
  const Canvas canvas = CanvasFor(w, h);
  return PlacementOf(FramesOf(target, canvas).first, canvas);
}

Rect UILayout::ScreenRect(const RectTransform& target, int w, int h) {
  const Placement p = Place(target, w, h);
  if (!p.turned()) return p.screen;
  const Rect r = p.screen;
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const Vector2 corner : {Vector2{r.x, r.y}, Vector2{r.xMax(), r.y}, Vector2{r.x, r.yMax()}, Vector2{r.xMax(), r.yMax()}}) {
    const Vector2 q = p.turn.MultiplyPoint(corner);
    left = std::min(left, q.x), right = std::max(right, q.x);
    top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  }
  return {left, top, right - left, bottom - top};
}

Vector3 UILayout::CanvasPosition(const RectTransform& target, int w, int h) {
  const Canvas canvas = CanvasFor(w, h);
  const auto [frame, parent] = FramesOf(target, canvas);
  const Vector2 p = ThroughParent(parent, PivotIn(frame, target)).point;
  return {p.x - canvas.rect.width / 2, p.y - canvas.rect.height / 2, target.anchoredPosition3D().z};
}

void UILayout::MoveTo(RectTransform& target, Vector3 position, int w, int h) {
  Vector3 anchored = target.anchoredPosition3D();
  anchored.z = position.z;  // first: under a parent turned about x or y, z moves the pivot too
  target.anchoredPosition3D(anchored);
  const Canvas canvas = CanvasFor(w, h);
  const auto [frame, parent] = FramesOf(target, canvas);
  const OnCanvas at = ThroughParent(parent, PivotIn(frame, target));
  const float dx = position.x + canvas.rect.width / 2 - at.point.x;
  const float dy = position.y + canvas.rect.height / 2 - at.point.y;
  // The anchored position moves the pivot in the parent's frame: solve parent × move = wanted.
  if (at.b == 0 && at.c == 0) {
    // Under a zero scale nothing moves on the canvas along that axis; the anchored position stays.
    if (at.a != 0) anchored.x += dx / at.a;
    if (at.d != 0) anchored.y += dy / at.d;
  } else if (const float det = at.a * at.d - at.b * at.c; std::abs(det) > 1e-9f) {
    anchored.x += (at.d * dx - at.b * dy) / det;
    anchored.y += (at.a * dy - at.c * dx) / det;
  }
  target.anchoredPosition3D(anchored);
}

Quaternion UILayout::CanvasRotation(const RectTransform& target) {
  Quaternion q = Quaternion::Identity();
  for (const RectTransform* rt : ChainTo(target)) q = q * rt->localRotation();
  return q;
}

void UILayout::TurnTo(RectTransform& target, Quaternion rotation) {
  const auto* parent = dynamic_cast<const RectTransform*>(target.parent());
  const Quaternion above = parent ? CanvasRotation(*parent) : Quaternion::Identity();
  target.localRotation(above.Inverse() * rotation);
}

float UILayout::Scale(int w, int h) {
  const float s = std::min(static_cast<float>(w) / kReferenceWidth, static_cast<float>(h) / kReferenceHeight);
  return s > 0 ? s : 1.0f;
}

void UILayout::Walk(int w, int h, const Visitor& visit) {
  const Canvas canvas = CanvasFor(w, h);
  for (int i = 0; i < SceneManager::sceneCount(); ++i)
    for (GameObject* root : SceneManager::GetSceneAt(i)->GetRootGameObjects())
      WalkObject(canvas, root, RootFrame(canvas), visit);
}

}  // namespace hotshell
