#include "runtimes/gui/imgui/triangle_fill.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::gui {

namespace {

constexpr int kSubBits = 8;                   // fixed point: 1/256 of a pixel
constexpr int64_t kOne = int64_t{1} << kSubBits;
constexpr float kRange = 1 << 20;             // pixels either way; products of edges stay in 64 bits

int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  const int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

struct Point {
  int64_t x, y;
};

Point Fixed(ImVec2 p) {
  return {static_cast<int64_t>(std::lround(p.x * kOne)), static_cast<int64_t>(std::lround(p.y * kOne))};
}

// The edge from a to b as a function of the pixel column in one row: e(x) = step * x + at0,
// positive on the triangle's side. bias holds centres exactly on it for top and left edges only.
struct Edge {
  int64_t dx, dy, bias;
  Point a;
  Edge(Point from, Point to) : dx(to.x - from.x), dy(to.y - from.y), a(from) {
    const bool topOrLeft = (dy == 0 && dx > 0) || dy < 0;
    bias = topOrLeft ? 0 : -1;
  }
  int64_t step() const { return -dy * kOne; }
  int64_t At0(int64_t centreY) const { return dx * (centreY - a.y) - dy * (kOne / 2 - a.x); }
};

float Channel(ImU32 c, int shift) { return static_cast<float>((c >> shift) & 0xFF); }

uint32_t Byte(float v) { return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

TriangleFill::TriangleFill(SDL_Surface* target) {
  if (!target || target->format->BytesPerPixel != 4 || SDL_MUSTLOCK(target) || !target->pixels) return;
  const SDL_PixelFormat& f = *target->format;
  if (f.Rmask != 0xFFu << f.Rshift || f.Gmask != 0xFFu << f.Gshift || f.Bmask != 0xFFu << f.Bshift) return;
  if (f.Amask != 0 && f.Amask != 0xFFu << f.Ashift) return;
  _pixels = static_cast<uint8_t*>(target->pixels);
  _pitch = target->pitch, _width = target->w, _height = target->h;
  _rshift = f.Rshift, _gshift = f.Gshift, _bshift = f.Bshift, _ashift = f.Ashift, _amask = f.Amask;
}

bool TriangleFill::Fits(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
  for (const ImDrawVert* v : {&a, &b, &c})
    if (!(std::fabs(v->pos.x) < kRange && std::fabs(v->pos.y) < kRange)) return false;  // NaN fails too
  return true;
}

void TriangleFill::Fill(const ImDrawVert& va, const ImDrawVert& vb, const ImDrawVert& vc, const PixelRect& clip) {
  Point p[3] = {Fixed(va.pos), Fixed(vb.pos), Fixed(vc.pos)};
  ImU32 col[3] = {va.col, vb.col, vc.col};
  int64_t area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (area == 0) return;
  if (area < 0) std::swap(p[1], p[2]), std::swap(col[1], col[2]), area = -area;
  // Each vertex's weight is the edge opposite it over the area.
  const Edge e[3] = {Edge(p[1], p[2]), Edge(p[2], p[0]), Edge(p[0], p[1])};

  const int64_t minX = std::min({p[0].x, p[1].x, p[2].x}), maxX = std::max({p[0].x, p[1].x, p[2].x});
  const int64_t minY = std::min({p[0].y, p[1].y, p[2].y}), maxY = std::max({p[0].y, p[1].y, p[2].y});
  const int64_t x0 = std::max<int64_t>({clip.x, 0, FloorDiv(minX, kOne)});
  const int64_t x1 = std::min<int64_t>({clip.x + clip.w, _width, CeilDiv(maxX, kOne) + 1});  // exclusive
  const int64_t y0 = std::max<int64_t>({clip.y, 0, FloorDiv(minY, kOne)});
  const int64_t y1 = std::min<int64_t>({clip.y + clip.h, _height, CeilDiv(maxY, kOne) + 1});
  if (x0 >= x1 || y0 >= y1) return;

  const bool blend = ((col[0] & col[1] & col[2]) & IM_COL32_A_MASK) != IM_COL32_A_MASK;
  const int shifts[4] = {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT, IM_COL32_A_SHIFT};
  // A channel along a row is (sum of colour x edge) / area, linear in the column; it is taken from
  // the triangle's own left column, whatever the clip, so that the terms stay small.
  const int64_t origin = FloorDiv(minX, kOne);
  const double inv = 1.0 / static_cast<double>(area);
  float stepOf[4];
  for (int k = 0; k < 4; ++k) {
    double s = 0;
    for (int v = 0; v < 3; ++v) s += Channel(col[v], shifts[k]) * static_cast<double>(e[v].step());
    stepOf[k] = static_cast<float>(s * inv);
  }
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t centreY = y * kOne + kOne / 2;
    // The columns whose centres all three edges hold.
    int64_t from = x0, to = x1 - 1;
    double base[4] = {0, 0, 0, 0};
    for (int v = 0; v < 3; ++v) {
      const int64_t step = e[v].step(), at0 = e[v].At0(centreY), held = at0 + e[v].bias;
      if (step > 0) from = std::max(from, CeilDiv(-held, step));
      else if (step < 0) to = std::min(to, FloorDiv(held, -step));
      else if (held < 0) from = to + 1;
      const double atOrigin = static_cast<double>(at0) + static_cast<double>(step) * static_cast<double>(origin);
      for (int k = 0; k < 4; ++k) base[k] += Channel(col[v], shifts[k]) * atOrigin;
    }
    float baseOf[4];
    for (int k = 0; k < 4; ++k) baseOf[k] = static_cast<float>(base[k] * inv);
    if (from > to) continue;
    auto* row = reinterpret_cast<uint32_t*>(_pixels + y * _pitch);
    for (int64_t x = from; x <= to; ++x) {
      const float fx = static_cast<float>(x - origin);
      const uint32_t r = Byte(baseOf[0] + stepOf[0] * fx), g = Byte(baseOf[1] + stepOf[1] * fx);
      const uint32_t b = Byte(baseOf[2] + stepOf[2] * fx), a = Byte(baseOf[3] + stepOf[3] * fx);
      uint32_t& out = row[x];
      if (!blend) {
        out = r << _rshift | g << _gshift | b << _bshift | (_amask ? a << _ashift : 0);
        continue;
      }
      const auto mix = [a](uint32_t s, uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
      const uint32_t d = out;
      uint32_t px = mix(r, d >> _rshift & 0xFF) << _rshift | mix(g, d >> _gshift & 0xFF) << _gshift |
                    mix(b, d >> _bshift & 0xFF) << _bshift;
      if (_amask) px |= (a + ((d >> _ashift & 0xFF) * (255 - a) + 127) / 255) << _ashift;
      out = px;
    }
  }
}

}  // namespace hotshell::gui
