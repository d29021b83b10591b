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

// The columns an edge holds in a row, e(x) = step * x + held >= 0, as the rows go down (held
// grows by rise each row): a floor or ceiling of held over step, kept as quotient and remainder so
// that a row costs additions rather than a division.
class Bound {
 public:
  Bound() = default;
  Bound(int64_t step, int64_t held, int64_t rise) : _kind(step > 0 ? 1 : step < 0 ? -1 : 0), _held(held), _rise(rise) {
    if (_kind == 0) return;
    // step > 0: x >= ceil(-held / step); step < 0: x <= floor(held / -step).
    _d = step > 0 ? step : -step;
    const int64_t n = step > 0 ? -held : held, dn = step > 0 ? -rise : rise;
    _q = FloorDiv(n, _d), _r = n - _q * _d;
    _dq = FloorDiv(dn, _d), _dr = dn - _dq * _d;
  }
  void Narrow(int64_t& from, int64_t& to) const {
    if (_kind > 0) from = std::max(from, _q + (_r != 0));
    else if (_kind < 0) to = std::min(to, _q);
    else if (_held < 0) from = to + 1;  // parallel to the row and outside it
  }
  void Next() {
    _held += _rise;
    _q += _dq, _r += _dr;
    if (_r >= _d) _r -= _d, ++_q;
  }

 private:
  int _kind = 0;
  int64_t _held = 0, _rise = 0;
  int64_t _d = 1, _q = 0, _r = 0, _dq = 0, _dr = 0;
};

float Channel(ImU32 c, int shift) { return static_cast<float>((c >> shift) & 0xFF); }

constexpr int kColourBits = 16;  // a colour channel's fixed point
constexpr int64_t kColourOne = int64_t{1} << kColourBits;

// To the nearest whole number, halves away from zero, inline (the library's is a call). Values
// stay far inside 64 bits: channels of at most 255 in 16-bit fixed point, and their slopes.
int64_t Round(double v) { return static_cast<int64_t>(v + (v < 0 ? -0.5 : 0.5)); }

// A fixed-point channel rounded and held to a byte.
uint32_t Byte(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>((v + kColourOne / 2) >> kColourBits, 0, 255));
}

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
  float channel[3][4];
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < 4; ++k) channel[v][k] = Channel(col[v], shifts[k]);
  // A channel is (sum of colour x opposite edge) / area: a plane over the pixels. It is held in
  // fixed point from the triangle's own top-left pixel, whatever the clip, and stepped along a row
  // by exact additions, so every pixel gets the same value however the row is cut.
  const int64_t originX = FloorDiv(minX, kOne), originY = FloorDiv(minY, kOne);
  const int64_t originCentre = originY * kOne + kOne / 2;
  const double inv = static_cast<double>(kColourOne) / static_cast<double>(area);
  int64_t perColumn[4];
  double atOrigin[4], perRow[4];
  for (int k = 0; k < 4; ++k) {
    double column = 0, row = 0, at = 0;
    for (int v = 0; v < 3; ++v) {
      column += channel[v][k] * static_cast<double>(e[v].step());
      row += channel[v][k] * static_cast<double>(e[v].dx * kOne);
      at += channel[v][k] * (static_cast<double>(e[v].At0(originCentre)) +
                             static_cast<double>(e[v].step()) * static_cast<double>(originX));
    }
    perColumn[k] = Round(column * inv), perRow[k] = row * inv, atOrigin[k] = at * inv;
  }
  // Where each edge bounds the row: from the first row by division, then row by row.
  const int64_t firstCentre = y0 * kOne + kOne / 2;
  Bound bound[3];
  for (int v = 0; v < 3; ++v) bound[v] = Bound(e[v].step(), e[v].At0(firstCentre) + e[v].bias, e[v].dx * kOne);
  const uint32_t opaqueAlpha = _amask ? 0xFFu << _ashift : 0;
  for (int64_t y = y0; y < y1; ++y) {
    int64_t from = x0, to = x1 - 1;  // the columns whose centres all three edges hold
    for (Bound& edge : bound) {
      edge.Narrow(from, to);
      edge.Next();
    }
    if (from > to) continue;
    int64_t c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = Round(atOrigin[k] + perRow[k] * static_cast<double>(y - originY)) + perColumn[k] * (from - originX);
    auto* row = reinterpret_cast<uint32_t*>(_pixels + y * _pitch);
    if (!blend) {
      for (int64_t x = from; x <= to; ++x) {
        row[x] = Byte(c[0]) << _rshift | Byte(c[1]) << _gshift | Byte(c[2]) << _bshift | opaqueAlpha;
        c[0] += perColumn[0], c[1] += perColumn[1], c[2] += perColumn[2];
      }
      continue;
    }
    for (int64_t x = from; x <= to; ++x) {
      const uint32_t a = Byte(c[3]), d = row[x];
      const auto mix = [a](uint32_t s, uint32_t under) { return (s * a + under * (255 - a) + 127) / 255; };
      uint32_t px = mix(Byte(c[0]), d >> _rshift & 0xFF) << _rshift | mix(Byte(c[1]), d >> _gshift & 0xFF) << _gshift |
                    mix(Byte(c[2]), d >> _bshift & 0xFF) << _bshift;
      if (_amask) px |= (a + ((d >> _ashift & 0xFF) * (255 - a) + 127) / 255) << _ashift;
      row[x] = px;
      for (int k = 0; k < 4; ++k) c[k] += perColumn[k];
    }
  }
}

}  // namespace hotshell::gui
