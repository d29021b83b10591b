// [SECTION] Text: lines, their size, drawing them
// [SECTION] Looks and frames
//
// Drawing helpers shared by the layout, the controls and the scene canvas.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

// [SECTION] Text: lines, their size, drawing them

namespace {

// Reads the anchor as a cell of a 3 by 3 grid numbered row by row: the remainder picks the column,
// the quotient the row. Value 5 gives (1, 0.5), the right edge at middle height.
ImVec2 AnchorFactors(TextAnchor a) {
  const int i = static_cast<int>(a);
  return {static_cast<float>(i % 3) * 0.5f, static_cast<float>(i / 3) * 0.5f};
}

// Expects s before end, since the first byte is stepped over unchecked; the bytes of form 10xxxxxx
// that follow belong to the same glyph.
const char* NextUtf8(const char* s, const char* end) {
  ++s;
  while (s < end && (static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
  return s;
}

}  // namespace

// The lines point into text rather than copy it, so text must outlive out. Empty text gives one
// empty line, and "a\n" gives two, so a trailing newline still adds height.
void BreakLines(ImFont* font, float size, std::string_view text, float wrapWidth, std::vector<TextLine>& out) {
  out.clear();
  const char* s = text.data();
  const char* end = s + text.size();
  const float scale = size / font->FontSize;
  while (true) {
    const char* eol = static_cast<const char*>(memchr(s, '\n', static_cast<size_t>(end - s)));
    if (!eol) eol = end;
    const char* p = s;
    // The body runs before the test so that an empty line between two newlines still gets its
    // entry.
    do {
      const char* lineEnd = eol;
      if (wrapWidth > 0) {
        lineEnd = font->CalcWordWrapPositionA(scale, p, eol, wrapWidth);
        // Without this forced step p would stay put and the loop would never end.
        if (lineEnd <= p && p < eol) lineEnd = NextUtf8(p, eol);  // one glyph wider than the wrap
        if (lineEnd > eol) lineEnd = eol;
      }
      out.push_back({p, lineEnd, font->CalcTextSizeA(size, FLT_MAX, 0, p, lineEnd).x});
      p = lineEnd;
      while (p < eol && (*p == ' ' || *p == '\t')) ++p;  // a wrapped line starts at its first glyph
    } while (p < eol);
    if (eol == end) break;
    s = eol + 1;
  }
}

// The first line counts its full size and each further one size * lineSpacing: three lines at size
// 20 and spacing 1.5 are 20 + 2 * 30 = 80 high.
ImVec2 BlockSize(const std::vector<TextLine>& lines, float size, float lineSpacing) {
  float w = 0;
  for (const TextLine& l : lines) w = std::max(w, l.width);
  const float h = lines.empty() ? 0 : size + (static_cast<float>(lines.size()) - 1) * size * lineSpacing;
  return {w, h};
}

void DrawLines(ImDrawList* dl, ImFont* font, float size, const ImRect& box, const std::vector<TextLine>& lines,
               ImU32 col, TextAnchor anchor, const ImVec4& clip, float lineSpacing, float slant) {
  const ImVec2 a = AnchorFactors(anchor);
  const ImVec2 block = BlockSize(lines, size, lineSpacing);
  float y = box.Min.y + (box.GetHeight() - block.y) * a.y;
  for (const TextLine& l : lines) {
    if (y > clip.w) break;
    // Lines above the clip are skipped, but y still advances below so the later ones keep their
    // place.
    if (y + size >= clip.y && l.end > l.begin) {
      const float x = box.Min.x + (box.GetWidth() - l.width) * a.x;
      const int first = dl->VtxBuffer.Size;
      dl->AddText(font, size, ImVec2(std::floor(x), std::floor(y)), col, l.begin, l.end, 0.0f, &clip);
      if (slant != 0) {
        // Shears the glyphs just added around their baseline: with slant 0.2, a vertex 10 pixels
        // above it moves 2 pixels right, one below it moves left.
        const float baseline = std::floor(y) + font->Ascent * size / font->FontSize;
        for (int v = first; v < dl->VtxBuffer.Size; ++v) dl->VtxBuffer[v].pos.x += (baseline - dl->VtxBuffer[v].pos.y) * slant;
      }
    }
    y += size * lineSpacing;
  }
}

// [SECTION] Looks and frames

float FrameAlpha() { return enabled() ? 1.0f : 0.5f; }

// False means the look has no frame and fill was left untouched, which lets a caller draw its own
// highlight.
bool LookColors(Look look, bool hovered, bool held, bool on, ImU32& fill, ImU32& border) {
  const float a = FrameAlpha();
  border = ToU32(FromImGui(ImGuiCol_Border), a);
  switch (look) {
    case Look::None: return false;
    case Look::Box: fill = ToU32({0.16f, 0.16f, 0.18f, 0.85f}, a); return true;
    case Look::Button:
    case Look::Thumb:
      // Held or on wins over hovered.
      fill = ToU32(FromImGui(held || on ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button), a);
      return true;
    case Look::Toggle:
    case Look::TextField:
    case Look::Track:
      fill = ToU32(FromImGui(held ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), a);
      return true;
    case Look::Window: fill = ToU32(FromImGui(ImGuiCol_WindowBg), a); return true;
  }
  return false;
}

void DrawFrame(ImDrawList* dl, const ImRect& bb, ImU32 fill, ImU32 border) {
  dl->AddRectFilled(bb.Min, bb.Max, fill, ImGui::GetStyle().FrameRounding);
  dl->AddRect(bb.Min, bb.Max, border, ImGui::GetStyle().FrameRounding);
}

// Nothing is clamped: padding wider than the box gives a negative width.
ImRect Inside(const ImRect& bb, const RectOffset& pad) {
  return {bb.Min + ImVec2(pad.left, pad.top), bb.Max - ImVec2(pad.right, pad.bottom)};
}

ImVec4 ClipToWindow(const ImRect& bb) {
  const ImRect wc = ImGui::GetCurrentWindow()->ClipRect;
  return {std::max(bb.Min.x, wc.Min.x), std::max(bb.Min.y, wc.Min.y), std::min(bb.Max.x, wc.Max.x),
          std::min(bb.Max.y, wc.Max.y)};
}

}  // namespace hotshell::gui
