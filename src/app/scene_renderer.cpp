#include "app/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/component.h"
#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform.h"
#include "engine/ui/control.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_layout.h"
#include "runtimes/gui/canvas.h"
#include "runtimes/skeletal.h"

namespace hotshell::app {

void SceneRenderer::Draw(gui::Canvas& canvas, int w, int h) {
  UILayout::Walk(w, h, [&](GameObject& object, const UILayout::Placement& placement) {
    DrawWidgets(canvas, &object, placement.screen, placement.glyphScale);
  });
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

// A control shows its state on its target widget: dimmed while it takes no input, darker while
// a pointer holds it down.
constexpr Color kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};
constexpr Color kPressedTint{0.65f, 0.65f, 0.65f, 1};

Color TintOf(const std::vector<Component*>& components, const Widget* widget) {
  for (Component* c : components) {
    auto* control = dynamic_cast<Control*>(c);
    if (!control || control->targetWidget.get() != widget) continue;
    if (!control->interactable()) return kDisabledTint;
    if (control->pressed()) return kPressedTint;
  }
  return Color::White();
}

// Particles as flat quads about origin (pixels, y down), unitScale pixels per unit of the system.
// World-space particles are drawn relative to where the system is now.
void DrawParticles(gui::Canvas& canvas, const ParticleSystem& system, Vector2 origin, float unitScale) {
  const ParticleBuffer& p = system.particles();
  Vector3 shift{0, 0, 0};
  if (system.simulationSpace == ParticleSystemSimulationSpace::World && system.transform())
    shift = system.transform()->position();
  for (size_t i = 0; i < p.count(); ++i) {
    const Color c = system.ParticleColor(i);
    const float side = p.size[i] * unitScale;
    if (c.a <= 0 || side <= 0) continue;
    const float x = origin.x + (p.px[i] - shift.x) * unitScale, y = origin.y - (p.py[i] - shift.y) * unitScale;
    canvas.FillRect({x - side / 2, y - side / 2, side, side}, c);
  }
}

}  // namespace

void SceneRenderer::DrawWidgets(gui::Canvas& canvas, GameObject* object, Rect screen, float glyphScale) {
  const std::vector<Component*> components = object->GetComponents();
  for (Component* c : components) {
    if (auto* particles = dynamic_cast<ParticleSystem*>(c)) {
      DrawParticles(canvas, *particles, {screen.x + screen.width / 2, screen.y + screen.height / 2}, glyphScale);
      continue;
    }
    auto* widget = dynamic_cast<Widget*>(c);
    if (!widget || !widget->enabled()) continue;
    if (auto* image = dynamic_cast<Image*>(widget)) {
      DrawImage(canvas, *image, screen, TintOf(components, image));
    } else if (auto* text = dynamic_cast<Text*>(widget)) {
      DrawText(canvas, *text, screen, glyphScale);
    } else if (auto* view = dynamic_cast<skeletal::SkeletalView*>(widget)) {
      if (std::shared_ptr<Sprite> frame = view->currentSprite(); frame && frame->texture() && view->color().a > 0)
        DrawSprite(canvas, *frame, screen, view->color());
    }
  }
}

}  // namespace hotshell::app
