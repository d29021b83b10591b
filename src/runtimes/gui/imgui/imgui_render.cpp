// Drawing a frame's draw lists with the attached SDL renderer.
//
// A software renderer pays per pixel for textured triangles and for blending, and most of a frame
// is rectangles: backgrounds, images, bars, glyphs. So an axis-aligned quad of one colour goes as
// a rectangle: without texture a fill, with texture coordinates on whole texels a copy; each is
// blended only where it can show what lies beneath (alpha below one, or a texture with
// translucent texels). Everything else goes as triangles, in the order the lists give.
//
// A frame may be drawn in parts (only the rectangles that changed): every part must then come
// out exactly as in the whole frame. Fills, same-size copies and triangles are cut at the clip
// rectangle exactly; a scaled image is therefore drawn once at its size (ScaledCopies) and copied.
#include <SDL.h>

#include <cmath>
#include <vector>

#include "runtimes/gui/imgui/draw_items.h"
#include "runtimes/gui/imgui/imgui_backend_internal.h"
#include "runtimes/gui/imgui/triangle_fill.h"

namespace hotshell::gui {

namespace {

// Pixels around the part being drawn within which a triangle is still drawn. The software
// renderer cuts vertices to whole pixels (negative ones towards zero) and covers a pixel by its
// centre: one would do.
constexpr int kCullMargin = 2;

struct Rgba8 {
  Uint8 r, g, b, a;
};

Rgba8 Unpack(ImU32 c) {
  return {static_cast<Uint8>(c >> IM_COL32_R_SHIFT), static_cast<Uint8>(c >> IM_COL32_G_SHIFT),
          static_cast<Uint8>(c >> IM_COL32_B_SHIFT), static_cast<Uint8>(c >> IM_COL32_A_SHIFT)};
}

bool Whole(float texels) { return std::fabs(texels - std::round(texels)) < 1e-3f; }

class DrawListRenderer {
 public:
  using TextureInfo = std::unordered_map<SDL_Texture*, ImGuiBackend::TextureInfo>;

  // `only`: the part of the frame being drawn, or null for all of it.
  // target: the surface the software renderer draws into, when known.
  DrawListRenderer(SDL_Renderer* renderer, SDL_Surface* target, SDL_Texture* font, ImVec2 white,
                   const TextureInfo& textures, ScaledCopies& scaled, int64_t frame, const PixelRect* only)
      : _renderer(renderer), _font(font), _white(white), _textures(textures), _scaled(scaled), _frame(frame),
        _only(only), _fill(target) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    _software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    _budget = std::max<int64_t>(int64_t{2} * w * h, int64_t{1} << 22);
  }

  bool exact() const { return _exact; }

  // clip: the command's own clip rectangle (before any cut to the part being drawn).
  void Command(const ImDrawList& list, const ImDrawCmd& cmd, const PixelRect& clip) {
    _clip = clip;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
    const int vertices = list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
    const int count = static_cast<int>(cmd.ElemCount);
    int pending = 0;  // the first index of triangles not drawn yet
    QuadRect q;
    Plan plan;
    for (int i = 0; i + 6 <= count; i += 3) {
      if (!AsRect(vtx, idx + i, q) || !PlanRect(texture, q, plan)) continue;
      Triangles(texture, vtx, vertices, idx + pending, i - pending);
      Draw(texture, plan);
      pending = i + 6;
      i += 3;
    }
    Triangles(texture, vtx, vertices, idx + pending, count - pending);
  }

 private:
  struct Plan {
    enum class Kind { Nothing, Fill, Copy } kind = Kind::Nothing;
    SDL_FRect dst{};
    SDL_Rect src{};
    Rgba8 color{};
  };

  // How q goes as a fill or a copy; false when it has to go as triangles after all.
  bool PlanRect(SDL_Texture* texture, const QuadRect& q, Plan& plan) const {
    plan.color = Unpack(q.col);
    plan.kind = Plan::Kind::Nothing;
    if (!Place(q, plan.dst)) return true;  // covers no pixel centre: nothing to draw
    const bool untextured = !texture || (texture == _font && q.uvMin.x == _white.x && q.uvMin.y == _white.y &&
                                         q.uvMax.x == _white.x && q.uvMax.y == _white.y);
    if (untextured) {
      plan.kind = Plan::Kind::Fill;
      return true;
    }
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    const float u0 = q.uvMin.x * static_cast<float>(w), u1 = q.uvMax.x * static_cast<float>(w);
    const float v0 = q.uvMin.y * static_cast<float>(h), v1 = q.uvMax.y * static_cast<float>(h);
    if (!Whole(u0) || !Whole(u1) || !Whole(v0) || !Whole(v1) || u1 <= u0 || v1 <= v0) return false;
    plan.src = {static_cast<int>(std::round(u0)), static_cast<int>(std::round(v0)),
                static_cast<int>(std::round(u1 - u0)), static_cast<int>(std::round(v1 - v0))};
    plan.kind = Plan::Kind::Copy;
    return true;
  }

  void Draw(SDL_Texture* texture, const Plan& plan) {
    if (_only && !Meets(plan.dst, *_only)) return;  // outside the part being drawn
    const Rgba8 c = plan.color;
    if (plan.kind == Plan::Kind::Fill) {
      SDL_SetRenderDrawBlendMode(_renderer, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(_renderer, c.r, c.g, c.b, c.a);
      SDL_RenderFillRectF(_renderer, &plan.dst);
      return;
    }
    if (plan.kind != Plan::Kind::Copy) return;
    const auto it = _textures.find(texture);
    const bool opaque = it != _textures.end() && it->second.opaque && c.a == 255;
    SDL_Texture* from = texture;
    SDL_Rect src = plan.src;
    const int w = static_cast<int>(plan.dst.w), h = static_cast<int>(plan.dst.h);
    if (_software && (src.w != w || src.h != h)) {
      const ScaledCopies::Key key{it == _textures.end() ? 0 : it->second.serial, src.x, src.y, src.w, src.h, w, h};
      if (SDL_Texture* scaled = _scaled.Get(_renderer, texture, key, _frame, _budget)) {
        from = scaled;
        src = {0, 0, w, h};
      } else if (_only && !Within(plan.dst, *_only)) {
        _exact = false;  // too large to keep scaled, and cut here: the whole frame draws it
      }
    }
    SDL_SetTextureBlendMode(from, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(from, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(from, c.a);
    SDL_RenderCopyF(_renderer, from, &src, &plan.dst);
    // Triangles take their colour from the vertices and blend by the texture's mode.
    SDL_SetTextureColorMod(from, 255, 255, 255);
    SDL_SetTextureAlphaMod(from, 255);
    SDL_SetTextureBlendMode(from, SDL_BLENDMODE_BLEND);
  }

  static bool Meets(const SDL_FRect& r, const PixelRect& p) {
    return r.x < static_cast<float>(p.x + p.w) && static_cast<float>(p.x) < r.x + r.w && r.y < static_cast<float>(p.y + p.h) &&
           static_cast<float>(p.y) < r.y + r.h;
  }

  // Whether what r draws within the command's clip lies inside p.
  bool Within(const SDL_FRect& r, const PixelRect& p) const {
    const float x0 = std::max(r.x, static_cast<float>(_clip.x)), y0 = std::max(r.y, static_cast<float>(_clip.y));
    const float x1 = std::min(r.x + r.w, static_cast<float>(_clip.x + _clip.w));
    const float y1 = std::min(r.y + r.h, static_cast<float>(_clip.y + _clip.h));
    return x1 <= x0 || y1 <= y0 ||
           (x0 >= static_cast<float>(p.x) && y0 >= static_cast<float>(p.y) && x1 <= static_cast<float>(p.x + p.w) &&
            y1 <= static_cast<float>(p.y + p.h));
  }

  // The destination of q. The software renderer cuts rectangles at whole pixels, so they are
  // snapped to the pixels whose centres lie inside, as its triangles cover them.
  bool Place(const QuadRect& q, SDL_FRect& dst) const {
    if (!_software) {
      dst = {q.min.x, q.min.y, q.max.x - q.min.x, q.max.y - q.min.y};
      return true;
    }
    const float x0 = std::ceil(q.min.x - 0.5f), y0 = std::ceil(q.min.y - 0.5f);
    const float x1 = std::ceil(q.max.x - 0.5f), y1 = std::ceil(q.max.y - 0.5f);
    dst = {x0, y0, x1 - x0, y1 - y0};
    return x1 > x0 && y1 > y0;
  }

  void Triangles(SDL_Texture* texture, const ImDrawVert* vtx, int vertices, const ImDrawIdx* idx, int count) {
    count -= count % 3;
    if (count <= 0) return;
    if (!_software) return Geometry(texture, vtx, vertices, idx, count);
    // Triangles whose every texture coordinate is the atlas's white texel show only their
    // vertex colours. The software renderer samples, modulates and blends a textured triangle
    // through a scratch surface, and works out each pixel of a filled one with divisions: with
    // the target at hand they are filled straight into it (TriangleFill), else without the
    // texture, and unblended where every vertex is opaque.
    if (texture == _font) {
      bool colourOnly = true, opaque = true;
      for (int i = 0; i < count && colourOnly; ++i) {
        const ImDrawVert& v = vtx[idx[i]];
        colourOnly = v.uv.x == _white.x && v.uv.y == _white.y;
        opaque = opaque && (v.col & IM_COL32_A_MASK) == IM_COL32_A_MASK;
      }
      if (colourOnly && _fill.usable()) return Fill(vtx, vertices, idx, count);
      if (colourOnly) {
        texture = nullptr;
        SDL_SetRenderDrawBlendMode(_renderer, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      }
    }
    // It also draws two triangles in a row that share an edge and make a rectangle of one colour
    // as that rectangle, and an image's, scaled, is then cut by the clip differently from the
    // whole. Such triangles go in separate calls, so that each is drawn as itself, the same cut
    // or whole. Drawing one part, those that cannot touch it are left out.
    const PixelRect near = Near();
    _kept.clear();
    for (int i = 0; i < count; i += 3) {
      const ImDrawIdx* t = idx + i;
      if (Apart(vtx[t[0]].pos, vtx[t[1]].pos, vtx[t[2]].pos, near)) continue;
      if (!_kept.empty() && ShareAnEdge(_kept.data() + _kept.size() - 3, t)) {
        Geometry(texture, vtx, vertices, _kept.data(), static_cast<int>(_kept.size()));
        _kept.clear();
      }
      _kept.insert(_kept.end(), t, t + 3);
    }
    if (!_kept.empty()) Geometry(texture, vtx, vertices, _kept.data(), static_cast<int>(_kept.size()));
  }

  // Colour-only triangles filled straight into the target, after what SDL holds queued.
  void Fill(const ImDrawVert* vtx, int vertices, const ImDrawIdx* idx, int count) {
    const PixelRect near = Near();
    PixelRect cut = _clip;
    if (_only) {
      const int cx0 = std::max(cut.x, _only->x), cy0 = std::max(cut.y, _only->y);
      const int cx1 = std::min(cut.x + cut.w, _only->x + _only->w), cy1 = std::min(cut.y + cut.h, _only->y + _only->h);
      cut = {cx0, cy0, std::max(0, cx1 - cx0), std::max(0, cy1 - cy0)};
    }
    SDL_RenderFlush(_renderer);
    for (int i = 0; i < count; i += 3) {
      const ImDrawVert &a = vtx[idx[i]], &b = vtx[idx[i + 1]], &c = vtx[idx[i + 2]];
      if (Apart(a.pos, b.pos, c.pos, near)) continue;
      if (TriangleFill::Fits(a, b, c)) {
        _fill.Fill(a, b, c, cut);
        continue;
      }
      // Beyond what the fill takes: to SDL, as in the whole frame.
      const bool opaque = ((a.col & b.col & c.col) & IM_COL32_A_MASK) == IM_COL32_A_MASK;
      SDL_SetRenderDrawBlendMode(_renderer, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      Geometry(nullptr, vtx, vertices, idx + i, 3);
      SDL_RenderFlush(_renderer);
    }
  }

  // The part being drawn within the command's clip, widened by the margin; all of it without one.
  PixelRect Near() const {
    if (!_only) return {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX};
    const int x0 = std::max(_clip.x, _only->x) - kCullMargin, y0 = std::max(_clip.y, _only->y) - kCullMargin;
    const int x1 = std::min(_clip.x + _clip.w, _only->x + _only->w) + kCullMargin;
    const int y1 = std::min(_clip.y + _clip.h, _only->y + _only->h) + kCullMargin;
    return {x0, y0, x1 - x0, y1 - y0};
  }

  // Whether a triangle lies wholly outside r. One with a coordinate that is not finite is never
  // apart: it is left to the renderer, as in the whole frame.
  static bool Apart(ImVec2 a, ImVec2 b, ImVec2 c, const PixelRect& r) {
    if (!std::isfinite(a.x + a.y + b.x + b.y + c.x + c.y)) return false;
    const float x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
    const float x1 = x0 + static_cast<float>(r.w), y1 = y0 + static_cast<float>(r.h);
    return std::max({a.x, b.x, c.x}) < x0 || std::min({a.x, b.x, c.x}) > x1 || std::max({a.y, b.y, c.y}) < y0 ||
           std::min({a.y, b.y, c.y}) > y1;
  }

  // Whether two triangles have exactly two indices in common.
  static bool ShareAnEdge(const ImDrawIdx* a, const ImDrawIdx* b) {
    int shared = 0;
    for (int i = 0; i < 3; ++i) shared += a[i] == b[0] || a[i] == b[1] || a[i] == b[2];
    return shared == 2;
  }

  void Geometry(SDL_Texture* texture, const ImDrawVert* vtx, int vertices, const ImDrawIdx* idx, int count) {
    SDL_RenderGeometryRaw(_renderer, texture, &vtx->pos.x, sizeof(ImDrawVert),
                          reinterpret_cast<const SDL_Color*>(&vtx->col), sizeof(ImDrawVert), &vtx->uv.x,
                          sizeof(ImDrawVert), vertices, idx, count, sizeof(ImDrawIdx));
  }

  SDL_Renderer* _renderer;
  SDL_Texture* _font;
  ImVec2 _white;
  const TextureInfo& _textures;
  ScaledCopies& _scaled;
  int64_t _frame = 0, _budget = 0;
  const PixelRect* _only = nullptr;
  PixelRect _clip;
  bool _software = false;
  bool _exact = true;
  TriangleFill _fill;
  std::vector<ImDrawIdx> _kept;  // the triangles of a command that meet the part being drawn
};

}  // namespace

bool CommandClip(const ImDrawData& data, const ImDrawCmd& cmd, PixelRect& out) {
  const float width = data.DisplaySize.x, height = data.DisplaySize.y;
  const ImVec2 lo(std::max(0.0f, cmd.ClipRect.x - data.DisplayPos.x), std::max(0.0f, cmd.ClipRect.y - data.DisplayPos.y));
  const ImVec2 hi(std::min(width, cmd.ClipRect.z - data.DisplayPos.x), std::min(height, cmd.ClipRect.w - data.DisplayPos.y));
  if (!(hi.x > lo.x && hi.y > lo.y)) return false;
  out = {static_cast<int>(lo.x), static_cast<int>(lo.y), static_cast<int>(hi.x - lo.x), static_cast<int>(hi.y - lo.y)};
  return out.w > 0 && out.h > 0;
}

bool ImGuiBackend::CoveredFirst(const ImDrawData& data, int width, int height) const {
  if (data.CmdListsCount == 0 || data.DisplayPos.x != 0 || data.DisplayPos.y != 0) return false;
  const ImDrawList& list = *data.CmdLists[0];
  const ImDrawCmd* cmd = list.CmdBuffer.begin();
  while (cmd != list.CmdBuffer.end() && !cmd->UserCallback && cmd->ElemCount == 0) ++cmd;
  PixelRect clip;
  if (cmd == list.CmdBuffer.end() || cmd->UserCallback || cmd->ElemCount < 6 || !CommandClip(data, *cmd, clip)) return false;
  if (clip.x != 0 || clip.y != 0 || clip.w != width || clip.h != height) return false;
  QuadRect q;
  if (!AsRect(list.VtxBuffer.Data + cmd->VtxOffset, list.IdxBuffer.Data + cmd->IdxOffset, q)) return false;
  const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  const bool untextured = !cmd->GetTexID() || (cmd->GetTexID() == _fontTexture && q.uvMin.x == white.x &&
                                               q.uvMin.y == white.y && q.uvMax.x == white.x && q.uvMax.y == white.y);
  // Snapped to pixel centres as the fill is drawn.
  return untextured && (q.col & IM_COL32_A_MASK) == IM_COL32_A_MASK && std::ceil(q.min.x - 0.5f) <= 0 &&
         std::ceil(q.min.y - 0.5f) <= 0 && std::ceil(q.max.x - 0.5f) >= static_cast<float>(width) &&
         std::ceil(q.max.y - 0.5f) >= static_cast<float>(height);
}

bool ImGuiBackend::RenderDrawData(const ImDrawData& data, const PixelRect* only) {
  const int width = static_cast<int>(data.DisplaySize.x), height = static_cast<int>(data.DisplaySize.y);
  if (width <= 0 || height <= 0) return true;
  // The software renderer's target, to fill colour-only triangles into: a window's surface or
  // the one given, while no texture is the target and nothing is scaled.
  SDL_Surface* target = nullptr;
  float scaleX = 1, scaleY = 1;
  SDL_RenderGetScale(_renderer, &scaleX, &scaleY);
  if (software() && !SDL_GetRenderTarget(_renderer) && scaleX == 1 && scaleY == 1) {
    SDL_Window* window = SDL_RenderGetWindow(_renderer);
    target = window ? SDL_GetWindowSurface(window) : _surface;
  }
  DrawListRenderer out(_renderer, target, _fontTexture, ImGui::GetDrawListSharedData()->TexUvWhitePixel, _textureInfo,
                       *_scaled, _frame, only);
  SDL_RenderSetViewport(_renderer, nullptr);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(&list, &cmd);
        continue;
      }
      PixelRect clip;
      if (!CommandClip(data, cmd, clip)) continue;
      SDL_Rect cut{clip.x, clip.y, clip.w, clip.h};
      if (only) {
        const SDL_Rect part{only->x, only->y, only->w, only->h};
        if (!SDL_IntersectRect(&cut, &part, &cut)) continue;
      }
      SDL_RenderSetClipRect(_renderer, &cut);
      out.Command(list, cmd, clip);
    }
  }
  SDL_RenderSetClipRect(_renderer, nullptr);
  return out.exact();
}

}  // namespace hotshell::gui
