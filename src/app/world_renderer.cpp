#include "app/world_renderer.h"

#include <algorithm>
#include <cmath>

#include "app/texture_source.h"
#include "engine/texture.h"
#include "engine/world/text_mesh.h"
#include "engine/world/world_view.h"

namespace hotshell::app {

namespace {

void Clear(gui::Canvas& canvas, const WorldPass& pass, float w, float h) {
  switch (pass.clearFlags) {
    case CameraClearFlags::SolidColor: canvas.FillRect({0, 0, w, h}, pass.background); return;
    case CameraClearFlags::Skybox: {
      const Color top = WorldRenderer::kSkyTop, low = WorldRenderer::kSkyHorizon;
      const gui::Vertex sky[6] = {{{0, 0}, {}, top}, {{w, 0}, {}, top}, {{w, h}, {}, low},
                                  {{0, 0}, {}, top}, {{w, h}, {}, low}, {{0, h}, {}, low}};
      canvas.Triangles(nullptr, sky);
      return;
    }
    // Nothing is kept between cameras but the picture: both draw over what is there.
    case CameraClearFlags::Depth:
    case CameraClearFlags::Nothing: return;
  }
}

gui::TextAnchor HorizontalOf(TextMeshAlignment a) {
  switch (a) {
    case TextMeshAlignment::Center: return gui::TextAnchor::UpperCenter;
    case TextMeshAlignment::Right: return gui::TextAnchor::UpperRight;
    case TextMeshAlignment::Left: break;
  }
  return gui::TextAnchor::UpperLeft;
}

// Each pixel size a text is drawn at is baked into the font atlas; a text whose distance changes
// every frame would rebake it every frame. Sizes are held to steps of an eighth of an octave.
float SteppedSize(float pixels) { return std::round(std::exp2(std::round(std::log2(pixels) * 8) / 8)); }

void DrawText(gui::Canvas& canvas, const WorldDraw& d) {
  const TextMesh& text = *d.text;
  gui::TextLayout layout;
  layout.pixelSize = SteppedSize(d.pixelSize);
  layout.alignment = HorizontalOf(text.alignment());
  layout.wrap = false;
  layout.lineSpacing = text.lineSpacing();
  const Vector2 size = canvas.MeasureText(d.shown, layout, 0);
  // The anchor names a point of the block: columns left, centre, right; rows upper, middle, lower.
  const int anchor = static_cast<int>(text.anchor());
  const float fx = static_cast<float>(anchor % 3) / 2, fy = static_cast<float>(anchor / 3) / 2;
  const Rect r{d.anchorPoint.x - size.x * fx, d.anchorPoint.y - size.y * fy, size.x + 1, size.y + 1};
  canvas.Text(r, d.shown, layout, text.color());
}

}  // namespace

void WorldRenderer::Draw(gui::Canvas& canvas, int w, int h) {
  const std::vector<WorldPass> passes = WorldView::Build(w, h);
  for (const WorldPass& pass : passes) {
    Clear(canvas, pass, static_cast<float>(w), static_cast<float>(h));
    for (const WorldDraw& d : pass.draws) {
      if (d.text) {
        DrawText(canvas, d);
        continue;
      }
      _vertices.resize(d.count);
      for (size_t i = 0; i < d.count; ++i) {
        const WorldVertex& v = pass.vertices[d.first + i];
        _vertices[i] = {v.position, v.uv, v.color};
      }
      if (d.texture && d.texture->width() > 0 && d.texture->height() > 0) {
        const gui::ImageSource source = SourceOf(*d.texture);
        canvas.Triangles(&source, _vertices);
      } else {
        canvas.Triangles(nullptr, _vertices);
      }
    }
  }
}

}  // namespace hotshell::app
