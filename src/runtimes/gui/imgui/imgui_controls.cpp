// [SECTION] Placing an item
// [SECTION] Labels and boxes
// [SECTION] Buttons and toggles
// [SECTION] Text fields and sliders
// [SECTION] Where the last pass drew a control
//
// Every control in a group goes through PlaceItem: it measures the control where it goes, applies
// the style's and options' sizes and moves the group's cursor past it. The controls then draw
// themselves (labels, buttons, toggles) or hand the rectangle to ImGui's own widget (fields,
// sliders).
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>

#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

namespace {

using Impl = ImGuiBackend::Impl;

// [SECTION] Placing an item

// Where an item goes, before it is sized.
struct Slot {
  const Impl::Container& group;
  ImVec2 pos;
  bool stretchy;  // takes its share of a horizontal group's free width
  float remaining() const { return Impl::Remaining(group, pos); }
};

struct Placed {
  ImVec2 pos;
  ImVec2 size;
  ImRect bb;
};

// Places an item at the cursor of the open group. `natural(slot)` gives its size before the
// style's fixed sizes and the options; an item that may stretch does so in a horizontal group:
// one that `grows` adds the share to its own width, others size themselves from the slot.
template <typename Natural>
Placed PlaceItem(Impl& impl, const Style* style, Options options, bool mayStretch, Natural&& natural,
                 bool grows = false) {
  Impl::Container& c = impl.top();
  const Slot slot{c, Impl::NextPos(c), mayStretch && c.kind == Impl::Kind::Horizontal};
  ImVec2 base = natural(slot);
  const float own = base.x;
  if (grows && slot.stretchy) base.x += c.share;
  const ImVec2 size = ApplyOptions(base, style, Span(options));
  impl.Commit(c, slot.pos, size, slot.stretchy, grows ? own : 0);
  return {slot.pos, size, ImRect(slot.pos, slot.pos + size)};
}

// The font of a style's size; notes the size and the text's glyphs for the next atlas build.
ImFont* FontFor(FontAtlas& fonts, const Style& style, std::string_view text, float& pixels) {
  pixels = static_cast<float>(skin().FontSizeOf(style));
  fonts.NoteSize(pixels);
  fonts.NoteText(text, pixels);
  return fonts.Nearest(pixels);
}

// The text colour of a control: its style's, tinted by the content colour, greyed when disabled.
ImU32 TextColor(const Style& style) {
  return ToU32(Tint(style.normal.textColor, contentColor()), enabled() ? 1.0f : 0.5f);
}

ImVec2 Padding(const Style& style) { return {style.padding.horizontal(), style.padding.vertical()}; }

// [SECTION] Labels and boxes

// Draws a box or label in a fixed rectangle through the matrix: the text is laid out at the
// matrix's larger scale (so glyphs stay sharp) and the vertices are then mapped by what is left.
void DrawAt(Impl& impl, FontAtlas& fonts, ImDrawList* dl, ImVec2 origin, Rect rect, const std::string& text,
            const Style& style, bool box) {
  const Matrix4x4& m = matrix();
  const bool identity = m.isIdentity();
  const float sx = std::hypot(m.m[0][0], m.m[1][0]);
  const float sy = std::hypot(m.m[0][1], m.m[1][1]);
  const float s = identity ? 1.0f : std::max({sx, sy, 1e-3f});
  const float fontPx = static_cast<float>(skin().FontSizeOf(style)) * s;
  fonts.NoteSize(fontPx);
  fonts.NoteText(text, fontPx);
  ImFont* font = fonts.Nearest(fontPx);
  if (!font) return;

  const ImRect bb(origin + ImVec2(rect.x * s, rect.y * s), origin + ImVec2(rect.xMax() * s, rect.yMax() * s));
  const int firstVertex = dl->VtxBuffer.Size;
  if (!identity) dl->PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f), false);  // clipped on the CPU below
  ImU32 fill = 0, border = 0;
  if (box && LookColors(style.look, false, false, false, fill, border)) DrawFrame(dl, bb, fill, border);
  const RectOffset pad{style.padding.left * s, style.padding.right * s, style.padding.top * s, style.padding.bottom * s};
  const ImRect inner = Inside(bb, pad);
  const float wrap = style.wordWrap ? std::max(1.0f, inner.GetWidth()) : 0;
  BreakLines(font, fontPx, text, wrap, impl.lines);
  const ImVec4 clip = identity ? ClipToWindow(bb) : ImVec4(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
  DrawLines(dl, font, fontPx, inner, impl.lines, TextColor(style), style.alignment, clip);
  if (identity) return;
  dl->PopClipRect();
  for (int i = firstVertex; i < dl->VtxBuffer.Size; ++i) {
    ImVec2& p = dl->VtxBuffer.Data[i].pos;
    const Vector2 layout{(p.x - origin.x) / s, (p.y - origin.y) / s};
    const Vector2 q = m.MultiplyPoint(layout);
    p = ImVec2(origin.x + q.x, origin.y + q.y);
  }
}

// A fixed-place label or box: in window coordinates inside a window, else on the screen window.
void DrawFixed(Impl& impl, FontAtlas& fonts, Rect rect, const std::string& text, const Style& style, bool box) {
  Impl::WindowCtx* w = impl.window();
  if (w && !w->screen) {
    DrawAt(impl, fonts, ImGui::GetWindowDrawList(), w->window->Pos, rect, text, style, box);
    return;
  }
  const bool open = w != nullptr;
  if (!open) BeginScreenWindow();
  DrawAt(impl, fonts, ImGui::GetWindowDrawList(), ImVec2(0, 0), rect, text, style, box);
  if (!open) ImGui::End();
}

}  // namespace

void ImGuiBackend::Label(const std::string& text, const Style& style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return;
  const Placed item = PlaceItem(*_impl, &style, options, false, [&](const Slot& at) {
    using K = LayoutOption::Kind;
    const OptionSpan opts = Span(options);
    float wrap = 0;
    if (style.wordWrap) {
      wrap = HasOption(opts, K::Width)  ? OptionValue(opts, K::Width)
             : style.fixedWidth > 0     ? style.fixedWidth
             : HasOption(opts, K::MaxWidth) ? std::min(OptionValue(opts, K::MaxWidth), std::max(1.0f, at.remaining()))
                                            : at.remaining();
      wrap = std::max(1.0f, wrap - style.padding.horizontal());
    }
    BreakLines(font, fontPx, text, wrap, _impl->lines);
    return BlockSize(_impl->lines, fontPx, 1) + Padding(style);
  });
  const ImRect& bb = item.bb;
  if (!ImGui::IsRectVisible(bb.Min, bb.Max)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 fill = 0, border = 0;
  if (LookColors(style.look, false, false, false, fill, border)) DrawFrame(dl, bb, fill, border);
  DrawLines(dl, font, fontPx, Inside(bb, style.padding), _impl->lines, TextColor(style), style.alignment,
            ClipToWindow(bb));
}

void ImGuiBackend::LabelAt(Rect rect, const std::string& text, const Style& style) {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  DrawFixed(*_impl, _fonts, rect, text, style, false);
}

void ImGuiBackend::BoxAt(Rect rect, const std::string& text, const Style& style) {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  DrawFixed(*_impl, _fonts, rect, text, style, true);
}

// [SECTION] Buttons and toggles

bool ImGuiBackend::Button(const std::string& text, const Style& style, Options options, bool repeat) {
  if (!EnsureContainer(*_impl, _frameOpen)) return false;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return false;
  const bool mayStretch = style.stretchWidth && !HasOption(Span(options), LayoutOption::Kind::Width) && style.fixedWidth <= 0;
  const Placed item = PlaceItem(*_impl, &style, options, mayStretch, [&](const Slot&) {
    BreakLines(font, fontPx, text, 0, _impl->lines);
    ImVec2 natural = BlockSize(_impl->lines, fontPx, 1) + Padding(style);
    natural.y = std::max(natural.y, fontPx + style.padding.vertical());
    return natural;
  }, true);
  const ImRect& bb = item.bb;
  const ImGuiID id = _impl->NextId();
  _impl->items.emplace_back(text, bb);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false, pressed = false;
  if (enabled()) pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeat ? ImGuiButtonFlags_PressedOnClick : 0);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 fill = 0, border = 0;
  if (LookColors(style.look, hovered, held, false, fill, border)) DrawFrame(dl, bb, fill, border);
  else if (hovered || held) dl->AddRectFilled(bb.Min, bb.Max, ToU32(FromImGui(ImGuiCol_HeaderHovered), held ? 0.8f : 0.4f));
  DrawLines(dl, font, fontPx, Inside(bb, style.padding), _impl->lines, TextColor(style), style.alignment,
            ClipToWindow(bb));
  return repeat ? held : pressed;
}

bool ImGuiBackend::Toggle(bool value, const std::string& text, const Style& style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return value;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return value;
  const bool checkBox = style.look == Look::Toggle;
  const float box = fontPx + 2;
  const float lead = checkBox ? box + (text.empty() ? 0 : 4) : 0;
  const Placed item = PlaceItem(*_impl, &style, options, false, [&](const Slot&) {
    BreakLines(font, fontPx, text, 0, _impl->lines);
    const ImVec2 block = BlockSize(_impl->lines, fontPx, 1);
    return ImVec2(lead + block.x + style.padding.horizontal(),
                  std::max(block.y, checkBox ? box : fontPx) + style.padding.vertical());
  });
  const ImRect& bb = item.bb;
  const ImGuiID id = _impl->NextId();
  _impl->items.emplace_back(text, bb);
  if (!ImGui::ItemAdd(bb, id)) return value;
  bool hovered = false, held = false;
  if (enabled() && ImGui::ButtonBehavior(bb, id, &hovered, &held)) value = !value;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImRect inner = Inside(bb, style.padding);
  ImU32 fill = 0, border = 0;
  if (checkBox) {
    const float y = inner.Min.y + (inner.GetHeight() - box) * 0.5f;
    const ImRect check(ImVec2(inner.Min.x, y), ImVec2(inner.Min.x + box, y + box));
    LookColors(Look::Toggle, hovered, held, value, fill, border);
    DrawFrame(dl, check, fill, border);
    if (value) {
      const float pad = std::max(1.0f, box / 6);
      ImGui::RenderCheckMark(dl, check.Min + ImVec2(pad, pad), ToU32(Tint(FromImGui(ImGuiCol_CheckMark), contentColor()), FrameAlpha()), box - pad * 2);
    }
    inner.Min.x += lead;
  } else if (LookColors(style.look, hovered, held, value, fill, border)) {
    DrawFrame(dl, bb, fill, border);
  } else if (value || hovered) {
    dl->AddRectFilled(bb.Min, bb.Max, ToU32(FromImGui(ImGuiCol_Header), value ? 0.8f : 0.4f));
  }
  DrawLines(dl, font, fontPx, inner, _impl->lines, TextColor(style), style.alignment, ClipToWindow(bb));
  return value;
}

// [SECTION] Text fields and sliders

std::string ImGuiBackend::TextField(const std::string& text, const Style& style, Options options, bool multiline) {
  if (!EnsureContainer(*_impl, _frameOpen)) return text;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return text;
  const bool mayStretch = !HasOption(Span(options), LayoutOption::Kind::Width) && style.fixedWidth <= 0;
  const Placed item = PlaceItem(*_impl, &style, options, mayStretch, [&](const Slot& at) {
    BreakLines(font, fontPx, text, 0, _impl->lines);
    const ImVec2 block = BlockSize(_impl->lines, fontPx, 1);
    ImVec2 natural(block.x + style.padding.horizontal() + fontPx, fontPx + style.padding.vertical());
    if (multiline) natural.y = std::max(block.y, fontPx * 3) + style.padding.vertical();
    if (at.stretchy) natural.x = std::max(natural.x, at.group.share);
    else if (at.group.kind != Impl::Kind::Horizontal) natural.x = std::max(natural.x, at.remaining());
    return natural;
  });
  const ImVec2 size = item.size;
  const int seq = _impl->NextSeq();
  _impl->items.emplace_back(text, item.bb);

  std::string edited = text;
  ImGui::SetCursorScreenPos(item.pos);
  ImGui::PushID(seq);
  ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(style.padding.left, std::max(0.0f, (std::min(size.y, fontPx + style.padding.vertical()) - font->FontSize) * 0.5f)));
  const Color tc = Tint(style.normal.textColor, contentColor());
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(tc.r, tc.g, tc.b, tc.a));
  ImGui::BeginDisabled(!enabled());
  if (multiline) {
    ImGui::InputTextMultiline("##text", &edited, ImVec2(size.x, size.y));
  } else {
    ImGui::SetNextItemWidth(size.x);
    ImGui::InputText("##text", &edited);
  }
  ImGui::EndDisabled();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::PopID();
  if (edited != text) _fonts.NoteText(edited);
  return edited;
}

float ImGuiBackend::HorizontalSlider(float value, float left, float right, const Style& track, const Style&,
                                     Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return value;
  ImFont* font = _fonts.Default();
  const float fontPx = font ? font->FontSize : static_cast<float>(skin().fontSize);
  const bool mayStretch = !HasOption(Span(options), LayoutOption::Kind::Width);
  // ImGui's slider frame is never shorter than its font, so the slot is at least that tall:
  // a shorter one let the frame spill over the row below.
  const Placed item = PlaceItem(*_impl, nullptr, options, mayStretch, [&](const Slot& at) {
    return ImVec2(std::max(60.0f, at.stretchy ? at.group.share : at.remaining()),
                  std::max(track.fixedHeight, fontPx));
  });
  const ImVec2 size = item.size;
  const int seq = _impl->NextSeq();
  const float lo = std::min(left, right), hi = std::max(left, right);
  float v = std::clamp(value, lo, hi);
  if (!font) return value;
  ImGui::SetCursorScreenPos(item.pos);
  ImGui::PushID(seq);
  ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max(0.0f, (size.y - font->FontSize) * 0.5f)));
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12);
  ImGui::BeginDisabled(!enabled());
  ImGui::SetNextItemWidth(size.x);
  const bool changed = ImGui::SliderFloat("##slider", &v, lo, hi, "", ImGuiSliderFlags_NoRoundToFormat);
  ImGui::EndDisabled();
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  ImGui::PopID();
  return changed ? v : value;
}

// [SECTION] Where the last pass drew a control

Rect ImGuiBackend::ItemRect(const std::string& text) const {
  for (const auto& [t, bb] : _impl->lastItems)
    if (t == text) return {bb.Min.x, bb.Min.y, bb.GetWidth(), bb.GetHeight()};
  return {};
}

}  // namespace hotshell::gui
