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
// pivot (p' = s × (p − pivot) + pivot).
Affine Compose(const Affine& parent, const RectTransform& rt, Rect rect) {
  const Vector3 s = rt.localScale();
  const float px = rect.x + rect.width * rt.pivot().x;
  const float py = rect.y + rect.height * rt.pivot().y;
  return {{parent.scale.x * s.x, parent.scale.y * s.y},
          {parent.scale.x * (px - s.x * px) + parent.offset.x, parent.scale.y * (py - s.y * py) + parent.offset.y}};
}

// A rectangle in canvas units (y up) through an affine, on the screen (pixels, y down).
Rect ToScreen(const Affine& a, Rect rect, const Canvas& canvas) {
  const Vector2 p = a.Apply({rect.x, rect.y});
  const Vector2 q = a.Apply({rect.xMax(), rect.yMax()});
  const float left = std::min(p.x, q.x), right = std::max(p.x, q.x);
  const float bottom = std::min(p.y, q.y), top = std::max(p.y, q.y);
  return {left * canvas.scale, (canvas.rect.height - top) * canvas.scale, (right - left) * canvas.scale,
          (top - bottom) * canvas.scale};
}

void WalkObject(const Canvas& canvas, GameObject* object, Rect parentRect, Affine affine,
                const UILayout::Visitor& visit) {
  if (!IsLive(object) || !object->activeSelf()) return;
  Rect rect = canvas.rect;  // a plain object: user-interface children below it fill the canvas
  Affine childAffine;
  if (const auto* rt = dynamic_cast<const RectTransform*>(object->transform())) {
    rect = rt->RectIn(parentRect);
    childAffine = Compose(affine, *rt, rect);
    // A zero scale collapses the object and everything below it.
    if (childAffine.scale.x == 0 || childAffine.scale.y == 0) return;
    const float glyphScale = canvas.scale * std::min(std::abs(childAffine.scale.x), std::abs(childAffine.scale.y));
    visit(*object, {ToScreen(childAffine, rect, canvas), glyphScale});
  }
  for (const auto& child : object->children()) WalkObject(canvas, child.get(), rect, childAffine, visit);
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

// The target's pivot in canvas units (y up, origin bottom-left) and the affine of its parent.
std::pair<Vector2, Affine> PivotOnCanvas(const RectTransform& target, const Canvas& canvas) {
  Rect rect = canvas.rect;
  Affine affine;
  for (const RectTransform* rt : ChainTo(target)) {
    rect = rt->RectIn(rect);
    if (rt == &target) break;
    affine = Compose(affine, *rt, rect);
  }
  const Vector2 pivot{rect.x + rect.width * target.pivot().x, rect.y + rect.height * target.pivot().y};
  return {affine.Apply(pivot), affine};
}

}  // namespace

Vector3 UILayout::CanvasPosition(const RectTransform& target, int w, int h) {
  const Canvas canvas = CanvasFor(w, h);
  const Vector2 p = PivotOnCanvas(target, canvas).first;
  return {p.x - canvas.rect.width / 2, p.y - canvas.rect.height / 2, target.anchoredPosition3D().z};
}

void UILayout::MoveTo(RectTransform& target, Vector3 position, int w, int h) {
  const Canvas canvas = CanvasFor(w, h);
  const auto [p, parent] = PivotOnCanvas(target, canvas);
  const Vector2 wanted{position.x + canvas.rect.width / 2, position.y + canvas.rect.height / 2};
  Vector3 anchored = target.anchoredPosition3D();
  // Under a zero scale nothing moves on the canvas; the anchored position stays.
  if (parent.scale.x != 0) anchored.x += (wanted.x - p.x) / parent.scale.x;
  if (parent.scale.y != 0) anchored.y += (wanted.y - p.y) / parent.scale.y;
  anchored.z = position.z;
  target.anchoredPosition3D(anchored);
}

float UILayout::Scale(int w, int h) {
  const float s = std::min(static_cast<float>(w) / kReferenceWidth, static_cast<float>(h) / kReferenceHeight);
  return s > 0 ? s : 1.0f;
}

Rect UILayout::ScreenRect(const RectTransform& target, int w, int h) {
  const Canvas canvas = CanvasFor(w, h);
  Rect rect = canvas.rect;
  Affine affine;
  for (const RectTransform* rt : ChainTo(target)) {
    rect = rt->RectIn(rect);
    affine = Compose(affine, *rt, rect);
  }
  return ToScreen(affine, rect, canvas);
}

void UILayout::Walk(int w, int h, const Visitor& visit) {
  const Canvas canvas = CanvasFor(w, h);
  for (int i = 0; i < SceneManager::sceneCount(); ++i)
    for (GameObject* root : SceneManager::GetSceneAt(i)->GetRootGameObjects())
      WalkObject(canvas, root, canvas.rect, {}, visit);
}

}  // namespace hotshell
