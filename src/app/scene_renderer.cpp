/*
 * Paints one frame of the scene: the world goes first, then each user-interface object that the
 * layout walk hands over, with its screen rectangle and glyph scale. For every object the
 * component list is gathered once into a shared drawing record, and a table keyed on component
 * type picks the drawer for particles, images, text or skeletal views. Nothing is kept between
 * frames here except that table, so positions, tints and text runs are worked out anew on each
 * draw.
 */
#include "app/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/text_runs_drawing.h"
#include "app/texture_source.h"
#include "engine/component.h"
#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform.h"
#include "engine/type_dispatch.h"
#include "engine/ui/control.h"
#include "engine/ui/image.h"
#include "engine/ui/image_geometry.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_layout.h"
#include "runtimes/gui/canvas.h"
#include "runtimes/skeletal.h"

namespace hotshell::app {

void SceneRenderer::Draw(gui::Canvas& canvas, int w, int h) {
  _world.Draw(canvas, w, h);
  UILayout::Walk(w, h, [&](GameObject& object, const UILayout::Placement& placement) {
    // The transform covers all widgets of this one object and must be popped before the walk goes
    // on, or the next objects would be turned as well.
    const bool turned = placement.turned();
    if (turned) canvas.PushTransform(placement.turn);
    DrawWidgets(canvas, &object, placement.screen, placement.glyphScale);
    if (turned) canvas.PopTransform();
  });
}

namespace {

// Draws a part of a sprite (fractions of the sprite, y up) into a screen rectangle.
void DrawSprite(gui::Canvas& canvas, const Sprite& sprite, Rect screen, Color tint, Rect part = {0, 0, 1, 1}) {
  const Texture2D& t = *sprite.texture();
  // The texture's size is the divisor below, so an empty texture has to leave here.
  if (t.width() <= 0 || t.height() <= 0) return;
  const Rect r = sprite.rect();  // texture pixels, bottom-left origin
  const float w = static_cast<float>(t.width()), h = static_cast<float>(t.height());
  // Part fractions become texture fractions by way of the sprite's pixel rectangle: with a texture
  // 200 wide, a sprite at x 50 and 100 wide, and a part from 0 to 0.5, left is 50/200 = 0.25 and
  // right is 100/200 = 0.5.
  const float left = (r.x + r.width * part.x) / w, right = (r.x + r.width * part.xMax()) / w;
  // Textures upload their top row first.
  const float top = 1 - (r.y + r.height * part.yMax()) / h, bottom = 1 - (r.y + r.height * part.y) / h;
  canvas.Image(SourceOf(t),
               {Vector2{screen.x, screen.y}, Vector2{screen.xMax(), screen.y}, Vector2{screen.xMax(), screen.yMax()},
                Vector2{screen.x, screen.yMax()}},
               {Vector2{left, top}, Vector2{right, top}, Vector2{right, bottom}, Vector2{left, bottom}}, tint);
}

void DrawImage(gui::Canvas& canvas, const Image& image, Rect screen, Color tint, float scale) {
  const Color own = image.color();
  // Channels multiply, so an image with alpha 0.8 under the disabled tint's 0.5 is drawn at 0.4.
  const Color c{own.r * tint.r, own.g * tint.g, own.b * tint.b, own.a * tint.a};
  if (c.a <= 0) return;
  const Sprite* sprite = image.sprite().get();
  for (const ImageQuad& quad : ImageGeometry::Quads(image, screen, scale)) {
    // An image without a sprite or texture still shows, as plain quads of its colour.
    if (sprite && sprite->texture()) DrawSprite(canvas, *sprite, quad.screen, c, quad.uv);
    else canvas.FillRect(quad.screen, c);
  }
}

// Converts by number alone: both enums must keep their anchors in the same order, since a
// reordering would still compile and misplace text.
gui::TextAnchor AnchorOf(TextAlignment a) { return static_cast<gui::TextAnchor>(static_cast<int>(a)); }

void DrawText(gui::Canvas& canvas, const Text& text, Rect screen, float scale) {
  const Color c = text.color();
  if (c.a <= 0 || text.text().empty() || text.fontSize() <= 0) return;
  gui::TextLayout layout;
  layout.alignment = AnchorOf(text.alignment());
  layout.lineSpacing = text.lineSpacing();
  const FontStyle style = text.fontStyle();
  const TextStyle base{style == FontStyle::Bold || style == FontStyle::BoldAndItalic,
                       style == FontStyle::Italic || style == FontStyle::BoldAndItalic, c, text.fontSize()};
  // Without rich text the whole string is one run, markup characters included, so both cases share
  // the path below.
  const std::vector<TextRun> runs =
      text.supportRichText() ? RichText::Parse(text.text(), base) : std::vector<TextRun>{{text.text(), base}};
  // Parsing may leave no run, and front() below needs at least one.
  if (runs.empty()) return;
  if (runs.size() > 1) {
    DrawTextRuns(canvas, screen, runs, layout, scale);
    return;
  }
  const TextRun& only = runs.front();  // one style throughout: the canvas lays it out itself
  // A font size of 20 at scale 1.5 is laid out at 30 pixels.
  layout.pixelSize = static_cast<float>(only.style.size) * scale;
  layout.bold = only.style.bold;
  layout.italic = only.style.italic;
  canvas.Text(screen, only.text, layout, only.style.color);
}

// A control shows its state on its target widget: dimmed while it takes no input, darker while
// a pointer holds it down.
constexpr Color kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};
constexpr Color kPressedTint{0.65f, 0.65f, 0.65f, 1};

// Only controls on the widget's own object are searched. The first one that targets the widget and
// is disabled or pressed decides; one in neither state lets the search go on.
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
    // With origin 100, 10 pixels per unit and no shift, a particle at (2, 1) is centred on x 120
    // and y 90, as y is negated for the screen.
    const float x = origin.x + (p.px[i] - shift.x) * unitScale, y = origin.y - (p.py[i] - shift.y) * unitScale;
    canvas.FillRect({x - side / 2, y - side / 2, side, side}, c);
  }
}

// What the drawers of one object's components share.
struct WidgetDrawing {
  gui::Canvas& canvas;
  std::vector<Component*> components;  // the object's, for the tint its controls give a widget
  Rect screen;
  float glyphScale;
};

// The drawer of each component type that shows on a canvas; widgets draw only while enabled.
const TypeDispatch<const WidgetDrawing&>& Drawers() {
  // Built on the first call and shared afterwards; the drawers capture nothing, so whatever
  // differs per object must come through WidgetDrawing.
  static const auto drawers =
      TypeDispatch<const WidgetDrawing&>()
          .On<ParticleSystem>([](ParticleSystem& particles, const WidgetDrawing& d) {
            DrawParticles(d.canvas, particles, {d.screen.x + d.screen.width / 2, d.screen.y + d.screen.height / 2},
                          d.glyphScale);
          })
          .On<Image>([](Image& image, const WidgetDrawing& d) {
            if (image.enabled()) DrawImage(d.canvas, image, d.screen, TintOf(d.components, &image), d.glyphScale);
          })
          .On<Text>([](Text& text, const WidgetDrawing& d) {
            if (text.enabled()) DrawText(d.canvas, text, d.screen, d.glyphScale);
          })
          .On<skeletal::SkeletalView>([](skeletal::SkeletalView& view, const WidgetDrawing& d) {
            if (!view.enabled()) return;
            // The shared pointer keeps the frame's sprite alive until it is drawn.
            if (std::shared_ptr<Sprite> frame = view.currentSprite(); frame && frame->texture() && view.color().a > 0)
              DrawSprite(d.canvas, *frame, d.screen, view.color());
          });
  return drawers;
}

}  // namespace


void SceneRenderer::DrawWidgets(gui::Canvas& canvas, GameObject* object, Rect screen, float glyphScale) {
  const WidgetDrawing drawing{canvas, object->GetComponents(), screen, glyphScale};
  // Components draw in list order, so a later one covers an earlier one on the same object.
  for (Component* c : drawing.components) Drawers()(*c, drawing);
}

}  // namespace hotshell::app
