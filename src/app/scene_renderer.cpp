#include "app/scene_renderer.h"

#include <algorithm>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/transform.h"
#include "platform/gui/canvas.h"

namespace hotshell::app {
namespace {

struct Layout {
  float scale;
  Rect canvas;  // canvas units, y up
};

Layout CanvasFor(int w, int h) {
  const float s = SceneRenderer::Scale(w, h);
  return {s, {0, 0, static_cast<float>(w) / s, static_cast<float>(h) / s}};
}

// The scale about the object's pivot, in canvas units, composed with the ancestors' scales.
Rect ScaledAbout(const RectTransform& rt, Rect r, Vector2& outScale, Vector2& outOffset, Vector2 scale,
                 Vector2 offset) {
  const Vector3 s = rt.localScale();
  const float px = r.x + r.width * rt.pivot().x;
  const float py = r.y + r.height * rt.pivot().y;
  // Local scale about (px, py): p' = s × (p − pivot) + pivot; then the ancestors' affine.
  outScale = {scale.x * s.x, scale.y * s.y};
  outOffset = {scale.x * (px - s.x * px) + offset.x, scale.y * (py - s.y * py) + offset.y};
  return r;
}

}  // namespace

float SceneRenderer::Scale(int w, int h) {
  const float s = std::min(static_cast<float>(w) / kReferenceWidth, static_cast<float>(h) / kReferenceHeight);
  return s > 0 ? s : 1.0f;
}

Rect SceneRenderer::ScreenRect(const RectTransform& target, int w, int h) {
  const Layout layout = CanvasFor(w, h);
  // The chain of RectTransforms from the user-interface root down to the target.
  std::vector<const RectTransform*> chain;
  for (const Transform* t = &target; t; t = t->parent()) {
    const auto* rt = dynamic_cast<const RectTransform*>(t);
    if (!rt) break;
    chain.push_back(rt);
  }
  std::reverse(chain.begin(), chain.end());
  Rect r = layout.canvas;
  Vector2 scale{1, 1}, offset{0, 0};
  for (const RectTransform* rt : chain) {
    r = rt->RectIn(r);
    if (rt == &target) break;
    ScaledAbout(*rt, r, scale, offset, scale, offset);
  }
  const Vector3 own = target.localScale();
  const float px = r.x + r.width * target.pivot().x, py = r.y + r.height * target.pivot().y;
  const float x0 = scale.x * (px + (r.x - px) * own.x) + offset.x;
  const float x1 = scale.x * (px + (r.xMax() - px) * own.x) + offset.x;
  const float y0 = scale.y * (py + (r.y - py) * own.y) + offset.y;
  const float y1 = scale.y * (py + (r.yMax() - py) * own.y) + offset.y;
  const float left = std::min(x0, x1), right = std::max(x0, x1);
  const float bottom = std::min(y0, y1), top = std::max(y0, y1);
  return {left * layout.scale, (layout.canvas.height - top) * layout.scale, (right - left) * layout.scale,
          (top - bottom) * layout.scale};
}

void SceneRenderer::Draw(gui::Canvas& canvas, int w, int h) {
  _screenWidth = w;
  _screenHeight = h;
  const Layout layout = CanvasFor(w, h);
  _scale = layout.scale;
  _canvas = layout.canvas;
  for (int i = 0; i < SceneManager::sceneCount(); ++i)
    for (GameObject* root : SceneManager::GetSceneAt(i)->GetRootGameObjects()) Walk(canvas, root, _canvas, {});
}

void SceneRenderer::Walk(gui::Canvas& canvas, GameObject* object, Rect parentRect, Affine affine) {
  if (!IsLive(object) || !object->activeSelf()) return;
  const auto* rt = dynamic_cast<const RectTransform*>(object->transform());
  Rect rect = parentRect;
  Affine childAffine = affine;
  if (rt) {
    rect = rt->RectIn(parentRect);
    ScaledAbout(*rt, rect, childAffine.scale, childAffine.offset, affine.scale, affine.offset);
    // The object's own drawn rectangle: its layout rectangle through its own and the ancestors' scales.
    const Vector2 a = childAffine.Apply({rect.x, rect.y});
    const Vector2 b = childAffine.Apply({rect.xMax(), rect.yMax()});
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const float bottom = std::min(a.y, b.y), top = std::max(a.y, b.y);
    const Rect screen{left * _scale, (_canvas.height - top) * _scale, (right - left) * _scale, (top - bottom) * _scale};
    DrawWidgets(canvas, object, screen);
  } else {
    rect = _canvas;  // a plain object: user-interface children below it fill the canvas
    childAffine = {};
  }
  for (const auto& child : object->children()) Walk(canvas, child.get(), rect, childAffine);
}

void SceneRenderer::DrawWidgets(gui::Canvas&, GameObject*, Rect) {}

}  // namespace hotshell::app
