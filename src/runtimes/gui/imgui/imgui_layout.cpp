// [SECTION] The screen layout and closing what was left open
// [SECTION] Sizes from options
// [SECTION] Windows
// [SECTION] Groups
// [SECTION] Scroll views
// [SECTION] Spaces and rows
//
// The containers of gui.h's layout (see imgui_backend_internal.h): windows, groups and scroll
// views open and close them; spaces and rows move their cursor.
#include <cmath>

#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

// [SECTION] The screen layout and closing what was left open

namespace {

// Keeps a stack of layout containers alongside ImGui's own window stack. An opening call pushes a
// container holding its start position and available width, controls advance its cursor, and the
// matching closing call pops it and commits its size to the parent. Outside any window, the first
// layout call opens a root over the whole display; Window closes that root first, and its cursor
// is saved so the layout can resume. Sizes known only after drawing (stretch shares, row heights,
// scroll positions) are stored under a key and used on a later pass, so a new layout can take a
// second pass to settle.
constexpr ImGuiWindowFlags kScreenFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoFocusOnAppearing |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
constexpr const char* kScreenWindow = "##hotshell-screen";

}  // namespace

// The caller must match this with ImGui::End. Begin copies padding and border into the window, so
// both style values are popped at once and do not reach windows opened inside it. Because of
// NoInputs, wantsPointerAt skips this window, and the screen layout does not claim the pointer
// from what lies behind.
void BeginScreenWindow() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin(kScreenWindow, nullptr, kScreenFlags);
  ImGui::PopStyleVar(2);
}

// A true result means impl.top() is valid, so the layout calls test this before touching the
// stack. The root opened here starts at the saved screenCursor, so controls placed before and
// after a Window call in one pass continue one layout.
bool EnsureContainer(ImGuiBackend::Impl& impl, bool frameOpen) {
  if (!frameOpen) return false;
  if (!impl.containers.empty()) return true;
  BeginScreenWindow();
  ImGuiBackend::Impl::WindowCtx ctx;
  ctx.window = ImGui::GetCurrentWindow();
  ctx.screen = true;
  ctx.containerBase = impl.containers.size();
  impl.windows.push_back(ctx);
  ImGuiBackend::Impl::Container root;
  root.kind = ImGuiBackend::Impl::Kind::Root;
  root.pos = root.origin = ImVec2(0, 0);
  root.cursor = impl.screenCursor;
  // The number of items is not restored, only whether anything has been placed yet.
  root.items = impl.screenStarted ? 1 : 0;
  root.availW = ImGui::GetIO().DisplaySize.x;
  impl.containers.push_back(root);
  return true;
}

// Passes each group's own kind to EndGroup, which ignores a mismatch. The frame must be open:
// EndGroup and EndScrollView otherwise return without popping, and the loop would not end.
void CloseContainersTo(ImGuiBackend& b, ImGuiBackend::Impl& impl, size_t base) {
  while (impl.containers.size() > base) {
    switch (impl.top().kind) {
      case ImGuiBackend::Impl::Kind::Horizontal: b.EndGroup(true); break;
      case ImGuiBackend::Impl::Kind::Vertical: b.EndGroup(false); break;
      case ImGuiBackend::Impl::Kind::Scroll: b.EndScrollView(); break;
      case ImGuiBackend::Impl::Kind::Root: impl.containers.pop_back(); break;
    }
  }
}

void CloseScreenLayout(ImGuiBackend& b, ImGuiBackend::Impl& impl) {
  ImGuiBackend::Impl::WindowCtx* w = impl.window();
  if (!w || !w->screen) return;
  // Stops one above the base so the root survives with all its children committed; its final
  // cursor is read before it is popped.
  CloseContainersTo(b, impl, w->containerBase + 1);
  impl.screenCursor = impl.containers.back().cursor;
  impl.screenStarted = impl.containers.back().items > 0;
  impl.containers.pop_back();
  impl.windows.pop_back();
  ImGui::End();
}

// [SECTION] Sizes from options

ImVec2 ApplyOptions(ImVec2 size, const Style* style, OptionSpan options) {
  using K = LayoutOption::Kind;
  if (style && style->fixedWidth > 0) size.x = style->fixedWidth;
  if (style && style->fixedHeight > 0) size.y = style->fixedHeight;
  // Later lines win: the minimum is applied after the maximum, and an exact size overrides both. A
  // width of 200 with MaxWidth 100 and MinWidth 120 becomes 120; adding Width 50 makes it 50.
  if (HasOption(options, K::MaxWidth)) size.x = std::min(size.x, OptionValue(options, K::MaxWidth));
  if (HasOption(options, K::MinWidth)) size.x = std::max(size.x, OptionValue(options, K::MinWidth));
  if (HasOption(options, K::MaxHeight)) size.y = std::min(size.y, OptionValue(options, K::MaxHeight));
  if (HasOption(options, K::MinHeight)) size.y = std::max(size.y, OptionValue(options, K::MinHeight));
  if (HasOption(options, K::Width)) size.x = OptionValue(options, K::Width);
  if (HasOption(options, K::Height)) size.y = OptionValue(options, K::Height);
  return {std::max(0.0f, size.x), std::max(0.0f, size.y)};
}

// [SECTION] Windows

Rect ImGuiBackend::Window(int id, Rect rect, const WindowFunction& draw, const std::string& title, const Style& style) {
  // Without an open frame the callback still runs, but the layout calls here return at their own
  // frame checks.
  if (!_frameOpen) {
    if (draw) draw(id);
    return rect;
  }
  ImGui::SetCurrentContext(_context);
  CloseScreenLayout(*this, *_impl);
  // The matrix places and sizes the window; its contents are drawn at their own size.
  const Matrix4x4& m = matrix();
  const Vector2 p = m.MultiplyPoint(Vector2{rect.x, rect.y});
  // The lengths of the transformed x and y axes, so a rotation does not change the scale. A matrix
  // scaling by 2 gives sx = 2, and a 100-unit rect becomes 200 pixels wide.
  const float sx = std::hypot(m.m[0][0], m.m[1][0]);
  const float sy = std::hypot(m.m[0][1], m.m[1][1]);
  ImGui::SetNextWindowPos(ImVec2(p.x, p.y), ImGuiCond_Always);
  // At least one pixel, because ImGui reads a size of 0 as a request to fit that axis to the
  // contents.
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, rect.width * sx), std::max(1.0f, rect.height * sy)), ImGuiCond_Always);
  const int titleSize = skin().FontSizeOf(style);
  _fonts.NoteSize(static_cast<float>(titleSize));
  _fonts.NoteText(title, static_cast<float>(titleSize));
  ImFont* titleFont = _fonts.Nearest(static_cast<float>(titleSize));
  ImGui::PushFont(titleFont);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(style.normal.textColor.r, style.normal.textColor.g,
                                               style.normal.textColor.b, style.normal.textColor.a));
  // ImGui hashes only from "###" on, so the window keeps its identity when the title changes, and
  // two windows with the same title stay apart by id.
  const std::string name = title + "###hotshell-window-" + std::to_string(id);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoNav;
  // The title bar is the window's top kTitleBarHeight units, the strip a drag area usually
  // covers; the contents start below it after the style's padding. The default bar (the font
  // and its frame padding) was taller, and a window sized to hold its contents, such as a
  // 60-unit window with a 30-unit button, lost the bottom of what it held to its border.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (kTitleBarHeight - ImGui::GetFontSize()) * 0.5f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.padding.left, style.padding.top));
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  Impl::WindowCtx ctx;
  ctx.id = id;
  ctx.window = ImGui::GetCurrentWindow();
  ctx.containerBase = _impl->containers.size();
  _impl->windows.push_back(ctx);
  Impl::Container root;
  root.kind = Impl::Kind::Root;
  root.pos = root.origin = root.cursor = root.max = ctx.window->DC.CursorPos;
  root.availW = std::max(0.0f, ctx.window->WorkRect.GetWidth());
  _impl->containers.push_back(root);

  // Closing down to containerBase removes the root as well. The context is copied before it is
  // popped because DragWindow leaves its result in it.
  auto close = [&] {
    CloseContainersTo(*this, *_impl, _impl->windows.back().containerBase);
    const Impl::WindowCtx done = _impl->windows.back();
    _impl->windows.pop_back();
    ImGui::End();
    ImGui::PopFont();  // pushed before Begin, so it pops from the same draw list
    return done;
  };
  Impl::WindowCtx done;
  try {
    if (draw) draw(id);
    done = close();
  } catch (...) {
    // ImGui's window and font stacks must balance even when the callback throws. Windows nested
    // inside have already closed themselves the same way.
    close();
    throw;
  }
  // An undragged window gets its rect back untouched, without a round trip through the matrix.
  if (!done.moved) return rect;
  // Turns the pixel movement back into rect units: at scale 2, a window moved from 100 to 130
  // pixels adds 15 to rect.x. The window is still drawn at its old place this pass; it moves when
  // the caller passes the returned rect in again.
  const float ix = sx != 0 ? (done.movedPos.x - p.x) / sx : 0;
  const float iy = sy != 0 ? (done.movedPos.y - p.y) / sy : 0;
  return {rect.x + ix, rect.y + iy, rect.width, rect.height};
}

// The area is relative to the window's top left corner, title bar included. The movement is only
// recorded in the window's context, and Window returns it to the caller.
void ImGuiBackend::DragWindow(Rect area) {
  if (!_frameOpen) return;
  Impl::WindowCtx* w = _impl->window();
  if (!w || w->screen) return;
  ImGuiWindow* window = w->window;
  ImRect bb(window->Pos + ImVec2(area.x, area.y), window->Pos + ImVec2(area.xMax(), area.yMax()));
  // An oversized area is cut to the window; one wholly outside collapses to no size and is dropped
  // below.
  bb.ClipWithFull(window->Rect());
  if (bb.GetWidth() <= 0 || bb.GetHeight() <= 0) return;
  const ImGuiID id = window->GetID("##hotshell-drag");
  Impl::Drag& drag = _impl->drags[w->id];
  bool hovered = false, held = false;
  // The area may cover the title bar, which lies outside the clip rectangle of the contents.
  ImGui::PushClipRect(window->Rect().Min, window->Rect().Max, false);
  if (ImGui::ItemAdd(bb, id)) {
    // Controls drawn later over the area keep the pointer: the area only takes a press that
    // started on a spot no control covered.
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap | ImGuiButtonFlags_PressedOnClick);
    ImGui::SetItemAllowOverlap();
  }
  ImGui::PopClipRect();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (!held) {
    drag.active = false;
    return;
  }
  if (!drag.active) {
    drag.active = true;
    // The grip point is fixed at the press and kept between passes, so the window does not jump
    // under the pointer. Pressing at 130 on a window at 100 stores 30; with the mouse at 150 the
    // window goes to 120.
    drag.offset = mouse - window->Pos;
  }
  w->moved = true;
  w->movedPos = mouse - drag.offset;
}

// [SECTION] Groups

void ImGuiBackend::BeginGroup(bool horizontal, const Style* style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  Impl::Container& parent = _impl->top();
  Impl::Container c;
  c.kind = horizontal ? Impl::Kind::Horizontal : Impl::Kind::Vertical;
  c.key = _impl->NextKey();
  c.pos = Impl::NextPos(parent);
  // Only the pointer is kept, and EndGroup reads it again, so the style must outlive the group.
  // The options are copied.
  c.style = style;
  c.options.assign(options.begin(), options.end());
  if (style) c.pad = style->padding;
  c.origin = c.cursor = c.max = c.pos + ImVec2(c.pad.left, c.pad.top);
  // A Width option comes before the style's fixed width, and padding is taken from either: 200
  // with 10 on both sides leaves 180 for the contents. Minimum and maximum options are applied
  // only in EndGroup.
  const float width = OptionValue(Span(options), LayoutOption::Kind::Width, style ? style->fixedWidth : 0);
  c.availW = width > 0 ? std::max(0.0f, width - c.pad.horizontal())
                       : std::max(0.0f, Impl::Remaining(parent, c.pos) - c.pad.horizontal());
  if (horizontal) {
    // The contents are not known yet, so the share comes from what EndGroup measured under this
    // key on an earlier pass. With 300 available, 100 fixed, 40 natural and two stretching items,
    // each share is 80; overflowing contents give 0.
    if (auto it = _impl->measures.find(c.key); it != _impl->measures.end() && it->second.stretchCount > 0)
      c.share = std::max(0.0f, (c.availW - it->second.usedFixed - it->second.stretchNatural) /
                                   static_cast<float>(it->second.stretchCount));
  }
  ImU32 fill = 0, border = 0;
  if (style && LookColors(style->look, false, false, false, fill, border)) {
    // The box goes beneath its contents, whose size is known only at the end: reserve its
    // quads now and place them then.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    c.bgList = dl;
    // An index rather than a pointer, since the vertex buffer may be reallocated as the contents
    // are added.
    c.bgVertex = dl->VtxBuffer.Size;
    c.bgFill = fill;
    c.bgBorder = border;
    // Five quads: the fill and four border edges. They start with no area but in their final
    // colours, so EndGroup has only positions to write.
    dl->PrimReserve(6 * 5, 4 * 5);
    for (int i = 0; i < 5; ++i) dl->PrimRect(ImVec2(0, 0), ImVec2(0, 0), i == 0 ? fill : border);
  }
  _impl->containers.push_back(std::move(c));
}

void ImGuiBackend::EndGroup(bool horizontal) {
  if (!_frameOpen || _impl->containers.empty()) return;
  Impl::Container& c = _impl->top();
  if (c.kind != (horizontal ? Impl::Kind::Horizontal : Impl::Kind::Vertical)) return;  // unbalanced: ignored
  // An empty group counts as no content, leaving just its padding before options apply.
  ImVec2 content = c.items > 0 ? c.max - c.origin : ImVec2(0, 0);
  content = Max(content, ImVec2(0, 0));
  ImVec2 size = content + ImVec2(c.pad.horizontal(), c.pad.vertical());
  if (c.kind == Impl::Kind::Horizontal) {
    _impl->measures[c.key] = {c.usedFixed, c.stretchNatural, c.stretchCount};
    // A group with stretching items claims the full width even if they did not fill it, as when no
    // share was known: content of 120 in 300 available with 20 of padding gives 320, not 140.
    if (c.stretchCount > 0) size.x = std::max(size.x, c.availW + c.pad.horizontal());
  }
  // Applied after the padding is added, so a Width option means the outer width, matching what
  // BeginGroup subtracted.
  size = ApplyOptions(size, c.style, c.options);
  const ImRect bb(c.pos, c.pos + size);
  // 20 is five quads of four vertices; the check keeps the writes inside the buffer.
  if (c.bgList && c.bgVertex >= 0 && c.bgVertex + 20 <= c.bgList->VtxBuffer.Size) {
    ImDrawVert* v = c.bgList->VtxBuffer.Data + c.bgVertex;
    auto place = [&](int quad, ImVec2 a, ImVec2 b) {
      ImDrawVert* q = v + quad * 4;
      q[0].pos = a, q[1].pos = ImVec2(b.x, a.y), q[2].pos = b, q[3].pos = ImVec2(a.x, b.y);
    };
    place(0, bb.Min, bb.Max);
    // The edges are one unit thick and lie inside the box, so a border does not enlarge the group.
    place(1, bb.Min, ImVec2(bb.Max.x, bb.Min.y + 1));
    place(2, ImVec2(bb.Min.x, bb.Max.y - 1), bb.Max);
    place(3, bb.Min, ImVec2(bb.Min.x + 1, bb.Max.y));
    place(4, ImVec2(bb.Max.x - 1, bb.Min.y), bb.Max);
  }
  // Copied because c refers to the element about to be popped.
  const ImVec2 pos = c.pos;
  _impl->containers.pop_back();
  if (!_impl->containers.empty()) _impl->Commit(_impl->top(), pos, size);
}

// [SECTION] Scroll views

Vector2 ImGuiBackend::BeginScrollView(Vector2 position, const Style* style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return position;
  Impl::Container& parent = _impl->top();
  const ImVec2 pos = Impl::NextPos(parent);
  ImGuiWindow* outer = ImGui::GetCurrentWindow();
  using K = LayoutOption::Kind;
  ImVec2 size;
  // In a horizontal group without an explicit width the view takes a stretch share, and
  // EndScrollView commits it as stretching so the next measurement counts it.
  const bool stretchy = parent.kind == Impl::Kind::Horizontal && !HasOption(Span(options), K::Width);
  size.x = stretchy ? std::max(40.0f, parent.share) : Impl::Remaining(parent, pos);
  // Reaches down to the bottom of the enclosing window's visible area, but no less than 40.
  // Options are applied afterwards and may go lower: Height 20 gives 20.
  size.y = std::max(40.0f, outer->InnerClipRect.Max.y - pos.y - outer->WindowPadding.y);
  size = ApplyOptions(size, nullptr, Span(options));

  const ImGuiID id = _impl->NextKey();
  const ImVec2 wanted(position.x, position.y);
  auto known = _impl->scrolls.find(id);
  // The stored value is what this view last returned. A caller that passes it back leaves
  // scrolling to ImGui, so the wheel and scrollbars work; a different value takes over. After
  // returning (0, 100), passing (0, 0) jumps to the top.
  if (known == _impl->scrolls.end() || known->second.x != wanted.x || known->second.y != wanted.y)
    ImGui::SetNextWindowScroll(wanted);  // the caller moved it (or it is new)
  const Skin& s = skin();
  // ImGui has one thickness for both scrollbars, so the larger of the two skin sizes is used.
  const float bar = std::max({s.verticalScrollbar.fixedWidth, s.horizontalScrollbar.fixedHeight, 1.0f});
  ImU32 fill = 0, border = 0;
  const bool boxed = style && LookColors(style->look, false, false, false, fill, border);
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style ? ImVec2(style->padding.left, style->padding.top) : ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, boxed ? ImGui::ColorConvertU32ToFloat4(fill) : ImVec4(0, 0, 0, 0));
  ImGui::SetCursorScreenPos(pos);
  ImGui::BeginChild(id, size, boxed, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  ImGuiWindow* child = ImGui::GetCurrentWindow();
  const ImVec2 scroll = child->Scroll;
  _impl->scrolls[id] = scroll;

  Impl::Container c;
  c.kind = Impl::Kind::Scroll;
  c.key = id;
  c.pos = pos;
  c.viewSize = size;
  c.child = child;
  // ImGui's cursor already has the scroll offset subtracted, so positions in this container are
  // screen positions and need no further shift.
  c.origin = c.cursor = c.max = child->DC.CursorPos;
  // The view's own width: ImGui widens the work rectangle of a horizontally scrolling child to
  // the last frame's content, so content that once overflowed would keep itself too wide.
  c.availW = std::max(0.0f, child->Size.x - child->WindowPadding.x * 2 - child->ScrollbarSizes.x);
  c.options.assign(options.begin(), options.end());
  c.stretchy = stretchy;
  _impl->containers.push_back(std::move(c));
  return {scroll.x, scroll.y};
}

void ImGuiBackend::EndScrollView() {
  if (!_frameOpen || _impl->containers.empty() || _impl->top().kind != Impl::Kind::Scroll) return;
  const Impl::Container c = _impl->top();
  _impl->containers.pop_back();
  ImGui::EndChild();
  // The parent advances by the size of the view, not of its contents, and only after EndChild has
  // made the outer window current again.
  if (!_impl->containers.empty()) _impl->Commit(_impl->top(), c.pos, c.viewSize, c.stretchy);
}

// [SECTION] Spaces and rows

void ImGuiBackend::FlexibleSpace() {
  // Has an effect only in horizontal groups. Committing as stretching counts it in the group's
  // measurement, which is what gives it a width on the next pass; one on each side centres what
  // lies between.
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  Impl::Container& c = _impl->top();
  if (c.kind != Impl::Kind::Horizontal) return;
  const ImVec2 pos = Impl::NextPos(c);
  _impl->Commit(c, pos, ImVec2(c.share, 0), true);
}

void ImGuiBackend::Space(float pixels) {
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  Impl::Container& c = _impl->top();
  const ImVec2 pos = Impl::NextPos(c);
  // The space runs along the container's direction and has no extent across it; negative values
  // count as 0.
  const ImVec2 size = c.kind == Impl::Kind::Horizontal ? ImVec2(std::max(0.0f, pixels), 0) : ImVec2(0, std::max(0.0f, pixels));
  _impl->Commit(c, pos, size);
}

// In a vertical layout, draws only the rows near the clip rectangle and commits blank items for
// the rest, so the total height stays the same while scrolling. This relies on all rows having the
// same height.
void ImGuiBackend::Rows(int count, float rowHeight, const std::function<void(int)>& drawRow) {
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  Impl::Container& c0 = _impl->top();
  const ImGuiID key = _impl->NextKey();
  if (c0.kind == Impl::Kind::Horizontal) {
    for (int i = 0; i < count; ++i) drawRow(i);
    return;
  }
  float h = rowHeight;
  if (h <= 0) {
    auto it = _impl->rowHeights.find(key);
    h = it == _impl->rowHeights.end() ? 0 : it->second;
  }
  if (h <= 0) {  // not measured yet: draw them all once, measuring the first
    const size_t depth = _impl->containers.size();
    const float top = Impl::NextPos(_impl->top()).y;
    for (int i = 0; i < count; ++i) {
      drawRow(i);
      // Measured only if the row closed every container it opened, since otherwise the top cursor
      // belongs to another container. Once positive, the stored height is reused without measuring
      // again.
      if (i == 0 && _impl->containers.size() == depth) _impl->rowHeights[key] = _impl->top().cursor.y - top;
    }
    return;
  }
  const ImVec2 start = Impl::NextPos(c0);
  const float pitch = h + kSpacing.y;
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  // If the pitch were 24, with rows starting at 100 and a clip from 220 to 340, first is 5 and
  // last is 11: one row more than strictly fits. Clamping handles lists wholly above or below the
  // clip.
  const int first = std::clamp(static_cast<int>(std::floor((clip.Min.y - start.y) / pitch)), 0, count);
  const int last = std::clamp(static_cast<int>(std::ceil((clip.Max.y - start.y) / pitch)) + 1, first, count);
  const float width = Impl::Remaining(c0, start);
  // One spacing short, because the gap before the next row adds it back.
  if (first > 0) _impl->Commit(c0, start, ImVec2(width, first * pitch - kSpacing.y));
  const size_t depth = _impl->containers.size();
  for (int i = first; i < last; ++i) drawRow(i);
  if (_impl->containers.size() != depth) return;  // a row left a group open; the layout is its own now
  // Fetched again, as the rows may have pushed and popped containers since c0 was taken.
  Impl::Container& c = _impl->top();
  const float end = start.y + count * pitch - kSpacing.y;
  if (last < count) {
    const ImVec2 rest(start.x, start.y + last * pitch - (last > 0 ? kSpacing.y : 0));
    // With no row drawn and none skipped above, the blank starts at the list's own start;
    // otherwise it follows the last item. Either way it ends where the final row would.
    const ImVec2 restPos = last > 0 ? Impl::NextPos(c) : rest;
    _impl->Commit(c, restPos, ImVec2(width, std::max(0.0f, end - restPos.y)));
  }
}

void ImGuiBackend::ScrollIntoView() {
  if (!_frameOpen || _impl->containers.empty()) return;
  // The item last placed in the innermost container, so this has to be called right after that
  // item, before its group closes.
  const ImRect item = _impl->top().last;
  for (auto it = _impl->containers.rbegin(); it != _impl->containers.rend(); ++it) {
    if (it->kind != Impl::Kind::Scroll || !it->child) continue;
    ImGuiWindow* view = it->child;
    // Only the nearest enclosing scroll view is considered, and an item already fully visible
    // vertically leaves it alone. Otherwise the item's middle is brought to the middle of the
    // view. The caller must pass back the position it was last given, or BeginScrollView overrides
    // this request.
    if (item.Min.y >= view->InnerClipRect.Min.y && item.Max.y <= view->InnerClipRect.Max.y) return;
    // Taken up when the view begins on the next pass, whose position BeginScrollView then returns.
    ImGui::SetScrollFromPosY(view, (item.Min.y + item.Max.y) / 2 - view->Pos.y, 0.5f);
    return;
  }
}

}  // namespace hotshell::gui
