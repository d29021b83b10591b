// [SECTION] Life cycle
// [SECTION] Passes
// [SECTION] Fonts, the renderer and presenting
//
// The backend's context and frame; its layout, controls, input, texture cache and scene canvas
// live in the files beside this one, over the state in imgui_backend_internal.h.
#include <SDL.h>

#include "runtimes/gui/imgui/damage_tracker.h"
#include "runtimes/gui/imgui/imgui_backend_internal.h"
#include "services/fs.h"
#include "services/trace.h"

namespace hotshell::gui {

// [SECTION] Life cycle

ImGuiBackend::ImGuiBackend(const ImGuiBackendConfig& config)
    : _impl(std::make_unique<Impl>()), _scaled(std::make_unique<ScaledCopies>()), _damage(std::make_unique<DamageTracker>()) {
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
  SetRounding(2);

  const std::string fontsFolder = config.resourcesPath.empty() ? std::string() : fs::Join(config.resourcesPath, "fonts");
  _fonts.Load(FontAtlas::FindFaces(fontsFolder));
  _fonts.defaultSize(skin().fontSize);
  for (int size : config.fontSizes) _fonts.KeepSize(size);
  if (!fontsFolder.empty()) _fonts.NoteTextsOf(fs::Join(fontsFolder, "glyphs.txt"));
  // The atlas is built when first needed: by the first pass, or by a renderer that draws it.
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

// [SECTION] Passes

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
  ApplyPendingInput(io, _impl->pendingInput);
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

// [SECTION] Fonts, the renderer and presenting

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
  ImGuiIO& io = ImGui::GetIO();
  if (_fontTexture) {
    _textureInfo.erase(_fontTexture);
    SDL_DestroyTexture(_fontTexture);
    _fontTexture = nullptr;
  }
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  _fontTexture = CreateTexture(pixels, width, height);
  if (_fontTexture) SDL_SetTextureScaleMode(_fontTexture, SDL_ScaleModeNearest);  // shown at its baked sizes
  io.Fonts->SetTexID(_fontTexture);
  // The texture is drawn from now on: the atlas's own 8- and 32-bit copies of it (five bytes a
  // texel beside the texture's four) are not needed until the next build makes new ones.
  if (_fontTexture && !io.Fonts->Locked) io.Fonts->ClearTexData();
}

void ImGuiBackend::AttachRenderer(SDL_Renderer* renderer, SDL_Surface* surface) {
  ImGui::SetCurrentContext(_context);
  if (_renderer == renderer) {
    _surface = surface;
    return;
  }
  DetachRenderer();
  _damage->Forget();
  if (!renderer) return;
  _renderer = renderer;
  _surface = surface;
  // A software renderer fills a rounded frame as blended triangles, several times slower than
  // the plain rectangle it is at two pixels of radius; there frames stay square.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  SetRounding(info.flags & SDL_RENDERER_SOFTWARE ? 0 : 2);
  // Large meshes span several commands, each with its own vertex offset for 16-bit indices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  _fonts.Draws();
  if (_fonts.dirty()) RebuildFonts();  // uploads the texture
  else UploadFontTexture();
}

void ImGuiBackend::SetRounding(float radius) {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = radius;
  style.FrameRounding = radius;
}

void ImGuiBackend::DetachRenderer() {
  if (!_renderer) return;
  ImGui::SetCurrentContext(_context);
  ReleaseTextures(true);
  if (_fontTexture) SDL_DestroyTexture(_fontTexture);
  _fontTexture = nullptr;
  _textureInfo.clear();
  _damage->Forget();
  ImGui::GetIO().Fonts->SetTexID(nullptr);
  ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
  SetRounding(2);
  _renderer = nullptr;
  _surface = nullptr;
}

bool ImGuiBackend::software() const {
  SDL_RendererInfo info{};
  return _renderer && SDL_GetRendererInfo(_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

uint32_t ImGuiBackend::Packed(Color clear) const {
  const auto byte = [](float v) { return static_cast<uint32_t>(static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f)); };
  return byte(clear.r) << 24 | byte(clear.g) << 16 | byte(clear.b) << 8 | byte(clear.a);
}

void ImGuiBackend::Present(Color clear) {
  if (!_renderer) return;
  ImGui::SetCurrentContext(_context);
  if (_frameOpen) FinishFrame();
  const uint32_t c = Packed(clear);
  ImDrawData* data = ImGui::GetDrawData();
  if (data && !data->Valid) data = nullptr;
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(_renderer, &width, &height);
  if (!software() || !data || !CoveredFirst(*data, width, height)) {
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(_renderer, static_cast<Uint8>(c >> 24), static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                           static_cast<Uint8>(c));
    SDL_RenderClear(_renderer);
  }
  if (data) RenderDrawData(*data, nullptr);
  if (!software()) return;
  // The target now shows this frame: the next PresentChanges compares with it.
  _damage->Update(data, width, height, c, [this](ImTextureID t) { return SerialOf(t); });
}

const std::vector<PixelRect>& ImGuiBackend::PresentChanges(Color clear) {
  _changes.clear();
  if (!_renderer) return _changes;
  ImGui::SetCurrentContext(_context);
  if (_frameOpen) FinishFrame();
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(_renderer, &width, &height);
  const PixelRect whole{0, 0, width, height};
  if (!software()) {
    Present(clear);
    _changes.assign(1, whole);
    return _changes;
  }
  ImDrawData* data = ImGui::GetDrawData();
  if (data && !data->Valid) data = nullptr;
  const uint32_t c = Packed(clear);
  _changes = _damage->Update(data, width, height, c, [this](ImTextureID t) { return SerialOf(t); });
  const bool covered = data && CoveredFirst(*data, width, height);
  SDL_SetRenderDrawColor(_renderer, static_cast<Uint8>(c >> 24), static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                         static_cast<Uint8>(c));
  for (const PixelRect& r : _changes) {
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_RenderSetClipRect(_renderer, &rect);
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
    if (!covered) SDL_RenderFillRect(_renderer, &rect);
    if (data && !RenderDrawData(*data, &r)) {
      Present(clear);  // a part that cannot be cut exactly: the whole frame
      _changes.assign(1, whole);
      break;
    }
    SDL_SetRenderDrawColor(_renderer, static_cast<Uint8>(c >> 24), static_cast<Uint8>(c >> 16),
                           static_cast<Uint8>(c >> 8), static_cast<Uint8>(c));
  }
  SDL_RenderSetClipRect(_renderer, nullptr);
  return _changes;
}

void ImGuiBackend::ForgetShownFrame() { _damage->Forget(); }

bool ImGuiBackend::opaqueTexture(const void* texture) const {
  const auto it = _textureInfo.find(static_cast<SDL_Texture*>(const_cast<void*>(texture)));
  return it != _textureInfo.end() && it->second.opaque;
}

uint64_t ImGuiBackend::SerialOf(ImTextureID texture) const {
  const auto it = _textureInfo.find(static_cast<SDL_Texture*>(texture));
  return it == _textureInfo.end() ? 0 : it->second.serial;
}

}  // namespace hotshell::gui
