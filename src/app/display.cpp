/*
 * Ties the GUI backend to a drawing target and to the engine's frame hooks. Open tries a window
 * first, then an offscreen surface if one was asked for, and otherwise leaves no target. From then
 * on the render hook calls Render, which draws the scene into the GUI's canvas, finishes the GUI
 * frame and presents it to a window; an offscreen target gets its pixels when DrawLastFrame or
 * SaveScreenshot asks. Close takes the parts down again, and repeated calls to either do nothing.
 */
#include "app/display.h"

#include <SDL.h>

#include <vector>

#include "app/offscreen.h"
#include "app/window.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "services/trace.h"

namespace hotshell::app {
namespace {
const Color kClear{0, 0, 0, 1};
}

Display::Display(DisplayOptions options) : _options(options) {}

Display::~Display() { Close(); }

void Display::Open() {
  if (_open) return;
  gui::ImGuiBackendConfig config;
  config.resourcesPath = Application::resourcesPath();
  _gui = std::make_unique<gui::ImGuiBackend>(config);
  if (!_options.headless) {
    try {
      _window = std::make_unique<SdlWindow>(Application::productName(), _options.width, _options.height);
      _gui->AttachRenderer(_window->renderer());
      _gui->UseSystemClipboard();
    } catch (const std::exception& e) {
      Debug::LogWarning(std::string(e.what()) + "; running headless");
      // The window may already exist when a later step throws; dropping it makes the tests below
      // take the windowless path.
      _window.reset();
    }
  }
  if (!_window && _options.offscreen) {
    _offscreen = std::make_unique<OffscreenTarget>(Screen::width(), Screen::height());
    _gui->AttachRenderer(_offscreen->renderer(), _offscreen->surface());
  }
  gui::InstallFrameHooks(*_gui);
  FrameHooks& hooks = Engine::Main().hooks();
  hooks.render = [this] { Render(); };
  if (_window) hooks.pollEvents = [this] { _window->PollEvents(*_gui, _input); };
  hooks.guiUnseen = !_window && !_offscreen;
  _open = true;
}

void Display::Close() {
  if (!_open) return;
  FrameHooks& hooks = Engine::Main().hooks();
  // The hooks capture this, so they must be cleared before the display and its window go away.
  hooks.render = nullptr;
  hooks.pollEvents = nullptr;
  hooks.guiUnseen = false;
  gui::UninstallFrameHooks(*_gui);
  // The renderer belongs to the window or offscreen target, so the GUI lets go of it before either
  // is destroyed.
  _gui->DetachRenderer();
  _gui.reset();
  _offscreen.reset();
  _window.reset();
  _open = false;
}

void Display::Render() {
  // Headless without a surface there is nothing to draw the scene for.
  if (_window || _offscreen) _scene.Draw(_gui->canvas(), Screen::width(), Screen::height());
  _gui->FinishFrame();
  if (!_window) return;
  if (!_window->software() || _wholeFrames) {
    _gui->Present(kClear);
    _window->Present();
    return;
  }
  // After a lost surface the last shown frame is no base for a difference, so it is forgotten
  // before the changes are worked out.
  if (_window->TakeSurfaceLost()) _gui->ForgetShownFrame();
  _window->PresentChanges(_gui->PresentChanges(kClear));
}

void Display::DrawLastFrame() {
  if (_open) _gui->Present(kClear);
}

void Display::SaveScreenshot(const std::string& file) {
  if (!_open) throw std::runtime_error("no display is open");
  if (_offscreen) {
    DrawLastFrame();
    _offscreen->SavePng(file);
  } else if (_window) {
    // SDL leaves the back buffer undefined after a present, so the frame is drawn again before its
    // pixels are read.
    DrawLastFrame();
    std::vector<uint8_t> pixels(static_cast<size_t>(_window->width()) * _window->height() * 4);
    if (SDL_RenderReadPixels(_window->renderer(), nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), _window->width() * 4) != 0)
      throw std::runtime_error(std::string("cannot read the window's pixels: ") + SDL_GetError());
    SavePng(file, pixels.data(), _window->width(), _window->height(), _window->width() * 4);
  } else {
    throw std::runtime_error("a headless run without an offscreen surface has no pixels");
  }
  trace::Emit("screenshot", {{"path", file}, {"width", Screen::width()}, {"height", Screen::height()}});
}

}  // namespace hotshell::app
