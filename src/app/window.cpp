#include "app/window.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "platform/engine/application.h"
#include "platform/gui/imgui_backend.h"

namespace hotshell::app {

SdlWindow::SdlWindow(const std::string& title) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("no display: ") + SDL_GetError());
  // A portrait phone screen scaled to fit the display.
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int height = std::max(480, std::min(1920, usable.h * 9 / 10));
  const int width = height * 1080 / 1920;
  _window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!_window) {
    const std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("cannot open a window: " + reason);
  }
  _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
  if (!_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
  if (!_renderer) {
    const std::string reason = SDL_GetError();
    SDL_DestroyWindow(_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("cannot create a renderer: " + reason);
  }
  UpdateSize();
}

SdlWindow::~SdlWindow() {
  if (_textInput) SDL_StopTextInput();
  SDL_DestroyRenderer(_renderer);
  SDL_DestroyWindow(_window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
