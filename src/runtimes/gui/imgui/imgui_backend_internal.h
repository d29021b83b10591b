#pragma once
// [SECTION] Small helpers: vectors, colours, options
// [SECTION] Layout state (ImGuiBackend::Impl)
// [SECTION] Shared by the backend's files
//
// The ImGui backend's own state and the helpers its files share; included only by
// runtimes/gui/imgui/*.cpp, with no promise to anyone else.
//
// gui.h's layout is ours, on top of ImGui's windows: each group is a container with a cursor;
// items are placed at the cursor and reported to ImGui (ItemAdd, CursorMaxPos) so that hovering,
// clipping and scroll ranges work. Stretchy items (flexible space, text fields, sliders without a
// width) share the free width of a horizontal group as measured on the previous pass, which is
// how auto-sized layouts settle from the second frame on.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtimes/gui/imgui/draw_items.h"
#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::gui {

// [SECTION] Small helpers: vectors, colours, options

inline const ImVec2 kSpacing{4, 4};  // between items of a group
inline constexpr float kTitleBarHeight = 20;  // a window's title bar, in layout units

inline ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
inline ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
inline ImVec2 Max(ImVec2 a, ImVec2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }

inline ImU32 ToU32(Color c, float alpha = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alpha, 0.0f, 1.0f)));
}

inline Color Tint(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

inline Color FromImGui(ImGuiCol col) {
  const ImVec4 v = ImGui::GetStyleColorVec4(col);
  return {v.x, v.y, v.z, v.w};
}

using OptionSpan = std::span<const LayoutOption>;
inline OptionSpan Span(Options o) { return {o.begin(), o.size()}; }

inline float OptionValue(OptionSpan options, LayoutOption::Kind kind, float fallback = 0) {
  float v = fallback;
  for (const LayoutOption& o : options)
    if (o.kind == kind) v = o.value;
  return v;
}

inline bool HasOption(OptionSpan options, LayoutOption::Kind kind) {
  return std::any_of(options.begin(), options.end(), [kind](const LayoutOption& o) { return o.kind == kind; });
}

// [SECTION] Layout state (ImGuiBackend::Impl)

struct TextLine {
  const char* begin;
  const char* end;
  float width;
};

struct ImGuiBackend::Impl {
  enum class Kind { Root, Vertical, Horizontal, Scroll };

  struct Container {
    Kind kind = Kind::Vertical;
    ImGuiID key = 0;
    ImVec2 pos;     // top-left of the frame
    ImVec2 origin;  // top-left of the content
    ImVec2 cursor;  // where the next item goes (before spacing)
    ImVec2 max;     // bottom-right of the content so far
    ImRect last;    // the item committed last
    int items = 0;
    float availW = 0;  // width for the content
    RectOffset pad;
    ImVec2 fixed;  // options' and style's sizes, applied at the end
    const Style* style = nullptr;
    std::vector<LayoutOption> options;
    // Horizontal groups: what the stretchy items get, from the previous pass.
    float share = 0;
    float usedFixed = 0;
    float stretchNatural = 0;  // the own widths of stretchy items that grow by the share
    int stretchCount = 0;
    // Boxed groups: the background quads reserved at the start, positioned at the end.
    ImDrawList* bgList = nullptr;
    int bgVertex = -1;
    ImU32 bgFill = 0, bgBorder = 0;
    // Scroll views
    ImVec2 viewSize;
    ImGuiWindow* child = nullptr;
    bool stretchy = false;  // shares its parent's free width
  };

  struct WindowCtx {
    int id = -1;
    ImGuiWindow* window = nullptr;
    size_t containerBase = 0;
    int counter = 0;       // control ids by call order
    int groupCounter = 0;  // container keys by call order
    bool screen = false;
    bool moved = false;
    ImVec2 movedPos;
  };

  struct Measure {
    float usedFixed = 0;
    float stretchNatural = 0;
    int stretchCount = 0;
  };

  struct Drag {
    bool active = false;
    ImVec2 offset;
  };

  std::vector<Container> containers;
  std::vector<WindowCtx> windows;
  std::unordered_map<ImGuiID, Measure> measures;    // horizontal groups, last pass
  std::unordered_map<ImGuiID, float> rowHeights;    // Rows with measured height
  std::unordered_map<ImGuiID, ImVec2> scrolls;      // scroll views: the position returned last
  std::unordered_map<int, Drag> drags;              // windows by id
  std::vector<TextLine> lines;
  std::unique_ptr<Canvas> canvas;
  std::vector<std::pair<std::string, ImRect>> items, lastItems;  // interactive controls by text
  ImVec2 screenCursor;  // layout outside windows continues here within one behaviour
  bool screenStarted = false;
  bool mouseDown[5] = {};
  bool mouseLatch[5] = {};  // pressed since the last frame, so a quick click is not lost
  // Keys and typed text in arrival order, applied at the start of a pass with at most one change
  // of each key per pass: a tap between two passes is a press in one and a release in the next.
  struct PendingInput {
    int scancode = -1;  // -1: typed text
    bool down = false, ctrl = false, shift = false;
    std::string text;
  };
  std::deque<PendingInput> pendingInput;

  Container& top() { return containers.back(); }
  WindowCtx* window() { return windows.empty() ? nullptr : &windows.back(); }

  static ImVec2 NextPos(const Container& c) {
    ImVec2 p = c.cursor;
    if (c.items > 0) {
      if (c.kind == Kind::Horizontal) p.x += kSpacing.x;
      else p.y += kSpacing.y;
    }
    return p;
  }

  static float Remaining(const Container& c, ImVec2 pos) {
    return std::max(0.0f, c.availW - (pos.x - c.origin.x));
  }

  // `natural`: the own width of a stretchy item that grows by the share rather than filling it.
  void Commit(Container& c, ImVec2 pos, ImVec2 size, bool stretchy = false, float natural = 0) {
    if (c.kind == Kind::Horizontal) {
      c.usedFixed += c.items > 0 ? kSpacing.x : 0;
      if (stretchy) ++c.stretchCount, c.stretchNatural += natural;
      else c.usedFixed += size.x;
      c.cursor = ImVec2(pos.x + size.x, c.origin.y);
    } else {
      c.cursor = ImVec2(c.origin.x, pos.y + size.y);
    }
    c.max = Max(c.max, pos + size);
    c.last = ImRect(pos, pos + size);
    ++c.items;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->DC.CursorMaxPos = Max(w->DC.CursorMaxPos, pos + size);
  }

  // A control's sequence number in its window, by call order: its ImGui id is made from it.
  int NextSeq() {
    WindowCtx* w = window();
    return w ? w->counter++ : 0;
  }

  ImGuiID NextId() { return ImGui::GetCurrentWindow()->GetID(NextSeq()); }

  ImGuiID NextKey() {
    WindowCtx* w = window();
    return ImGui::GetCurrentWindow()->GetID(-1 - (w ? w->groupCounter++ : 0));
  }
};

// [SECTION] Shared by the backend's files

// Scaled images on a software renderer, each drawn once at its size into a texture of its own and
// copied from there. Its renderer cuts a scaled copy at the clip rectangle by scaling the cut
// again, which moves texels; a copy at the same size is cut exactly, so a frame drawn in parts
// matches the frame drawn whole. Held to a budget of pixels, the least recently used go first.
struct ScaledCopies {
  struct Key {
    uint64_t serial;  // the source texture's
    int sx, sy, sw, sh, dw, dh;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    SDL_Texture* texture = nullptr;
    int64_t lastUsed = 0;
  };
  std::map<Key, Entry> entries;
  int64_t pixels = 0;

  // The source's texels `src` scaled to w × h; null when they do not fit the budget.
  SDL_Texture* Get(SDL_Renderer* renderer, SDL_Texture* source, const Key& key, int64_t frame, int64_t budget);
  void Release(bool all, int64_t frame, int64_t idleFrames);
};


// Input (imgui_input.cpp): SDL scancodes for ImGui's navigation and editing keys.
void SetKeyMap(ImGuiIO& io);
void ApplyPendingInput(ImGuiIO& io, std::deque<ImGuiBackend::Impl::PendingInput>& pending);  // at the start of a pass

// Layout (imgui_layout.cpp).
void BeginScreenWindow();  // the full-screen window beneath all others; End it after use
// Opens the layout outside windows when a layout call comes with no group open.
bool EnsureContainer(ImGuiBackend::Impl& impl, bool frameOpen);
void CloseContainersTo(ImGuiBackend& b, ImGuiBackend::Impl& impl, size_t base);
void CloseScreenLayout(ImGuiBackend& b, ImGuiBackend::Impl& impl);
// The size of an item from its natural size, its options and its style's fixed sizes.
ImVec2 ApplyOptions(ImVec2 size, const Style* style, OptionSpan options);

// Drawing (imgui_draw.cpp).
// Breaks a text into lines at line feeds and, with wrapWidth > 0, at the width.
void BreakLines(ImFont* font, float size, std::string_view text, float wrapWidth, std::vector<TextLine>& out);
ImVec2 BlockSize(const std::vector<TextLine>& lines, float size, float lineSpacing);
// slant: how far a glyph leans right per pixel above its line's baseline (0: upright).
void DrawLines(ImDrawList* dl, ImFont* font, float size, const ImRect& box, const std::vector<TextLine>& lines,
               ImU32 col, TextAnchor anchor, const ImVec4& clip, float lineSpacing = 1, float slant = 0);
// Fill and border of a style's look, or none.
bool LookColors(Look look, bool hovered, bool held, bool on, ImU32& fill, ImU32& border);
void DrawFrame(ImDrawList* dl, const ImRect& bb, ImU32 fill, ImU32 border);
float FrameAlpha();  // half for what is disabled
ImRect Inside(const ImRect& bb, const RectOffset& pad);
ImVec4 ClipToWindow(const ImRect& bb);  // bb within the current window's clip rectangle


}  // namespace hotshell::gui
