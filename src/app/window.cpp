#include "app/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "engine/application.h"
#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::app {

SdlWindow::SdlWindow(const std::string& title) {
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
  // A portrait phone screen scaled to fit the display.
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int height = std::max(480, std::min(1920, usable.h * 9 / 10));
  const int width = height * 1080 / 1920;
  _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!_window) {
    const std::string reason = SDL_GetError();
    SDL_Quit();  // the window is SDL's only user: offscreen drawing needs no SDL_Init
    throw std::runtime_error("cannot open a window: " + reason);
  }
  _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
  if (!_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
  if (!_renderer) {
    const std::string reason = SDL_GetError();
    SDL_DestroyWindow(_window);
    SDL_Quit();  // the window is SDL's only user: offscreen drawing needs no SDL_Init
    throw std::runtime_error("cannot create a renderer: " + reason);
  }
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

void SdlWindow::PollEvents(gui::ImGuiBackend& gui) {
  int windowWidth = 1, windowHeight = 1;
  SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
  gui.pointerScale(static_cast<float>(_width) / static_cast<float>(std::max(1, windowWidth)));
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) Application::Quit();
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateSize();
    gui.ProcessEvent(e);
  }
  const bool wants = gui.wantsTextInput();
  if (wants != _textInput) {
    if (wants) SDL_StartTextInput();
    else SDL_StopTextInput();
    _textInput = wants;
  }
}

void SdlWindow::Present() { SDL_RenderPresent(_renderer); }

}  // namespace hotshell::app
