// The scene layer: the Canvas that the scene renderer draws Images, Texts and the skeletal view
// on, into ImGui's background draw list, so it lies beneath every window of the GUI.
#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

namespace {

constexpr float kItalicSlant = 0.2f;  // about 11 degrees

// Each call appends vertices to the list at once, so later calls lie over earlier ones. The
// transform stack is the only state held here; line breaks go through a scratch buffer in the
// shared Impl.
class SceneCanvas final : public Canvas {
 public:
  SceneCanvas(ImGuiBackend& backend, ImGuiBackend::Impl& impl, FontAtlas& fonts)
      : _backend(backend), _impl(impl), _fonts(fonts) {}

  // Asked for at every use rather than stored, since ImGui answers for whichever context is
  // current.
  ImDrawList* list() const { return ImGui::GetBackgroundDrawList(); }

  void FillRect(Rect r, Color color) override {
    if (color.a <= 0) return;
    list()->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()), ToU32(color));
  }

  void Image(const ImageSource& image, const std::array<Vector2, 4>& p, const std::array<Vector2, 4>& uv,
             Color tint) override {
    // Looked up before the tint is tested, so even a fully transparent image counts as used this
    // frame and keeps its texture.
    SDL_Texture* t = _backend.TextureFor(image);
    if (!t || tint.a <= 0) return;
    list()->AddImageQuad(t, ImVec2(p[0].x, p[0].y), ImVec2(p[1].x, p[1].y), ImVec2(p[2].x, p[2].y),
                         ImVec2(p[3].x, p[3].y), ImVec2(uv[0].x, uv[0].y), ImVec2(uv[1].x, uv[1].y),
                         ImVec2(uv[2].x, uv[2].y), ImVec2(uv[3].x, uv[3].y), ToU32(tint));
  }

  void Polygon(const ImageSource* image, std::span<const Vector2> points, std::span<const Vector2> uv,
               Color tint) override {
    if (points.size() < 3 || tint.a <= 0) return;
    SDL_Texture* t = image ? _backend.TextureFor(*image) : nullptr;
    // Without its texture an image draws nothing; only a null image means a plain tinted shape.
    if (image && !t) return;
    ImDrawList* dl = list();
    // Pushed before the reservation, because changing the texture can start a new draw command and
    // reserved indices count towards the current one.
    if (t) dl->PushTextureID(t);
    const int n = static_cast<int>(points.size());
    // A fan of n points has n - 2 triangles: 5 points take 9 indices and 5 vertices, and exactly
    // that many must be written below.
    dl->PrimReserve((n - 2) * 3, n);
    const ImU32 col = ToU32(tint);
    // Read after PrimReserve, which may restart the numbering, and before PrimWriteVtx, which
    // advances it.
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    // Untextured shapes sample the font atlas's white texel, which leaves the tint unchanged.
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (int i = 0; i < n; ++i) {
      const ImVec2 tc = t && i < static_cast<int>(uv.size()) ? ImVec2(uv[i].x, uv[i].y) : white;
      dl->PrimWriteVtx(ImVec2(points[i].x, points[i].y), tc, col);
    }
    // Every triangle starts at point 0, so 4 points give (0,1,2) and (0,2,3); this suits convex
    // outlines.
    for (int i = 1; i + 1 < n; ++i) {
      dl->PrimWriteIdx(base);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
    }
    if (t) dl->PopTextureID();
  }

  void Triangles(const ImageSource* image, std::span<const Vertex> vertices) override {
    SDL_Texture* t = image ? _backend.TextureFor(*image) : nullptr;
    if (image && !t) return;
    ImDrawList* dl = list();
    if (t) dl->PushTextureID(t);
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    // 16-bit indices: a draw list takes fewer than 65536 vertices per reservation.
    constexpr size_t kChunk = 3 * 20000;
    for (size_t start = 0; start + 3 <= vertices.size(); start += kChunk) {
      // Rounds down to whole triangles: 130000 vertices go as 60000, 60000 and 9999, and the odd
      // one is dropped. The chunk is a multiple of three, so no triangle is split.
      const size_t n = std::min(kChunk, vertices.size() / 3 * 3 - start);
      dl->PrimReserve(static_cast<int>(n), static_cast<int>(n));
      const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
      for (size_t i = 0; i < n; ++i) {
        const Vertex& v = vertices[start + i];
        dl->PrimWriteVtx(ImVec2(v.position.x, v.position.y), t ? ImVec2(v.uv.x, v.uv.y) : white, ToU32(v.color));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      }
    }
    if (t) dl->PopTextureID();
  }

  void Text(Rect r, std::string_view text, const TextLayout& layout, Color color) override {
    if (text.empty() || color.a <= 0) return;
    const float size = FontAtlas::BakedSize(layout.pixelSize);
    // Size and text are noted before the lookup, so they are recorded even when no font is found
    // and nothing is drawn.
    _fonts.NoteSize(size);
    _fonts.NoteText(text, size);
    ImFont* font = _fonts.Nearest(size);
    if (!font) return;
    // Zero stands for no wrapping, so a wrapped width is held to at least 1 to keep an empty rect
    // from switching it off.
    BreakLines(font, size, text, layout.wrap ? std::max(1.0f, r.width) : 0, _impl.lines);
    const ImVec4 clip = list()->_ClipRectStack.empty() ? ImVec4(-1e6f, -1e6f, 1e6f, 1e6f) : list()->_ClipRectStack.back();
    const float slant = layout.italic ? kItalicSlant : 0;
    const ImRect box(r.x, r.y, r.xMax(), r.yMax());
    DrawLines(list(), font, size, box, _impl.lines, ToU32(color), layout.alignment, clip, layout.lineSpacing, slant);
    if (layout.bold) {
      // Bold is a second pass shifted right: 2 pixels at size 48, 1 pixel at 24 and below.
      const float offset = std::max(1.0f, size / 24);
      DrawLines(list(), font, size, ImRect(box.Min.x + offset, box.Min.y, box.Max.x + offset, box.Max.y), _impl.lines,
                ToU32(color), layout.alignment, clip, layout.lineSpacing, slant);
    }
  }

  Vector2 MeasureText(std::string_view text, const TextLayout& layout, float wrapWidth) override {
    const float size = FontAtlas::BakedSize(layout.pixelSize);
    _fonts.NoteSize(size);
    _fonts.NoteText(text, size);
    ImFont* font = _fonts.Nearest(size);
    if (!font) return {};
    // Broken by the same call and baked size as in Text, so equal widths give equal lines. This
    // overwrites the lines of the previous call.
    BreakLines(font, size, text, layout.wrap ? wrapWidth : 0, _impl.lines);
    const ImVec2 s = BlockSize(_impl.lines, size, layout.lineSpacing);
    return {s.x, s.y};
  }

  // True intersects with the clip already in force, so nested clips can only shrink.
  void PushClip(Rect r) override { list()->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()), true); }
  void PopClip() override { list()->PopClipRect(); }

  // The vertices written since the push are mapped at the pop. Until then nothing is cut on the
  // CPU (text lines outside the clip would be dropped before they are moved into it); the target's
  // own clip cuts what lands outside it.
  void PushTransform(const Matrix4x4& m) override {
    list()->PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f), false);
    // An index rather than a pointer, as the buffer may move while it grows. Nested transforms map
    // inner vertices at the inner pop and again at the outer one, so the inner matrix applies
    // first.
    _transforms.push_back({list()->VtxBuffer.Size, m});
  }
  void PopTransform() override {
    if (_transforms.empty()) return;
    const auto [first, m] = _transforms.back();
    _transforms.pop_back();
    ImDrawList* dl = list();
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
      ImVec2& p = dl->VtxBuffer.Data[i].pos;
      const Vector2 q = m.MultiplyPoint(Vector2{p.x, p.y});
      p = ImVec2(q.x, q.y);
    }
    // Takes off the wide clip pushed with the transform; an unmatched pop returns earlier and
    // leaves the clip stack alone.
    dl->PopClipRect();
  }

 private:
  struct Pushed {
    int firstVertex;
    Matrix4x4 m;
  };
  std::vector<Pushed> _transforms;

  ImGuiBackend& _backend;
  ImGuiBackend::Impl& _impl;
  FontAtlas& _fonts;
};

}  // namespace

Canvas& ImGuiBackend::canvas() {
  // Set on every call, not just at creation, because the canvas draws through ImGui's current
  // context.
  ImGui::SetCurrentContext(_context);
  if (!_impl->canvas) _impl->canvas = std::make_unique<SceneCanvas>(*this, *_impl, _fonts);
  return *_impl->canvas;
}

}  // namespace hotshell::gui
