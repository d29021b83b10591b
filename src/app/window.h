#pragma once
// The desktop window: an SDL window with a renderer, sized like a portrait phone screen that fits
// the display. Its events feed the GUI and the scenes' widgets; closing it quits the app; a resize
// resizes the Screen.
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace hotshell {
class UIInput;
}

namespace hotshell::gui {
class ImGuiBackend;
struct PixelRect;
}

namespace hotshell::app {

class SdlWindow {
 public:
  // Throws std::runtime_error with SDL's reason when there is no display or no renderer. A width
  // and height of 0 choose the portrait phone screen that fits the display.
  explicit SdlWindow(const std::string& title, int width = 0, int height = 0);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  SDL_Renderer* renderer() const { return _renderer; }
  // SDL events → GUI input and scene input, quit, resize. The GUI's windows take the pointer
  // first where they cover it; text goes to whichever of the two has a field being edited.
  void PollEvents(gui::ImGuiBackend& gui, UIInput& scene);
  void Present();                            // shows what the renderer drew
  // A software renderer draws into the window's surface, which keeps its pixels between frames:
  // only the changed rectangles are sent (none: nothing is), or all of it after the window was
  // uncovered. Other renderers show whole frames (Present).
  bool software() const { return _software; }
  void PresentChanges(const std::vector<gui::PixelRect>& changed);
  // Whether the surface was made anew since the last call (a resize): its pixels are undefined.
  bool TakeSurfaceLost();
  int width() const { return _width; }       // renderer output, in pixels
  int height() const { return _height; }

 private:
  void UpdateSize();
  void Route(const SDL_Event& e, gui::ImGuiBackend& gui, UIInput& scene, float pointerScale);
  void UpdateTextInput(gui::ImGuiBackend& gui, UIInput& scene, float pointerScale);
  SDL_Window* _window = nullptr;
  SDL_Renderer* _renderer = nullptr;
  int _width = 0, _height = 0;
  bool _textInput = false;
  bool _software = false;
  bool _surfaceLost = true;
  bool _exposed = true;
};

}  // namespace hotshell::app
