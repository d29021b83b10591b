// [SECTION] Reading a frame into items
// [SECTION] Matching two frames
// [SECTION] Gathering rectangles
#include "runtimes/gui/imgui/damage_tracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

namespace {

constexpr size_t kMaxRects = 12;          // more are merged: each costs a pass over the frame
constexpr int kJoinGap = 8;               // rectangles this close are drawn as one
constexpr double kWholeScreenShare = 0.5; // past this share of the screen, all of it is redrawn

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

uint64_t Bits(float a, float b) {
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b);
}

// A coordinate as a whole pixel, held to a range that converts safely.
int Pixel(float v, bool up) {
  if (!std::isfinite(v)) return up ? 1 << 24 : -(1 << 24);
  v = std::clamp(v, -16777216.0f, 16777216.0f);
  return static_cast<int>(up ? std::ceil(v) : std::floor(v));
}

}  // namespace

// [SECTION] Reading a frame into items

void DamageTracker::Read(const ImDrawData* frame, const TextureSerial& serialOf, Frame& out) {
  out.items.clear();
  out.unbounded = false;
  out.displayPos = frame ? frame->DisplayPos : ImVec2();
  out.displaySize = frame ? frame->DisplaySize : ImVec2();
  if (!frame) return;
  for (int l = 0; l < frame->CmdListsCount; ++l) {
    const ImDrawList& list = *frame->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) out.unbounded = true;
        continue;
      }
      PixelRect clip;
      if (!CommandClip(*frame, cmd, clip)) continue;
      const uint64_t seed = Mix(Mix(Mix(0, serialOf(cmd.GetTexID())), static_cast<uint64_t>(clip.x) << 32 | static_cast<uint32_t>(clip.y)),
                                static_cast<uint64_t>(clip.w) << 32 | static_cast<uint32_t>(clip.h));
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const int count = static_cast<int>(cmd.ElemCount);
      for (int i = 0; i + 3 <= count;) {
        // A quad as ImGui writes one (a b c, a c d) is one item, any other triangle one of its own.
        const int n = i + 6 <= count && idx[i + 3] == idx[i] && idx[i + 4] == idx[i + 2] ? 6 : 3;
        uint64_t h = Mix(seed, static_cast<uint64_t>(n));
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (int k = 0; k < n; ++k) {
          const ImDrawVert& v = vtx[idx[i + k]];
          h = Mix(Mix(Mix(h, Bits(v.pos.x, v.pos.y)), Bits(v.uv.x, v.uv.y)), v.col);
          x0 = std::min(x0, v.pos.x), y0 = std::min(y0, v.pos.y);
          x1 = std::max(x1, v.pos.x), y1 = std::max(y1, v.pos.y);
        }
        i += n;
        // A pixel is drawn when its centre is inside; one pixel more on each side is margin.
        Item item{h, std::max(clip.x, Pixel(x0, false) - 1), std::max(clip.y, Pixel(y0, false) - 1),
                  std::min(clip.x + clip.w, Pixel(x1, true) + 1), std::min(clip.y + clip.h, Pixel(y1, true) + 1)};
        if (!std::isfinite(x0 + y0 + x1 + y1)) item = {h, clip.x, clip.y, clip.x + clip.w, clip.y + clip.h};
        if (item.x1 > item.x0 && item.y1 > item.y0) out.items.push_back(item);
      }
    }
  }
}

const std::vector<PixelRect>& DamageTracker::Update(const ImDrawData* frame, int width, int height, uint32_t clear,
                                                    const TextureSerial& serialOf) {
  Read(frame, serialOf, _next);
  _next.valid = true;
  _next.width = width, _next.height = height, _next.clear = clear;
  _rects.clear();
  const bool sameTarget = _shown.valid && _shown.width == width && _shown.height == height && _shown.clear == clear &&
                          _shown.displayPos.x == _next.displayPos.x && _shown.displayPos.y == _next.displayPos.y &&
                          _shown.displaySize.x == _next.displaySize.x && _shown.displaySize.y == _next.displaySize.y;
  if (!sameTarget || _shown.unbounded || _next.unbounded) Add(0, 0, width, height);
  else Diff(_shown, _next);
  std::swap(_shown, _next);
  // Past a share of the screen a few large passes cost more than one.
  double area = 0;
  for (const PixelRect& r : _rects) area += static_cast<double>(r.w) * r.h;
  if (area > kWholeScreenShare * width * height) _rects.assign(1, PixelRect{0, 0, width, height});
  return _rects;
}

void DamageTracker::Forget() { _shown.valid = false; }

// [SECTION] Matching two frames

// An order-keeping match: the common head and tail, then each new item in the middle against the
// earliest old item at or after the last match that is equal to it. Any order-keeping match is
// sound; this one is linear in the items and finds the usual changes (an item changed, added,
// removed, or a run of them) exactly.
void DamageTracker::Diff(const Frame& before, const Frame& after) {
  const std::vector<Item>& a = before.items;
  const std::vector<Item>& b = after.items;
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const size_t aEnd = a.size() - tail, bEnd = b.size() - tail;
  if (head == aEnd && head == bEnd) return;

  std::unordered_map<uint64_t, std::vector<size_t>> at;  // old items by hash, in order
  for (size_t i = head; i < aEnd; ++i) at[a[i].hash].push_back(i);
  const auto damage = [this](const Item& it) { Add(it.x0, it.y0, it.x1, it.y1); };
  size_t next = head;  // the first old item not matched or passed over yet
  for (size_t j = head; j < bEnd; ++j) {
    size_t match = aEnd;
    if (auto found = at.find(b[j].hash); found != at.end()) {
      const std::vector<size_t>& positions = found->second;
      for (auto p = std::lower_bound(positions.begin(), positions.end(), next); p != positions.end(); ++p)
        if (a[*p] == b[j]) {
          match = *p;
          break;
        }
    }
    if (match == aEnd) {
      damage(b[j]);
      continue;
    }
    for (; next < match; ++next) damage(a[next]);
    next = match + 1;
  }
  for (; next < aEnd; ++next) damage(a[next]);
}

// [SECTION] Gathering rectangles

void DamageTracker::Add(int x0, int y0, int x1, int y1) {
  const int width = _next.width, height = _next.height;
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
  if (x1 <= x0 || y1 <= y0) return;
  const auto join = [](PixelRect& r, int a0, int b0, int a1, int b1) {
    const int rx1 = std::max(r.x + r.w, a1), ry1 = std::max(r.y + r.h, b1);
    r.x = std::min(r.x, a0), r.y = std::min(r.y, b0);
    r.w = rx1 - r.x, r.h = ry1 - r.y;
  };
  for (PixelRect& r : _rects)
    if (x0 <= r.x + r.w + kJoinGap && r.x <= x1 + kJoinGap && y0 <= r.y + r.h + kJoinGap && r.y <= y1 + kJoinGap) {
      join(r, x0, y0, x1, y1);
      return;
    }
  _rects.push_back({x0, y0, x1 - x0, y1 - y0});
  if (_rects.size() <= kMaxRects) return;
  // Too many: merge the two whose union adds the least area.
  const auto area = [](const PixelRect& r) { return static_cast<double>(r.w) * r.h; };
  size_t bi = 0, bj = 1;
  double best = INFINITY;
  for (size_t i = 0; i < _rects.size(); ++i)
    for (size_t j = i + 1; j < _rects.size(); ++j) {
      PixelRect u = _rects[i];
      join(u, _rects[j].x, _rects[j].y, _rects[j].x + _rects[j].w, _rects[j].y + _rects[j].h);
      const double added = area(u) - area(_rects[i]) - area(_rects[j]);
      if (added < best) best = added, bi = i, bj = j;
    }
  const PixelRect r = _rects[bj];
  join(_rects[bi], r.x, r.y, r.x + r.w, r.y + r.h);
  _rects.erase(_rects.begin() + static_cast<std::ptrdiff_t>(bj));
}

}  // namespace hotshell::gui
