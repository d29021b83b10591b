#pragma once
// How six indices of a draw list read as one axis-aligned rectangle: ImGui's rectangles and
// images are two triangles a b c, a c d, which a software renderer draws far faster as a fill or
// a copy than as triangles.
#include <imgui.h>

#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::gui {

// A rectangle of the frame: where it goes, and for a copy the texels it shows.
struct QuadRect {
  ImVec2 min, max;      // screen
  ImVec2 uvMin, uvMax;  // texture
  ImU32 col = 0;
};

// Whether six indices from idx draw the quad a b c, a c d of an axis-aligned rectangle with one
// colour and texture coordinates that run with x and y, as ImGui's rectangles and images do.
inline bool AsRect(const ImDrawVert* vtx, const ImDrawIdx* idx, QuadRect& out) {
  if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
  const ImDrawVert &a = vtx[idx[0]], &b = vtx[idx[1]], &c = vtx[idx[2]], &d = vtx[idx[5]];
  if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
  if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return false;
  if (a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x) return false;
  if (!(a.pos.x < c.pos.x && a.pos.y < c.pos.y)) return false;  // mirrored or empty: triangles
  out = {a.pos, c.pos, a.uv, c.uv, a.col};
  return true;
}

// The clip rectangle of a draw command in whole pixels of the frame, as the renderer sets it;
// false when it is empty.
bool CommandClip(const ImDrawData& data, const ImDrawCmd& cmd, PixelRect& out);

}  // namespace hotshell::gui
