#pragma once
// The floor of a drawn GUI frame: the same items drawn by a plain SDL program the shortest way we
// know. A frame the backend finished is read once into items — fills, copies, triangles, each cut
// to its command's clip rectangle and to the part of the window being drawn — and then drawn
// with no draw lists to read: on a software window an opaque fill is written straight into the
// window's surface (SDL_FillRect) and an item hidden under a later opaque fill is left out;
// colour-only triangles are filled into the surface as the GUI's own renderer fills them
// (TriangleFill); translucent fills, copies and textured triangles go through the renderer; a
// scaled image is scaled once when read and copied at its size from then on. Only the rectangles
// the frame changed are drawn and sent, as the game's window does (whole frames: the whole window).
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "runtimes/gui/imgui/draw_items.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "runtimes/gui/imgui/triangle_fill.h"

namespace hotshell::bench {

class PlainFrames {
 public:
  // surface: the software window's, to write into; null for a renderer that draws elsewhere.
  PlainFrames(SDL_Renderer* renderer, SDL_Surface* surface) : _renderer(renderer), _surface(surface), _fill(surface) {}
  ~PlainFrames() {
    for (auto& [key, texture] : _scaled) SDL_DestroyTexture(texture);
  }
  PlainFrames(const PlainFrames&) = delete;
  PlainFrames& operator=(const PlainFrames&) = delete;

  size_t size() const { return _frames.size(); }
  size_t items() const {
    size_t n = 0;
    for (const Frame& f : _frames) n += f.items.size();
    return n;
  }

  // Reads the frame the backend finished last (ImGui's current draw data), drawn within `parts`
  // over the clear colour (0xRRGGBBAA).
  void Record(const gui::ImGuiBackend& backend, const std::vector<gui::PixelRect>& parts, uint32_t clear) {
    const ImDrawData* data = ImGui::GetDrawData();
    Frame frame;
    frame.parts = parts;
    for (const gui::PixelRect& p : parts) {
      const size_t begin = frame.items.size();
      Item background;
      background.cut = background.dst = {p.x, p.y, p.w, p.h};
      background.color = {static_cast<Uint8>(clear >> 24), static_cast<Uint8>(clear >> 16), static_cast<Uint8>(clear >> 8), 255};
      background.opaque = true;
      frame.items.push_back(background);
      if (data && data->Valid) Read(backend, *data, p, frame.items);
      LeaveOutHidden(frame.items, begin);
      frame.partEnds.push_back(frame.items.size());
    }
    _frames.push_back(std::move(frame));
  }

  // Draws frame n (of those read, in turn) and sends it to the window (none: offscreen): its
  // parts, or the whole window.
  void Draw(size_t n, SDL_Window* window, bool whole) {
    const Frame& f = _frames[n % _frames.size()];
    _queued = false;
    for (const Item& item : f.items) DrawItem(item);
    if (!window) return (void)SDL_RenderFlush(_renderer);
    if (whole || !_surface) return SDL_RenderPresent(_renderer);
    if (f.parts.empty()) return;
    SDL_RenderFlush(_renderer);
    SDL_UpdateWindowSurfaceRects(window, reinterpret_cast<const SDL_Rect*>(f.parts.data()), static_cast<int>(f.parts.size()));
  }

 private:
  struct Item {
    enum class Kind { Fill, Copy, ClippedCopy, ColourTriangles, Triangles } kind = Kind::Fill;
    SDL_Rect cut{};       // the command's clip within the part
    SDL_Rect dst{}, src{};
    SDL_Color color{};
    bool opaque = false;  // written as it is
    SDL_Texture* texture = nullptr;
    std::vector<ImDrawVert> vertices;  // three a triangle
  };
  struct Frame {
    std::vector<gui::PixelRect> parts;
    std::vector<Item> items;
    std::vector<size_t> partEnds;
  };

  static bool Cut(SDL_Rect& r, const SDL_Rect& by) { return SDL_IntersectRect(&r, &by, &r) == SDL_TRUE; }

  void Read(const gui::ImGuiBackend& backend, const ImDrawData& data, const gui::PixelRect& part, std::vector<Item>& out) {
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    const SDL_Rect partRect{part.x, part.y, part.w, part.h};
    for (int l = 0; l < data.CmdListsCount; ++l) {
      const ImDrawList& list = *data.CmdLists[l];
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        gui::PixelRect clip;
        if (cmd.UserCallback || !gui::CommandClip(data, cmd, clip)) continue;
        SDL_Rect cut{clip.x, clip.y, clip.w, clip.h};
        if (!Cut(cut, partRect)) continue;
        const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
        const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
        auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
        const int count = static_cast<int>(cmd.ElemCount) - static_cast<int>(cmd.ElemCount) % 3;
        Item triangles;
        const auto flush = [&] {
          if (!triangles.vertices.empty()) out.push_back(std::move(triangles));
          triangles = {};
        };
        for (int i = 0; i < count; i += 3) {
          gui::QuadRect q;
          if (i + 6 <= count && gui::AsRect(vtx, idx + i, q)) {
            Item rect;
            if (Rectangle(backend, texture, font, white, q, cut, rect)) {
              flush();
              if (rect.dst.w > 0) out.push_back(std::move(rect));
              i += 3;
              continue;
            }
          }
          const ImDrawVert &a = vtx[idx[i]], &b = vtx[idx[i + 1]], &c = vtx[idx[i + 2]];
          const float x0 = std::min({a.pos.x, b.pos.x, c.pos.x}), x1 = std::max({a.pos.x, b.pos.x, c.pos.x});
          const float y0 = std::min({a.pos.y, b.pos.y, c.pos.y}), y1 = std::max({a.pos.y, b.pos.y, c.pos.y});
          if (x1 < static_cast<float>(cut.x - 1) || x0 > static_cast<float>(cut.x + cut.w + 1) ||
              y1 < static_cast<float>(cut.y - 1) || y0 > static_cast<float>(cut.y + cut.h + 1))
            continue;  // cannot touch the part
          const bool colourOnly = texture == font && a.uv.x == white.x && a.uv.y == white.y && b.uv.x == white.x &&
                                  b.uv.y == white.y && c.uv.x == white.x && c.uv.y == white.y;
          const bool fillable = colourOnly && _fill.usable() && gui::TriangleFill::Fits(a, b, c);
          const Item::Kind kind = fillable ? Item::Kind::ColourTriangles : Item::Kind::Triangles;
          if (!triangles.vertices.empty() && triangles.kind != kind) flush();
          triangles.kind = kind;
          triangles.cut = cut;
          triangles.texture = colourOnly ? nullptr : texture;
          triangles.opaque = ((a.col & b.col & c.col) & IM_COL32_A_MASK) == IM_COL32_A_MASK;
          triangles.opaque = triangles.opaque && (colourOnly || !triangles.texture);
          triangles.dst = {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                           static_cast<int>(std::ceil(x1) - std::floor(x0)), static_cast<int>(std::ceil(y1) - std::floor(y0))};
          triangles.vertices.insert(triangles.vertices.end(), {a, b, c});
        }
        flush();
      }
    }
  }

  // A rectangle as a fill or a copy cut to `cut` (dst.w 0: it draws nothing); false when it has
  // to go as triangles.
  bool Rectangle(const gui::ImGuiBackend& backend, SDL_Texture* texture, ImTextureID font, ImVec2 white,
                 const gui::QuadRect& q, const SDL_Rect& cut, Item& out) {
    out.cut = cut;
    out.color = {static_cast<Uint8>(q.col >> IM_COL32_R_SHIFT), static_cast<Uint8>(q.col >> IM_COL32_G_SHIFT),
                 static_cast<Uint8>(q.col >> IM_COL32_B_SHIFT), static_cast<Uint8>(q.col >> IM_COL32_A_SHIFT)};
    // Snapped to the pixels whose centres lie inside, as a software renderer covers them.
    const int x0 = static_cast<int>(std::ceil(q.min.x - 0.5f)), y0 = static_cast<int>(std::ceil(q.min.y - 0.5f));
    const int x1 = static_cast<int>(std::ceil(q.max.x - 0.5f)), y1 = static_cast<int>(std::ceil(q.max.y - 0.5f));
    SDL_Rect dst{x0, y0, x1 - x0, y1 - y0};
    const bool untextured = !texture || (texture == font && q.uvMin.x == white.x && q.uvMin.y == white.y &&
                                         q.uvMax.x == white.x && q.uvMax.y == white.y);
    if (untextured) {
      out.kind = Item::Kind::Fill;
      out.opaque = out.color.a == 255;
      out.dst = dst;
      if (dst.w <= 0 || dst.h <= 0 || !Cut(out.dst, cut)) out.dst = {};
      return true;
    }
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    const float u0 = q.uvMin.x * static_cast<float>(w), u1 = q.uvMax.x * static_cast<float>(w);
    const float v0 = q.uvMin.y * static_cast<float>(h), v1 = q.uvMax.y * static_cast<float>(h);
    const auto whole = [](float t) { return std::fabs(t - std::round(t)) < 1e-3f; };
    if (!whole(u0) || !whole(u1) || !whole(v0) || !whole(v1) || u1 <= u0 || v1 <= v0) return false;
    out.texture = texture;
    out.opaque = backend.opaqueTexture(texture) && out.color.a == 255;
    out.src = {static_cast<int>(std::round(u0)), static_cast<int>(std::round(v0)), static_cast<int>(std::round(u1 - u0)),
               static_cast<int>(std::round(v1 - v0))};
    if (dst.w <= 0 || dst.h <= 0) return out.dst = {}, true;
    if (out.src.w != dst.w || out.src.h != dst.h) {
      if (!_surface) {  // scaled by the renderer under the clip
        out.kind = Item::Kind::ClippedCopy;
        out.dst = dst;
        SDL_Rect touched = dst;
        if (!Cut(touched, cut)) out.dst = {};
        return true;
      }
      out.texture = Scaled(texture, out.src, dst.w, dst.h);
      out.src = {0, 0, dst.w, dst.h};
    }
    out.kind = Item::Kind::Copy;
    out.dst = dst;
    if (!Cut(out.dst, cut)) return out.dst = {}, true;
    out.src.x += out.dst.x - dst.x, out.src.y += out.dst.y - dst.y, out.src.w = out.dst.w, out.src.h = out.dst.h;
    return true;
  }

  // The texels src of a texture scaled once to w × h, as a texture of its own.
  SDL_Texture* Scaled(SDL_Texture* texture, const SDL_Rect& src, int w, int h) {
    const auto key = std::make_tuple(texture, src.x, src.y, src.w, src.h, w, h);
    if (const auto it = _scaled.find(key); it != _scaled.end()) return it->second;
    SDL_Texture* t = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    SDL_SetRenderTarget(_renderer, t);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(_renderer, texture, &src, nullptr);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetRenderTarget(_renderer, nullptr);
    return _scaled[key] = t;
  }

  // Leaves out the items of a part (from begin) that a later opaque fill covers whole.
  static void LeaveOutHidden(std::vector<Item>& items, size_t begin) {
    std::vector<SDL_Rect> covers;
    std::vector<Item> kept;
    for (size_t i = items.size(); i-- > begin;) {
      Item& item = items[i];
      SDL_Rect bounds = item.dst;
      if (item.kind != Item::Kind::Fill && item.kind != Item::Kind::Copy) Cut(bounds, item.cut);
      const bool hidden = std::any_of(covers.begin(), covers.end(), [&](const SDL_Rect& c) {
        return bounds.x >= c.x && bounds.y >= c.y && bounds.x + bounds.w <= c.x + c.w && bounds.y + bounds.h <= c.y + c.h;
      });
      if (hidden) continue;
      if (item.kind == Item::Kind::Fill && item.opaque) covers.push_back(item.dst);
      kept.push_back(std::move(item));
    }
    items.resize(begin);
    items.insert(items.end(), std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
  }

  void Direct() {
    if (_queued) SDL_RenderFlush(_renderer);
    _queued = false;
  }

  void DrawItem(const Item& item) {
    const SDL_Color c = item.color;
    switch (item.kind) {
      case Item::Kind::Fill:
        if (item.opaque && _surface) {
          Direct();
          SDL_FillRect(_surface, &item.dst, SDL_MapRGB(_surface->format, c.r, c.g, c.b));
          return;
        }
        SDL_SetRenderDrawBlendMode(_renderer, item.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(_renderer, c.r, c.g, c.b, c.a);
        SDL_RenderFillRect(_renderer, &item.dst);
        break;
      case Item::Kind::Copy:
      case Item::Kind::ClippedCopy:
        SDL_SetTextureBlendMode(item.texture, item.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetTextureColorMod(item.texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(item.texture, c.a);
        if (item.kind == Item::Kind::ClippedCopy) SDL_RenderSetClipRect(_renderer, &item.cut);
        SDL_RenderCopy(_renderer, item.texture, &item.src, &item.dst);
        if (item.kind == Item::Kind::ClippedCopy) SDL_RenderSetClipRect(_renderer, nullptr);
        SDL_SetTextureColorMod(item.texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(item.texture, 255);
        SDL_SetTextureBlendMode(item.texture, SDL_BLENDMODE_BLEND);
        break;
      case Item::Kind::ColourTriangles: {
        Direct();
        const gui::PixelRect cut{item.cut.x, item.cut.y, item.cut.w, item.cut.h};
        for (size_t i = 0; i + 2 < item.vertices.size(); i += 3)
          _fill.Fill(item.vertices[i], item.vertices[i + 1], item.vertices[i + 2], cut);
        return;
      }
      case Item::Kind::Triangles: {
        const ImDrawVert* v = item.vertices.data();
        if (!item.texture) SDL_SetRenderDrawBlendMode(_renderer, item.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderSetClipRect(_renderer, &item.cut);
        SDL_RenderGeometryRaw(_renderer, item.texture, &v->pos.x, sizeof(ImDrawVert),
                              reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x, sizeof(ImDrawVert),
                              static_cast<int>(item.vertices.size()), nullptr, 0, 0);
        SDL_RenderSetClipRect(_renderer, nullptr);
        break;
      }
    }
    _queued = true;
  }

  SDL_Renderer* _renderer;
  SDL_Surface* _surface;
  gui::TriangleFill _fill;
  bool _queued = false;
  std::vector<Frame> _frames;
  std::map<std::tuple<SDL_Texture*, int, int, int, int, int, int>, SDL_Texture*> _scaled;
};

}  // namespace hotshell::bench
