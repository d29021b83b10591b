#pragma once
// The desktop window: an SDL window with a renderer, sized like a portrait phone screen that fits
// the display. Its events feed the GUI; closing it quits the app; a resize resizes the Screen.
#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace hotshell::gui {
class ImGuiBackend;
}

namespace hotshell::app {

class SdlWindow {
 public:
  // Throws std::runtime_error with SDL's reason when there is no display or no renderer.
  explicit SdlWindow(const std::string& title);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  SDL_Renderer* renderer() const { return _renderer; }
  void PollEvents(gui::ImGuiBackend& gui);  // SDL events → GUI input, quit, resize
  void Present();                            // shows what the renderer drew
  int width() const { return _width; }       // renderer output, in pixels
  int height() const { return _height; }

 private:
  void UpdateSize();
  SDL_Window* _window = nullptr;
  SDL_Renderer* _renderer = nullptr;
  int _width = 0, _height = 0;
  bool _textInput = false;
};

}  // namespace hotshell::app
