#include "app/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/application.h"
#include "engine/transform.h"
#include "engine/ui/input_field.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/ui_layout.h"
#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::app {

SdlWindow::SdlWindow(const std::string& title, int width, int height) {
#if defined(__linux__) && !defined(__ANDROID__)
  // Without a desktop session there is nothing to open; probing SDL's video drivers for one
  // only costs time (and leaves allocations of the system libraries behind).
  // SDL_VIDEODRIVER names a driver explicitly (such as SDL's own offscreen one): then try it.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if ((!x11 || !*x11) && (!wayland || !*wayland) && (!driver || !*driver)) throw std::runtime_error("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const std::string reason = SDL_GetError();
    SDL_Quit();  // frees what the failed probe of the video drivers left behind
    throw std::runtime_error("no display: " + reason);
  }
  if (width <= 0 || height <= 0) {
    // A portrait phone screen scaled to fit the display.
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    height = std::max(480, std::min(1920, usable.h * 9 / 10));
    width = height * 1080 / 1920;
  }
  _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!_window) {
    const std::string reason = SDL_GetError();
    SDL_Quit();  // the window is SDL's only user: offscreen drawing needs no SDL_Init
    throw std::runtime_error("cannot open a window: " + reason);
  }
  // A software renderer draws into the window's surface. Left to itself SDL would show that
  // surface through a texture of an accelerated renderer, uploading all of it for every update
  // however little changed (without a GPU, through a software GL); the display's own image sends
  // just the changed rectangles. SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
  if (!_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
  if (!_renderer) {
    const std::string reason = SDL_GetError();
    SDL_DestroyWindow(_window);
    SDL_Quit();  // the window is SDL's only user: offscreen drawing needs no SDL_Init
    throw std::runtime_error("cannot create a renderer: " + reason);
  }
  SDL_RendererInfo info{};
  _software = SDL_GetRendererInfo(_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  UpdateSize();
}

SdlWindow::~SdlWindow() {
  if (_textInput) SDL_StopTextInput();
  SDL_DestroyRenderer(_renderer);
  SDL_DestroyWindow(_window);
  SDL_Quit();  // the window is SDL's only user: offscreen drawing needs no SDL_Init
}

void SdlWindow::UpdateSize() {
  SDL_GetRendererOutputSize(_renderer, &_width, &_height);
  Screen::SetSize(_width, _height);
}

namespace {

std::optional<EditKey> EditKeyOf(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_BACKSPACE: return EditKey::Backspace;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return EditKey::Enter;
    case SDL_SCANCODE_ESCAPE: return EditKey::Escape;
    default: return std::nullopt;
  }
}

// A pointer press, move or release of the mouse's left button or of a finger; none for other
// events and for the mouse events SDL makes up from touches (the fingers report themselves).
std::optional<PointerEvent> PointerOf(const SDL_Event& e, float pointerScale, int width, int height) {
  const auto mouse = [&](PointerPhase phase, int x, int y) {
    return PointerEvent{PointerEvent::kMouse, phase,
                        {static_cast<float>(x) * pointerScale, static_cast<float>(y) * pointerScale}};
  };
  const auto finger = [&](PointerPhase phase) {
    return PointerEvent{static_cast<int64_t>(e.tfinger.fingerId), phase,
                        {e.tfinger.x * static_cast<float>(width), e.tfinger.y * static_cast<float>(height)}};
  };
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      return mouse(PointerPhase::Move, e.motion.x, e.motion.y);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return std::nullopt;
      return mouse(e.type == SDL_MOUSEBUTTONDOWN ? PointerPhase::Down : PointerPhase::Up, e.button.x, e.button.y);
    case SDL_FINGERDOWN: return finger(PointerPhase::Down);
    case SDL_FINGERMOTION: return finger(PointerPhase::Move);
    case SDL_FINGERUP: return finger(PointerPhase::Up);
    default: return std::nullopt;
  }
}

}  // namespace

void SdlWindow::PollEvents(gui::ImGuiBackend& gui, UIInput& scene) {
  int windowWidth = 1, windowHeight = 1;
  SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
  const float pointerScale = static_cast<float>(_width) / static_cast<float>(std::max(1, windowWidth));
  gui.pointerScale(pointerScale);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) Application::Quit();
    if (e.type == SDL_WINDOWEVENT) switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          UpdateSize();
          _surfaceLost = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          _exposed = true;  // what the desktop showed of the window may be gone
          break;
        default: break;
      }
    Route(e, gui, scene, pointerScale);
  }
  UpdateTextInput(gui, scene, pointerScale);
}

void SdlWindow::Route(const SDL_Event& e, gui::ImGuiBackend& gui, UIInput& scene, float pointerScale) {
  if (const std::optional<PointerEvent> pointer = PointerOf(e, pointerScale, _width, _height)) {
    // A press on one of the GUI's windows is the GUI's alone; the scene sees every move and
    // release, and acts only for pointers it saw go down.
    if (pointer->phase != PointerPhase::Down || !gui.wantsPointerAt(pointer->position)) scene.Pointer(*pointer);
  }
  // Text and editing keys go to the scene's field being edited unless a GUI field is.
  const bool sceneEdits = scene.wantsTextInput() && !gui.wantsTextInput();
  if (sceneEdits && e.type == SDL_TEXTINPUT) return scene.Text(e.text.text);
  if (e.type == SDL_TEXTEDITING) {
    if (sceneEdits) scene.Composition(e.edit.text);
    return;
  }
  if (sceneEdits && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP))
    if (const std::optional<EditKey> key = EditKeyOf(e.key.keysym.scancode)) {
      if (e.type == SDL_KEYDOWN) scene.Key(*key);
      return;
    }
  gui.ProcessEvent(e);
}

void SdlWindow::UpdateTextInput(gui::ImGuiBackend& gui, UIInput& scene, float pointerScale) {
  const bool wants = gui.wantsTextInput() || scene.wantsTextInput();
  if (wants != _textInput) {
    if (wants) SDL_StartTextInput();
    else SDL_StopTextInput();
    _textInput = wants;
  }
  // The input method places its candidates beside the scene's field being edited.
  const InputField* field = scene.focused();
  const auto* rect = field ? dynamic_cast<const RectTransform*>(field->transform()) : nullptr;
  if (rect && pointerScale > 0) {
    const Rect r = UILayout::ScreenRect(*rect, _width, _height);
    SDL_Rect area{static_cast<int>(r.x / pointerScale), static_cast<int>(r.y / pointerScale),
                  static_cast<int>(r.width / pointerScale), static_cast<int>(r.height / pointerScale)};
    SDL_SetTextInputRect(&area);
  }
}

void SdlWindow::Present() { SDL_RenderPresent(_renderer); }

void SdlWindow::PresentChanges(const std::vector<gui::PixelRect>& changed) {
  if (!_software) return Present();
  if (changed.empty() && !_exposed) return;
  SDL_RenderFlush(_renderer);
  static_assert(sizeof(gui::PixelRect) == sizeof(SDL_Rect));
  const int sent = _exposed ? SDL_UpdateWindowSurface(_window)
                            : SDL_UpdateWindowSurfaceRects(_window, reinterpret_cast<const SDL_Rect*>(changed.data()),
                                                           static_cast<int>(changed.size()));
  _exposed = false;
  if (sent != 0) _surfaceLost = true;  // the surface went stale under us: redraw all of it
}

bool SdlWindow::TakeSurfaceLost() { return std::exchange(_surfaceLost, false); }

}  // namespace hotshell::app
