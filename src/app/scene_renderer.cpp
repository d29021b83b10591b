#include "app/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform.h"
#include "engine/ui/control.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "runtimes/gui/canvas.h"
#include "runtimes/skeletal.h"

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

using Affine = SceneRenderer::Affine;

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
Rect ToScreen(const Affine& a, Rect rect, const Layout& layout) {
  const Vector2 p = a.Apply({rect.x, rect.y});
  const Vector2 q = a.Apply({rect.xMax(), rect.yMax()});
  const float left = std::min(p.x, q.x), right = std::max(p.x, q.x);
  const float bottom = std::min(p.y, q.y), top = std::max(p.y, q.y);
  return {left * layout.scale, (layout.canvas.height - top) * layout.scale, (right - left) * layout.scale,
          (top - bottom) * layout.scale};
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
  Rect rect = layout.canvas;
  Affine affine;
  for (const RectTransform* rt : chain) {
    rect = rt->RectIn(rect);
    affine = Compose(affine, *rt, rect);
  }
  return ToScreen(affine, rect, layout);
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
  Rect rect = _canvas;  // a plain object: user-interface children below it fill the canvas
  Affine childAffine;
  if (const auto* rt = dynamic_cast<const RectTransform*>(object->transform())) {
    rect = rt->RectIn(parentRect);
    childAffine = Compose(affine, *rt, rect);
    // A zero scale collapses the object and everything below it: nothing of it is drawn.
    if (childAffine.scale.x == 0 || childAffine.scale.y == 0) return;
    const float textScale = std::min(std::abs(childAffine.scale.x), std::abs(childAffine.scale.y));
    DrawWidgets(canvas, object, ToScreen(childAffine, rect, {_scale, _canvas}), textScale);
  }
  for (const auto& child : object->children()) Walk(canvas, child.get(), rect, childAffine);
}

namespace {

gui::ImageSource SourceOf(const Texture2D& t) {
  // The instance names the texture; the pixel buffer's address changes when it is loaded anew.
  const auto* data = t.pixels().data();
  const uint64_t id = static_cast<uint64_t>(t.GetInstanceID()) * 0x9E3779B97F4A7C15ull ^
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
  return {id, t.width(), t.height(), data};
}

// Draws the part [u0, u1] × [v0, v1] of a sprite (fractions of the sprite, v up) into a screen
// rectangle.
void DrawSprite(gui::Canvas& canvas, const Sprite& sprite, Rect screen, Color tint, float u0 = 0, float u1 = 1) {
  const Texture2D& t = *sprite.texture();
  if (t.width() <= 0 || t.height() <= 0) return;
  const Rect r = sprite.rect();  // texture pixels, bottom-left origin
  const float w = static_cast<float>(t.width()), h = static_cast<float>(t.height());
  const float left = (r.x + r.width * u0) / w, right = (r.x + r.width * u1) / w;
  const float top = 1 - r.yMax() / h, bottom = 1 - r.y / h;  // textures upload top row first
  canvas.Image(SourceOf(t),
               {Vector2{screen.x, screen.y}, Vector2{screen.xMax(), screen.y}, Vector2{screen.xMax(), screen.yMax()},
                Vector2{screen.x, screen.yMax()}},
               {Vector2{left, top}, Vector2{right, top}, Vector2{right, bottom}, Vector2{left, bottom}}, tint);
}

Rect FitAspect(Rect box, float aspect) {
  if (aspect <= 0 || box.width <= 0 || box.height <= 0) return box;
  if (box.width / box.height > aspect) {
    const float w = box.height * aspect;
    return {box.x + (box.width - w) / 2, box.y, w, box.height};
  }
  const float h = box.width / aspect;
  return {box.x, box.y + (box.height - h) / 2, box.width, h};
}

void DrawImage(gui::Canvas& canvas, const Image& image, Rect screen, Color tint) {
  const Color own = image.color();
  const Color c{own.r * tint.r, own.g * tint.g, own.b * tint.b, own.a * tint.a};
  if (c.a <= 0) return;
  const float fill = image.type() == ImageType::Filled ? image.fillAmount() : 1.0f;
  if (fill <= 0) return;
  const Sprite* sprite = image.sprite().get();
  if (!sprite || !sprite->texture()) {
    canvas.FillRect({screen.x, screen.y, screen.width * fill, screen.height}, c);
    return;
  }
  if (image.preserveAspect() && sprite->rect().height > 0)
    screen = FitAspect(screen, sprite->rect().width / sprite->rect().height);
  screen.width *= fill;  // filled from the left
  DrawSprite(canvas, *sprite, screen, c, 0, fill);
}

gui::TextAnchor AnchorOf(TextAlignment a) { return static_cast<gui::TextAnchor>(static_cast<int>(a)); }

// Rich text shows its text without the markup: <b>, <i>, <size=n>, <color=...> and their ends.
std::string StripMarkup(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      const size_t close = s.find('>', i);
      if (close != std::string::npos) {
        std::string_view tag(s.data() + i + 1, close - i - 1);
        if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
        if (tag == "b" || tag == "i" || tag.starts_with("size") || tag.starts_with("color")) {
          i = close;
          continue;
        }
      }
    }
    out += s[i];
  }
  return out;
}

void DrawText(gui::Canvas& canvas, const Text& text, Rect screen, float scale) {
  const Color c = text.color();
  if (c.a <= 0 || text.text().empty() || text.fontSize() <= 0) return;
  gui::TextLayout layout;
  layout.pixelSize = static_cast<float>(text.fontSize()) * scale;
  layout.alignment = AnchorOf(text.alignment());
  layout.lineSpacing = text.lineSpacing();
  const std::string shown = text.richText() ? StripMarkup(text.text()) : text.text();
  canvas.Text(screen, shown, layout, c);
  // One font weight is baked: bold is drawn twice, a hair apart.
  if (text.fontStyle() == FontStyle::Bold || text.fontStyle() == FontStyle::BoldAndItalic)
    canvas.Text({screen.x + std::max(1.0f, layout.pixelSize / 24), screen.y, screen.width, screen.height}, shown,
                layout, c);
}

// A control that takes no input shows its target widget dimmed.
constexpr Color kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};

bool Dimmed(const std::vector<Component*>& components, const Widget* widget) {
  for (Component* c : components)
    if (auto* control = dynamic_cast<Control*>(c); control && !control->interactable() && control->targetWidget.get() == widget)
      return true;
  return false;
}

}  // namespace

void SceneRenderer::DrawWidgets(gui::Canvas& canvas, GameObject* object, Rect screen, float textScale) {
  const std::vector<Component*> components = object->GetComponents();
  for (Component* c : components) {
    auto* widget = dynamic_cast<Widget*>(c);
    if (!widget || !widget->enabled()) continue;
    if (auto* image = dynamic_cast<Image*>(widget)) {
      DrawImage(canvas, *image, screen, Dimmed(components, image) ? kDisabledTint : Color::White());
    } else if (auto* text = dynamic_cast<Text*>(widget)) {
      DrawText(canvas, *text, screen, _scale * textScale);
    } else if (auto* view = dynamic_cast<skeletal::SkeletalView*>(widget)) {
      if (std::shared_ptr<Sprite> frame = view->currentSprite(); frame && frame->texture() && view->color().a > 0)
        DrawSprite(canvas, *frame, screen, view->color());
    }
  }
}

}  // namespace hotshell::app
