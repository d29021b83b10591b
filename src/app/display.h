#pragma once
// What the player sees: the GUI backend, the scene renderer and where they draw — a desktop
// window, an offscreen surface (for --screenshot without a display), or nowhere (headless: the
// GUI still runs and lays out, nothing is drawn). It hooks into the frame loop's window input and
// render steps.
#include <memory>
#include <string>

#include "app/scene_renderer.h"
#include "engine/ui/ui_input.h"

namespace hotshell::gui {
class ImGuiBackend;
}

namespace hotshell::app {

class OffscreenTarget;
class SdlWindow;

struct DisplayOptions {
  bool headless = false;  // no window, even with a display
  bool offscreen = false; // draw into a surface (for a screenshot at the end)
  int width = 0, height = 0;  // the window's size; 0: a portrait phone screen that fits the display
};

class Display {
 public:
  explicit Display(DisplayOptions options);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // After Engine::Start: makes the GUI backend, opens the window (without a display the run goes
  // on headless, with a warning) or the offscreen surface, and installs the hooks.
  void Open();
  void Close();  // removes the hooks; the engine keeps running without a display

  // Draws the last frame again and writes it as a PNG; throws with the reason.
  void SaveScreenshot(const std::string& file);

  // Draws the last finished frame again where the display draws (for screenshots and pixel tests).
  void DrawLastFrame();
  const OffscreenTarget* offscreen() const { return _offscreen.get(); }

  bool windowed() const { return _window != nullptr; }
  // A software window sends only what changed; whole frames instead (for benchmarks to compare).
  void wholeFrames(bool value) { _wholeFrames = value; }
  gui::ImGuiBackend& gui() { return *_gui; }
  SceneRenderer& scene() { return _scene; }
  UIInput& input() { return _input; }  // the scenes' widgets' pointer and keyboard input

 private:
  void Render();
  DisplayOptions _options;
  std::unique_ptr<gui::ImGuiBackend> _gui;
  std::unique_ptr<SdlWindow> _window;
  std::unique_ptr<OffscreenTarget> _offscreen;
  SceneRenderer _scene;
  UIInput _input;
  bool _open = false;
  bool _wholeFrames = false;
};

}  // namespace hotshell::app
