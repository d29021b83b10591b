// [SECTION] Helpers: colours, alignment, text
// [SECTION] Layout state
// [SECTION] Life cycle and passes
// [SECTION] Input
// [SECTION] Fonts and textures
// [SECTION] Windows, groups, scroll views, spaces
// [SECTION] Controls
// [SECTION] The scene layer
//
// gui.h's layout is ours, on top of ImGui's windows: each group is a container with a cursor;
// items are placed at the cursor and reported to ImGui (ItemAdd, CursorMaxPos) so that hovering,
// clipping and scroll ranges work. Stretchy items (flexible space, text fields, sliders without a
// width) share the free width of a horizontal group as measured on the previous pass, which is
// how auto-sized layouts settle from the second frame on.
#include "runtimes/gui/imgui/imgui_backend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <unordered_map>

#include "services/fs.h"
#include "services/trace.h"

namespace hotshell::gui {

// [SECTION] Helpers: colours, alignment, text

namespace {

const ImVec2 kSpacing{4, 4};  // between items of a group
constexpr int64_t kTextureIdleFrames = 120;  // an image unused this long loses its texture

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
ImVec2 Max(ImVec2 a, ImVec2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }

ImU32 ToU32(Color c, float alpha = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a * alpha, 0.0f, 1.0f)));
}

Color Tint(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

Color FromImGui(ImGuiCol col) {
  const ImVec4 v = ImGui::GetStyleColorVec4(col);
  return {v.x, v.y, v.z, v.w};
}

ImVec2 AnchorFactors(TextAnchor a) {
  const int i = static_cast<int>(a);
  return {static_cast<float>(i % 3) * 0.5f, static_cast<float>(i / 3) * 0.5f};
}

using OptionSpan = std::span<const LayoutOption>;
OptionSpan Span(Options o) { return {o.begin(), o.size()}; }

float OptionValue(OptionSpan options, LayoutOption::Kind kind, float fallback = 0) {
  float v = fallback;
  for (const LayoutOption& o : options)
    if (o.kind == kind) v = o.value;
  return v;
}

bool HasOption(OptionSpan options, LayoutOption::Kind kind) {
  return std::any_of(options.begin(), options.end(), [kind](const LayoutOption& o) { return o.kind == kind; });
}

// The size of an item from its natural size, its options and its style's fixed sizes.
ImVec2 ApplyOptions(ImVec2 size, const Style* style, OptionSpan options) {
  using K = LayoutOption::Kind;
  if (style && style->fixedWidth > 0) size.x = style->fixedWidth;
  if (style && style->fixedHeight > 0) size.y = style->fixedHeight;
  if (HasOption(options, K::MaxWidth)) size.x = std::min(size.x, OptionValue(options, K::MaxWidth));
  if (HasOption(options, K::MinWidth)) size.x = std::max(size.x, OptionValue(options, K::MinWidth));
  if (HasOption(options, K::MaxHeight)) size.y = std::min(size.y, OptionValue(options, K::MaxHeight));
  if (HasOption(options, K::MinHeight)) size.y = std::max(size.y, OptionValue(options, K::MinHeight));
  if (HasOption(options, K::Width)) size.x = OptionValue(options, K::Width);
  if (HasOption(options, K::Height)) size.y = OptionValue(options, K::Height);
  return {std::max(0.0f, size.x), std::max(0.0f, size.y)};
}

const char* NextUtf8(const char* s, const char* end) {
  ++s;
  while (s < end && (static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
  return s;
}

struct TextLine {
  const char* begin;
  const char* end;
  float width;
};

// Breaks a text into lines at line feeds and, with wrapWidth > 0, at the width.
void BreakLines(ImFont* font, float size, std::string_view text, float wrapWidth, std::vector<TextLine>& out) {
  out.clear();
  const char* s = text.data();
  const char* end = s + text.size();
  const float scale = size / font->FontSize;
  while (true) {
    const char* eol = static_cast<const char*>(memchr(s, '\n', static_cast<size_t>(end - s)));
    if (!eol) eol = end;
    const char* p = s;
    do {
      const char* lineEnd = eol;
      if (wrapWidth > 0) {
        lineEnd = font->CalcWordWrapPositionA(scale, p, eol, wrapWidth);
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

ImVec2 BlockSize(const std::vector<TextLine>& lines, float size, float lineSpacing) {
  float w = 0;
  for (const TextLine& l : lines) w = std::max(w, l.width);
  const float h = lines.empty() ? 0 : size + (static_cast<float>(lines.size()) - 1) * size * lineSpacing;
  return {w, h};
}

void DrawLines(ImDrawList* dl, ImFont* font, float size, const ImRect& box, const std::vector<TextLine>& lines,
               ImU32 col, TextAnchor anchor, const ImVec4& clip, float lineSpacing = 1) {
  const ImVec2 a = AnchorFactors(anchor);
  const ImVec2 block = BlockSize(lines, size, lineSpacing);
  float y = box.Min.y + (box.GetHeight() - block.y) * a.y;
  for (const TextLine& l : lines) {
    if (y > clip.w) break;
    if (y + size >= clip.y && l.end > l.begin) {
      const float x = box.Min.x + (box.GetWidth() - l.width) * a.x;
      dl->AddText(font, size, ImVec2(std::floor(x), std::floor(y)), col, l.begin, l.end, 0.0f, &clip);
    }
    y += size * lineSpacing;
  }
}

}  // namespace

// [SECTION] Layout state

struct ImGuiBackend::Impl {
  enum class Kind { Root, Vertical, Horizontal, Scroll };

  struct Container {
    Kind kind = Kind::Vertical;
    ImGuiID key = 0;
    ImVec2 pos;     // top-left of the frame
    ImVec2 origin;  // top-left of the content
    ImVec2 cursor;  // where the next item goes (before spacing)
    ImVec2 max;     // bottom-right of the content so far
    int items = 0;
    float availW = 0;  // width for the content
    RectOffset pad;
    ImVec2 fixed;  // options' and style's sizes, applied at the end
    const Style* style = nullptr;
    std::vector<LayoutOption> options;
    // Horizontal groups: what the stretchy items get, from the previous pass.
    float share = 0;
    float usedFixed = 0;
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

  void Commit(Container& c, ImVec2 pos, ImVec2 size, bool stretchy = false) {
    if (c.kind == Kind::Horizontal) {
      c.usedFixed += c.items > 0 ? kSpacing.x : 0;
      if (stretchy) ++c.stretchCount;
      else c.usedFixed += size.x;
      c.cursor = ImVec2(pos.x + size.x, c.origin.y);
    } else {
      c.cursor = ImVec2(c.origin.x, pos.y + size.y);
    }
    c.max = Max(c.max, pos + size);
    ++c.items;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->DC.CursorMaxPos = Max(w->DC.CursorMaxPos, pos + size);
  }

  ImGuiID NextId() {
    WindowCtx* w = window();
    return ImGui::GetCurrentWindow()->GetID(w ? w->counter++ : 0);
  }

  ImGuiID NextKey() {
    WindowCtx* w = window();
    return ImGui::GetCurrentWindow()->GetID(-1 - (w ? w->groupCounter++ : 0));
  }
};

// [SECTION] Life cycle and passes

namespace {

void SetKeyMap(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

constexpr ImGuiWindowFlags kScreenFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoFocusOnAppearing |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
constexpr const char* kScreenWindow = "##hotshell-screen";

void BeginScreenWindow() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin(kScreenWindow, nullptr, kScreenFlags);
  ImGui::PopStyleVar(2);
}

}  // namespace

ImGuiBackend::ImGuiBackend(const ImGuiBackendConfig& config) : _impl(std::make_unique<Impl>()) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  _context = ImGui::CreateContext();
  ImGui::SetCurrentContext(_context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  SetKeyMap(io);
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = kSpacing;
  style.WindowRounding = 2;
  style.FrameRounding = 2;

  const std::string fontsFolder = config.resourcesPath.empty() ? std::string() : fs::Join(config.resourcesPath, "fonts");
  _fonts.Load(FontAtlas::FindFaces(fontsFolder));
  _fonts.defaultSize(skin().fontSize);
  for (int size : config.fontSizes) _fonts.KeepSize(size);
  if (!fontsFolder.empty()) _fonts.NoteTextsOf(fs::Join(fontsFolder, "glyphs.txt"));
  RebuildFonts();
  ImGui::SetCurrentContext(previous ? previous : _context);
}

ImGuiBackend::~ImGuiBackend() {
  UninstallFrameHooks(*this);
  ImGui::SetCurrentContext(_context);
  if (_frameOpen) ImGui::EndFrame();
  DetachRenderer();
  if (&backend() == this) SetBackend(nullptr);
  _fonts.Disown(*ImGui::GetIO().Fonts);
  ImGui::DestroyContext(_context);
}

void ImGuiBackend::BeginPass(const PassInfo& frame) {
  ImGui::SetCurrentContext(_context);
  if (_frameOpen) FinishFrame();  // nobody drew the last frame: close it unseen
  _frame = frame.frame;
  _fonts.frame(_frame);
  if (_fonts.dirty()) RebuildFonts();
  ReleaseTextures(false);

  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(std::max(1, frame.width)), static_cast<float>(std::max(1, frame.height)));
  io.DeltaTime = std::max(frame.deltaTime, 1e-4f);
  for (int b = 0; b < 5; ++b) {
    io.MouseDown[b] = _impl->mouseDown[b] || _impl->mouseLatch[b];
    _impl->mouseLatch[b] = false;
  }
  io.FontDefault = _fonts.Default();
  ImGui::NewFrame();
  _frameOpen = true;
  // The screen window comes first and stays at the back: layout outside windows and fixed-place
  // labels draw there, beneath every window.
  BeginScreenWindow();
  ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  ImGui::End();
  _impl->containers.clear();
  _impl->windows.clear();
  _impl->items.clear();
  _impl->screenCursor = ImVec2(0, 0);
  _impl->screenStarted = false;
}

namespace {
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
  CloseContainersTo(b, impl, w->containerBase + 1);
  impl.screenCursor = impl.containers.back().cursor;
  impl.screenStarted = impl.containers.back().items > 0;
  impl.containers.pop_back();
  impl.windows.pop_back();
  ImGui::End();
}
}  // namespace

void ImGuiBackend::EndPass() {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  CloseScreenLayout(*this, *_impl);
  while (!_impl->windows.empty()) {  // only after an error escaped a window's drawing
    CloseContainersTo(*this, *_impl, _impl->windows.back().containerBase);
    _impl->windows.pop_back();
    ImGui::End();
  }
}

void ImGuiBackend::BeginBehaviour() {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  CloseScreenLayout(*this, *_impl);
  _impl->screenCursor = ImVec2(0, 0);
  _impl->screenStarted = false;
}

void ImGuiBackend::FinishFrame() {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  EndPass();
  ImGui::Render();
  _impl->lastItems.swap(_impl->items);
  _frameOpen = false;
}

void ImGuiBackend::Present(Color clear) {
  if (!_renderer) return;
  ImGui::SetCurrentContext(_context);
  if (_frameOpen) FinishFrame();
  SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(_renderer, static_cast<Uint8>(clear.r * 255 + 0.5f), static_cast<Uint8>(clear.g * 255 + 0.5f),
                         static_cast<Uint8>(clear.b * 255 + 0.5f), static_cast<Uint8>(clear.a * 255 + 0.5f));
  SDL_RenderClear(_renderer);
  if (ImDrawData* data = ImGui::GetDrawData(); data && data->Valid) ImGui_ImplSDLRenderer_RenderDrawData(data);
}

// [SECTION] Input

void ImGuiBackend::MouseMove(Vector2 p) {
  ImGui::SetCurrentContext(_context);
  ImGui::GetIO().MousePos = ImVec2(p.x, p.y);
}

void ImGuiBackend::MouseButton(int button, bool down) {
  if (button < 0 || button >= 5) return;
  _impl->mouseDown[button] = down;
  if (down) _impl->mouseLatch[button] = true;
}

void ImGuiBackend::MouseWheel(float dx, float dy) {
  ImGui::SetCurrentContext(_context);
  ImGui::GetIO().MouseWheelH += dx;
  ImGui::GetIO().MouseWheel += dy;
}

void ImGuiBackend::TextInput(const std::string& utf8) {
  ImGui::SetCurrentContext(_context);
  _fonts.NoteText(utf8);
  ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
}

void ImGuiBackend::Key(int scancode, bool down, bool ctrl, bool shift) {
  ImGui::SetCurrentContext(_context);
  ImGuiIO& io = ImGui::GetIO();
  if (scancode >= 0 && scancode < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[scancode] = down;
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
}

void ImGuiBackend::ProcessEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      MouseMove({static_cast<float>(e.motion.x) * _pointerScale, static_cast<float>(e.motion.y) * _pointerScale});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                  : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      MouseMove({static_cast<float>(e.button.x) * _pointerScale, static_cast<float>(e.button.y) * _pointerScale});
      MouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_MOUSEWHEEL:
      MouseWheel(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y));
      break;
    case SDL_TEXTINPUT:
      TextInput(e.text.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const Uint16 mod = e.key.keysym.mod;
      Key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0);
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) MouseMove({-FLT_MAX, -FLT_MAX});
      break;
    default: break;
  }
}

void ImGuiBackend::UseSystemClipboard() {
  ImGui::SetCurrentContext(_context);
  ImGuiIO& io = ImGui::GetIO();
  io.SetClipboardTextFn = [](void*, const char* text) { SDL_SetClipboardText(text); };
  io.GetClipboardTextFn = [](void*) -> const char* {
    static std::string kept;  // ImGui reads it before asking again
    char* text = SDL_GetClipboardText();
    kept = text ? text : "";
    SDL_free(text);
    return kept.c_str();
  };
}

bool ImGuiBackend::wantsTextInput() const {
  ImGui::SetCurrentContext(_context);
  return ImGui::GetIO().WantTextInput;
}

Rect ImGuiBackend::ItemRect(const std::string& text) const {
  for (const auto& [t, bb] : _impl->lastItems)
    if (t == text) return {bb.Min.x, bb.Min.y, bb.GetWidth(), bb.GetHeight()};
  return {};
}

// [SECTION] Fonts and textures

void ImGuiBackend::RebuildFonts() {
  ImGuiIO& io = ImGui::GetIO();
  const double ms = _fonts.Build(*io.Fonts, _frame);
  io.FontDefault = _fonts.Default();
  if (_renderer) UploadFontTexture();
  trace::Emit("font_atlas", {{"glyphs", static_cast<int64_t>(_fonts.glyphCount())},
                             {"sizes", static_cast<int64_t>(_fonts.sizeCount())},
                             {"width", io.Fonts->TexWidth}, {"height", io.Fonts->TexHeight}, {"ms", ms}});
}

void ImGuiBackend::UploadFontTexture() {
  ImGui_ImplSDLRenderer_DestroyFontsTexture();
  ImGui_ImplSDLRenderer_CreateFontsTexture();
}

void ImGuiBackend::AttachRenderer(SDL_Renderer* renderer) {
  ImGui::SetCurrentContext(_context);
  if (_renderer == renderer) return;
  DetachRenderer();
  if (!renderer) return;
  ImGui_ImplSDLRenderer_Init(renderer);
  _renderer = renderer;
  UploadFontTexture();
}

void ImGuiBackend::DetachRenderer() {
  if (!_renderer) return;
  ImGui::SetCurrentContext(_context);
  ReleaseTextures(true);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui::GetIO().Fonts->SetTexID(nullptr);
  _renderer = nullptr;
}

SDL_Texture* ImGuiBackend::TextureFor(const ImageSource& image) {
  if (!_renderer || !image.rgba || image.width <= 0 || image.height <= 0) return nullptr;
  if (auto it = _textures.find(image.id); it != _textures.end()) {
    it->second.lastUsed = _frame;
    return it->second.texture;
  }
  SDL_Texture* t = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, image.rgba, image.width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  _textures[image.id] = {t, _frame};
  return t;
}

void ImGuiBackend::ReleaseTextures(bool all) {
  for (auto it = _textures.begin(); it != _textures.end();) {
    if (all || _frame - it->second.lastUsed > kTextureIdleFrames) {
      SDL_DestroyTexture(it->second.texture);
      it = _textures.erase(it);
    } else {
      ++it;
    }
  }
}

// [SECTION] Windows, groups, scroll views, spaces

namespace {

// Opens the layout outside windows when a layout call comes with no group open.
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
  root.items = impl.screenStarted ? 1 : 0;
  root.availW = ImGui::GetIO().DisplaySize.x;
  impl.containers.push_back(root);
  return true;
}

// The text colour of a control: its style's, tinted by the content colour, greyed when disabled.
ImU32 TextColor(const Style& style) {
  return ToU32(Tint(style.normal.textColor, contentColor()), enabled() ? 1.0f : 0.5f);
}

float FrameAlpha() { return enabled() ? 1.0f : 0.5f; }

// Fill and border of a style's look, or none.
bool LookColors(Look look, bool hovered, bool held, bool on, ImU32& fill, ImU32& border) {
  const float a = FrameAlpha();
  border = ToU32(FromImGui(ImGuiCol_Border), a);
  switch (look) {
    case Look::None: return false;
    case Look::Box: fill = ToU32({0.16f, 0.16f, 0.18f, 0.85f}, a); return true;
    case Look::Button:
    case Look::Thumb:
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

}  // namespace

Rect ImGuiBackend::Window(int id, Rect rect, const WindowFunction& draw, const std::string& title, const Style& style) {
  if (!_frameOpen) {
    if (draw) draw(id);
    return rect;
  }
  ImGui::SetCurrentContext(_context);
  CloseScreenLayout(*this, *_impl);
  // The matrix places and sizes the window; its contents are drawn at their own size.
  const Matrix4x4& m = matrix();
  const Vector2 p = m.MultiplyPoint(Vector2{rect.x, rect.y});
  const float sx = std::hypot(m.m[0][0], m.m[1][0]);
  const float sy = std::hypot(m.m[0][1], m.m[1][1]);
  ImGui::SetNextWindowPos(ImVec2(p.x, p.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, rect.width * sx), std::max(1.0f, rect.height * sy)), ImGuiCond_Always);
  const int titleSize = skin().FontSizeOf(style);
  _fonts.NoteSize(static_cast<float>(titleSize));
  _fonts.NoteText(title);
  ImFont* titleFont = _fonts.Nearest(static_cast<float>(titleSize));
  ImGui::PushFont(titleFont);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(style.normal.textColor.r, style.normal.textColor.g,
                                               style.normal.textColor.b, style.normal.textColor.a));
  const std::string name = title + "###hotshell-window-" + std::to_string(id);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoNav;
  ImGui::Begin(name.c_str(), nullptr, flags);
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
    close();
    throw;
  }
  if (!done.moved) return rect;
  const float ix = sx != 0 ? (done.movedPos.x - p.x) / sx : 0;
  const float iy = sy != 0 ? (done.movedPos.y - p.y) / sy : 0;
  return {rect.x + ix, rect.y + iy, rect.width, rect.height};
}

void ImGuiBackend::DragWindow(Rect area) {
  if (!_frameOpen) return;
  Impl::WindowCtx* w = _impl->window();
  if (!w || w->screen) return;
  ImGuiWindow* window = w->window;
  ImRect bb(window->Pos + ImVec2(area.x, area.y), window->Pos + ImVec2(area.xMax(), area.yMax()));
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
    drag.offset = mouse - window->Pos;
  }
  w->moved = true;
  w->movedPos = mouse - drag.offset;
}

void ImGuiBackend::BeginGroup(bool horizontal, const Style* style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  Impl::Container& parent = _impl->top();
  Impl::Container c;
  c.kind = horizontal ? Impl::Kind::Horizontal : Impl::Kind::Vertical;
  c.key = _impl->NextKey();
  c.pos = Impl::NextPos(parent);
  c.style = style;
  c.options.assign(options.begin(), options.end());
  if (style) c.pad = style->padding;
  c.origin = c.cursor = c.max = c.pos + ImVec2(c.pad.left, c.pad.top);
  const float width = OptionValue(Span(options), LayoutOption::Kind::Width, style ? style->fixedWidth : 0);
  c.availW = width > 0 ? std::max(0.0f, width - c.pad.horizontal())
                       : std::max(0.0f, Impl::Remaining(parent, c.pos) - c.pad.horizontal());
  if (horizontal) {
    if (auto it = _impl->measures.find(c.key); it != _impl->measures.end() && it->second.stretchCount > 0)
      c.share = std::max(0.0f, (c.availW - it->second.usedFixed) / static_cast<float>(it->second.stretchCount));
  }
  ImU32 fill = 0, border = 0;
  if (style && LookColors(style->look, false, false, false, fill, border)) {
    // The box goes beneath its contents, whose size is known only at the end: reserve its
    // quads now and place them then.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    c.bgList = dl;
    c.bgVertex = dl->VtxBuffer.Size;
    c.bgFill = fill;
    c.bgBorder = border;
    dl->PrimReserve(6 * 5, 4 * 5);
    for (int i = 0; i < 5; ++i) dl->PrimRect(ImVec2(0, 0), ImVec2(0, 0), i == 0 ? fill : border);
  }
  _impl->containers.push_back(std::move(c));
}

void ImGuiBackend::EndGroup(bool horizontal) {
  if (!_frameOpen || _impl->containers.empty()) return;
  Impl::Container& c = _impl->top();
  if (c.kind != (horizontal ? Impl::Kind::Horizontal : Impl::Kind::Vertical)) return;  // unbalanced: ignored
  ImVec2 content = c.items > 0 ? c.max - c.origin : ImVec2(0, 0);
  content = Max(content, ImVec2(0, 0));
  ImVec2 size = content + ImVec2(c.pad.horizontal(), c.pad.vertical());
  if (c.kind == Impl::Kind::Horizontal) {
    _impl->measures[c.key] = {c.usedFixed, c.stretchCount};
    if (c.stretchCount > 0) size.x = std::max(size.x, c.availW + c.pad.horizontal());
  }
  size = ApplyOptions(size, c.style, c.options);
  const ImRect bb(c.pos, c.pos + size);
  if (c.bgList && c.bgVertex >= 0 && c.bgVertex + 20 <= c.bgList->VtxBuffer.Size) {
    ImDrawVert* v = c.bgList->VtxBuffer.Data + c.bgVertex;
    auto place = [&](int quad, ImVec2 a, ImVec2 b) {
      ImDrawVert* q = v + quad * 4;
      q[0].pos = a, q[1].pos = ImVec2(b.x, a.y), q[2].pos = b, q[3].pos = ImVec2(a.x, b.y);
    };
    place(0, bb.Min, bb.Max);
    place(1, bb.Min, ImVec2(bb.Max.x, bb.Min.y + 1));
    place(2, ImVec2(bb.Min.x, bb.Max.y - 1), bb.Max);
    place(3, bb.Min, ImVec2(bb.Min.x + 1, bb.Max.y));
    place(4, ImVec2(bb.Max.x - 1, bb.Min.y), bb.Max);
  }
  const ImVec2 pos = c.pos;
  _impl->containers.pop_back();
  if (!_impl->containers.empty()) _impl->Commit(_impl->top(), pos, size);
}

Vector2 ImGuiBackend::BeginScrollView(Vector2 position, const Style* style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return position;
  Impl::Container& parent = _impl->top();
  const ImVec2 pos = Impl::NextPos(parent);
  ImGuiWindow* outer = ImGui::GetCurrentWindow();
  using K = LayoutOption::Kind;
  ImVec2 size;
  const bool stretchy = parent.kind == Impl::Kind::Horizontal && !HasOption(Span(options), K::Width);
  size.x = stretchy ? std::max(40.0f, parent.share) : Impl::Remaining(parent, pos);
  size.y = std::max(40.0f, outer->InnerClipRect.Max.y - pos.y - outer->WindowPadding.y);
  size = ApplyOptions(size, nullptr, Span(options));

  const ImGuiID id = _impl->NextKey();
  const ImVec2 wanted(position.x, position.y);
  auto known = _impl->scrolls.find(id);
  if (known == _impl->scrolls.end() || known->second.x != wanted.x || known->second.y != wanted.y)
    ImGui::SetNextWindowScroll(wanted);  // the caller moved it (or it is new)
  const Skin& s = skin();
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
  c.origin = c.cursor = c.max = child->DC.CursorPos;
  c.availW = std::max(0.0f, child->WorkRect.GetWidth());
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
  if (!_impl->containers.empty()) _impl->Commit(_impl->top(), c.pos, c.viewSize, c.stretchy);
}

void ImGuiBackend::FlexibleSpace() {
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
  const ImVec2 size = c.kind == Impl::Kind::Horizontal ? ImVec2(std::max(0.0f, pixels), 0) : ImVec2(0, std::max(0.0f, pixels));
  _impl->Commit(c, pos, size);
}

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
      if (i == 0 && _impl->containers.size() == depth) _impl->rowHeights[key] = _impl->top().cursor.y - top;
    }
    return;
  }
  const ImVec2 start = Impl::NextPos(c0);
  const float pitch = h + kSpacing.y;
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const int first = std::clamp(static_cast<int>(std::floor((clip.Min.y - start.y) / pitch)), 0, count);
  const int last = std::clamp(static_cast<int>(std::ceil((clip.Max.y - start.y) / pitch)) + 1, first, count);
  const float width = Impl::Remaining(c0, start);
  if (first > 0) _impl->Commit(c0, start, ImVec2(width, first * pitch - kSpacing.y));
  const size_t depth = _impl->containers.size();
  for (int i = first; i < last; ++i) drawRow(i);
  if (_impl->containers.size() != depth) return;  // a row left a group open; the layout is its own now
  Impl::Container& c = _impl->top();
  const float end = start.y + count * pitch - kSpacing.y;
  if (last < count) {
    const ImVec2 rest(start.x, start.y + last * pitch - (last > 0 ? kSpacing.y : 0));
    const ImVec2 restPos = last > 0 ? Impl::NextPos(c) : rest;
    _impl->Commit(c, restPos, ImVec2(width, std::max(0.0f, end - restPos.y)));
  }
}

// [SECTION] Controls

namespace {

// The font of a style's size; notes the size and the text's glyphs for the next atlas build.
ImFont* FontFor(FontAtlas& fonts, const Style& style, std::string_view text, float& pixels) {
  pixels = static_cast<float>(skin().FontSizeOf(style));
  fonts.NoteSize(pixels);
  fonts.NoteText(text);
  return fonts.Nearest(pixels);
}

}  // namespace

void ImGuiBackend::Label(const std::string& text, const Style& style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return;
  Impl::Container& c = _impl->top();
  const ImVec2 pos = Impl::NextPos(c);
  using K = LayoutOption::Kind;
  float wrap = 0;
  if (style.wordWrap) {
    wrap = HasOption(Span(options), K::Width) ? OptionValue(Span(options), K::Width)
           : style.fixedWidth > 0      ? style.fixedWidth
           : HasOption(Span(options), K::MaxWidth)
               ? std::min(OptionValue(Span(options), K::MaxWidth), std::max(1.0f, Impl::Remaining(c, pos)))
               : Impl::Remaining(c, pos);
    wrap = std::max(1.0f, wrap - style.padding.horizontal());
  }
  BreakLines(font, fontPx, text, wrap, _impl->lines);
  const ImVec2 block = BlockSize(_impl->lines, fontPx, 1);
  const ImVec2 size = ApplyOptions(block + ImVec2(style.padding.horizontal(), style.padding.vertical()), &style, Span(options));
  _impl->Commit(c, pos, size);
  const ImRect bb(pos, pos + size);
  if (!ImGui::IsRectVisible(bb.Min, bb.Max)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 fill = 0, border = 0;
  if (LookColors(style.look, false, false, false, fill, border)) DrawFrame(dl, bb, fill, border);
  const ImRect inner(bb.Min + ImVec2(style.padding.left, style.padding.top),
                     bb.Max - ImVec2(style.padding.right, style.padding.bottom));
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const ImVec4 clip4(std::max(bb.Min.x, clip.Min.x), std::max(bb.Min.y, clip.Min.y), std::min(bb.Max.x, clip.Max.x),
                     std::min(bb.Max.y, clip.Max.y));
  DrawLines(dl, font, fontPx, inner, _impl->lines, TextColor(style), style.alignment, clip4);
}

namespace {

// Draws a box or label in a fixed rectangle through the matrix: the text is laid out at the
// matrix's larger scale (so glyphs stay sharp) and the vertices are then mapped by what is left.
void DrawAt(ImGuiBackend::Impl& impl, FontAtlas& fonts, ImDrawList* dl, ImVec2 origin, Rect rect,
            const std::string& text, const Style& style, bool box) {
  const Matrix4x4& m = matrix();
  const bool identity = m.isIdentity();
  const float sx = std::hypot(m.m[0][0], m.m[1][0]);
  const float sy = std::hypot(m.m[0][1], m.m[1][1]);
  const float s = identity ? 1.0f : std::max({sx, sy, 1e-3f});
  const float fontPx = static_cast<float>(skin().FontSizeOf(style)) * s;
  fonts.NoteSize(fontPx);
  fonts.NoteText(text);
  ImFont* font = fonts.Nearest(fontPx);
  if (!font) return;

  const ImRect bb(origin + ImVec2(rect.x * s, rect.y * s), origin + ImVec2(rect.xMax() * s, rect.yMax() * s));
  const int firstVertex = dl->VtxBuffer.Size;
  if (!identity) dl->PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f), false);  // clipped on the CPU below
  ImU32 fill = 0, border = 0;
  if (box && LookColors(style.look, false, false, false, fill, border)) DrawFrame(dl, bb, fill, border);
  const RectOffset pad{style.padding.left * s, style.padding.right * s, style.padding.top * s, style.padding.bottom * s};
  const ImRect inner(bb.Min + ImVec2(pad.left, pad.top), bb.Max - ImVec2(pad.right, pad.bottom));
  const float wrap = style.wordWrap ? std::max(1.0f, inner.GetWidth()) : 0;
  BreakLines(font, fontPx, text, wrap, impl.lines);
  ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
  if (identity) {
    const ImRect wc = ImGui::GetCurrentWindow()->ClipRect;
    clip = ImVec4(std::max(clip.x, wc.Min.x), std::max(clip.y, wc.Min.y), std::min(clip.z, wc.Max.x),
                  std::min(clip.w, wc.Max.y));
  }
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

}  // namespace

void ImGuiBackend::LabelAt(Rect rect, const std::string& text, const Style& style) {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  Impl::WindowCtx* w = _impl->window();
  if (w && !w->screen) {  // inside a window: window coordinates
    DrawAt(*_impl, _fonts, ImGui::GetWindowDrawList(), w->window->Pos, rect, text, style, false);
    return;
  }
  const bool open = w != nullptr;
  if (!open) BeginScreenWindow();
  DrawAt(*_impl, _fonts, ImGui::GetWindowDrawList(), ImVec2(0, 0), rect, text, style, false);
  if (!open) ImGui::End();
}

void ImGuiBackend::BoxAt(Rect rect, const std::string& text, const Style& style) {
  if (!_frameOpen) return;
  ImGui::SetCurrentContext(_context);
  Impl::WindowCtx* w = _impl->window();
  if (w && !w->screen) {
    DrawAt(*_impl, _fonts, ImGui::GetWindowDrawList(), w->window->Pos, rect, text, style, true);
    return;
  }
  const bool open = w != nullptr;
  if (!open) BeginScreenWindow();
  DrawAt(*_impl, _fonts, ImGui::GetWindowDrawList(), ImVec2(0, 0), rect, text, style, true);
  if (!open) ImGui::End();
}

bool ImGuiBackend::Button(const std::string& text, const Style& style, Options options, bool repeat) {
  if (!EnsureContainer(*_impl, _frameOpen)) return false;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return false;
  Impl::Container& c = _impl->top();
  const ImVec2 pos = Impl::NextPos(c);
  BreakLines(font, fontPx, text, 0, _impl->lines);
  const ImVec2 block = BlockSize(_impl->lines, fontPx, 1);
  ImVec2 natural = block + ImVec2(style.padding.horizontal(), style.padding.vertical());
  natural.y = std::max(natural.y, fontPx + style.padding.vertical());
  const ImVec2 size = ApplyOptions(natural, &style, Span(options));
  _impl->Commit(c, pos, size);
  const ImGuiID id = _impl->NextId();
  const ImRect bb(pos, pos + size);
  _impl->items.emplace_back(text, bb);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false, pressed = false;
  if (enabled()) pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeat ? ImGuiButtonFlags_PressedOnClick : 0);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImU32 fill = 0, border = 0;
  if (LookColors(style.look, hovered, held, false, fill, border)) DrawFrame(dl, bb, fill, border);
  else if (hovered || held) dl->AddRectFilled(bb.Min, bb.Max, ToU32(FromImGui(ImGuiCol_HeaderHovered), held ? 0.8f : 0.4f));
  const ImRect inner(bb.Min + ImVec2(style.padding.left, style.padding.top),
                     bb.Max - ImVec2(style.padding.right, style.padding.bottom));
  const ImRect wc = ImGui::GetCurrentWindow()->ClipRect;
  const ImVec4 clip(std::max(bb.Min.x, wc.Min.x), std::max(bb.Min.y, wc.Min.y), std::min(bb.Max.x, wc.Max.x),
                    std::min(bb.Max.y, wc.Max.y));
  DrawLines(dl, font, fontPx, inner, _impl->lines, TextColor(style), style.alignment, clip);
  return repeat ? held : pressed;
}

bool ImGuiBackend::Toggle(bool value, const std::string& text, const Style& style, Options options) {
  if (!EnsureContainer(*_impl, _frameOpen)) return value;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return value;
  Impl::Container& c = _impl->top();
  const ImVec2 pos = Impl::NextPos(c);
  BreakLines(font, fontPx, text, 0, _impl->lines);
  const ImVec2 block = BlockSize(_impl->lines, fontPx, 1);
  const bool checkBox = style.look == Look::Toggle;
  const float box = fontPx + 2;
  const float lead = checkBox ? box + (text.empty() ? 0 : 4) : 0;
  ImVec2 natural(lead + block.x + style.padding.horizontal(), std::max(block.y, checkBox ? box : fontPx) + style.padding.vertical());
  const ImVec2 size = ApplyOptions(natural, &style, Span(options));
  _impl->Commit(c, pos, size);
  const ImGuiID id = _impl->NextId();
  const ImRect bb(pos, pos + size);
  _impl->items.emplace_back(text, bb);
  if (!ImGui::ItemAdd(bb, id)) return value;
  bool hovered = false, held = false;
  if (enabled() && ImGui::ButtonBehavior(bb, id, &hovered, &held)) value = !value;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImRect inner(bb.Min + ImVec2(style.padding.left, style.padding.top),
               bb.Max - ImVec2(style.padding.right, style.padding.bottom));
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
  const ImRect wc = ImGui::GetCurrentWindow()->ClipRect;
  const ImVec4 clip(std::max(bb.Min.x, wc.Min.x), std::max(bb.Min.y, wc.Min.y), std::min(bb.Max.x, wc.Max.x),
                    std::min(bb.Max.y, wc.Max.y));
  DrawLines(dl, font, fontPx, inner, _impl->lines, TextColor(style), style.alignment, clip);
  return value;
}

std::string ImGuiBackend::TextField(const std::string& text, const Style& style, Options options, bool multiline) {
  if (!EnsureContainer(*_impl, _frameOpen)) return text;
  float fontPx = 0;
  ImFont* font = FontFor(_fonts, style, text, fontPx);
  if (!font) return text;
  Impl::Container& c = _impl->top();
  const ImVec2 pos = Impl::NextPos(c);
  using K = LayoutOption::Kind;
  const bool stretchy = c.kind == Impl::Kind::Horizontal && !HasOption(Span(options), K::Width) && style.fixedWidth <= 0;
  BreakLines(font, fontPx, text, 0, _impl->lines);
  const ImVec2 block = BlockSize(_impl->lines, fontPx, 1);
  ImVec2 natural(block.x + style.padding.horizontal() + fontPx, fontPx + style.padding.vertical());
  if (multiline) natural.y = std::max(block.y, fontPx * 3) + style.padding.vertical();
  if (stretchy) natural.x = std::max(natural.x, c.share);
  else if (c.kind != Impl::Kind::Horizontal) natural.x = std::max(natural.x, Impl::Remaining(c, pos));
  const ImVec2 size = ApplyOptions(natural, &style, Span(options));
  _impl->Commit(c, pos, size, stretchy);
  const int seq = _impl->window() ? _impl->window()->counter++ : 0;
  _impl->items.emplace_back(text, ImRect(pos, pos + size));

  std::string edited = text;
  ImGui::SetCursorScreenPos(pos);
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
  Impl::Container& c = _impl->top();
  const ImVec2 pos = Impl::NextPos(c);
  using K = LayoutOption::Kind;
  const bool stretchy = c.kind == Impl::Kind::Horizontal && !HasOption(Span(options), K::Width);
  const float fontPx = static_cast<float>(skin().fontSize);
  ImVec2 natural(stretchy ? std::max(60.0f, c.share) : std::max(60.0f, Impl::Remaining(c, pos)),
                 std::max(track.fixedHeight, fontPx * 0.75f));
  ImVec2 size = ApplyOptions(natural, nullptr, Span(options));
  _impl->Commit(c, pos, size, stretchy);
  const int seq = _impl->window() ? _impl->window()->counter++ : 0;
  const float lo = std::min(left, right), hi = std::max(left, right);
  float v = std::clamp(value, lo, hi);
  ImFont* font = _fonts.Default();
  if (!font) return value;
  ImGui::SetCursorScreenPos(pos);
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

// [SECTION] The scene layer

namespace {

class SceneCanvas final : public Canvas {
 public:
  SceneCanvas(ImGuiBackend& backend, ImGuiBackend::Impl& impl, FontAtlas& fonts)
      : _backend(backend), _impl(impl), _fonts(fonts) {}

  ImDrawList* list() const { return ImGui::GetBackgroundDrawList(); }

  void FillRect(Rect r, Color color) override {
    if (color.a <= 0) return;
    list()->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()), ToU32(color));
  }

  void Image(const ImageSource& image, const std::array<Vector2, 4>& p, const std::array<Vector2, 4>& uv,
             Color tint) override {
    SDL_Texture* t = _backend.TextureFor(image);
    if (!t || tint.a <= 0) return;
    list()->AddImageQuad(t, ImVec2(p[0].x, p[0].y), ImVec2(p[1].x, p[1].y), ImVec2(p[2].x, p[2].y),
                         ImVec2(p[3].x, p[3].y), ImVec2(uv[0].x, uv[0].y), ImVec2(uv[1].x, uv[1].y),
                         ImVec2(uv[2].x, uv[2].y), ImVec2(uv[3].x, uv[3].y), ToU32(tint));
  }

  void Polygon(const ImageSource* image, std::span<const Vector2> points, std::span<const Vector2> uv,
               Color tint) override {
    if (points.size() < 3 || tint.a <= 0) return;
    SDL_Texture* t = image ? _backend.TextureFor(*image) : nullptr;
    if (image && !t) return;
    ImDrawList* dl = list();
    if (t) dl->PushTextureID(t);
    const int n = static_cast<int>(points.size());
    dl->PrimReserve((n - 2) * 3, n);
    const ImU32 col = ToU32(tint);
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (int i = 0; i < n; ++i) {
      const ImVec2 tc = t && i < static_cast<int>(uv.size()) ? ImVec2(uv[i].x, uv[i].y) : white;
      dl->PrimWriteVtx(ImVec2(points[i].x, points[i].y), tc, col);
    }
    for (int i = 1; i + 1 < n; ++i) {
      dl->PrimWriteIdx(base);
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
      dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
    }
    if (t) dl->PopTextureID();
  }

  void Text(Rect r, std::string_view text, const TextLayout& layout, Color color) override {
    if (text.empty() || color.a <= 0) return;
    _fonts.NoteSize(layout.pixelSize);
    _fonts.NoteText(text);
    ImFont* font = _fonts.Nearest(layout.pixelSize);
    if (!font) return;
    BreakLines(font, layout.pixelSize, text, layout.wrap ? std::max(1.0f, r.width) : 0, _impl.lines);
    const ImVec4 clip = list()->_ClipRectStack.empty() ? ImVec4(-1e6f, -1e6f, 1e6f, 1e6f) : list()->_ClipRectStack.back();
    DrawLines(list(), font, layout.pixelSize, ImRect(r.x, r.y, r.xMax(), r.yMax()), _impl.lines, ToU32(color),
              layout.alignment, clip, layout.lineSpacing);
  }

  Vector2 MeasureText(std::string_view text, const TextLayout& layout, float wrapWidth) override {
    _fonts.NoteSize(layout.pixelSize);
    _fonts.NoteText(text);
    ImFont* font = _fonts.Nearest(layout.pixelSize);
    if (!font) return {};
    BreakLines(font, layout.pixelSize, text, layout.wrap ? wrapWidth : 0, _impl.lines);
    const ImVec2 s = BlockSize(_impl.lines, layout.pixelSize, layout.lineSpacing);
    return {s.x, s.y};
  }

  void PushClip(Rect r) override { list()->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.xMax(), r.yMax()), true); }
  void PopClip() override { list()->PopClipRect(); }

 private:
  ImGuiBackend& _backend;
  ImGuiBackend::Impl& _impl;
  FontAtlas& _fonts;
};

}  // namespace

Canvas& ImGuiBackend::canvas() {
  ImGui::SetCurrentContext(_context);
  if (!_impl->canvas) _impl->canvas = std::make_unique<SceneCanvas>(*this, *_impl, _fonts);
  return *_impl->canvas;
}

}  // namespace hotshell::gui
