#pragma once
// The GUI backend that draws with Dear ImGui. It keeps its own ImGui context, its font atlas and
// the layout of gui.h's groups on top of ImGui's windows; input comes from an SDL window or from
// synthetic events (tests, offscreen runs). Drawing goes to an attached SDL renderer — a window's
// or a software renderer on a surface — or nowhere (headless: the GUI still runs and lays out).
//
// One frame: BeginPass (fonts rebuilt if texts or sizes are new, ImGui's new frame) → the OnGUI
// calls → EndPass (closes what was left open) → the scene layer (canvas()) → FinishFrame (the
// frame's draw data) → Present or PresentChanges (drawn with the attached renderer, when there is
// one).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtimes/gui.h"
#include "runtimes/gui/canvas.h"
#include "runtimes/gui/imgui/font_atlas.h"

struct ImDrawData;
struct ImGuiContext;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
union SDL_Event;

namespace hotshell::gui {

class DamageTracker;
struct ScaledCopies;

// A rectangle of whole pixels, laid out as SDL_Rect.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct ImGuiBackendConfig {
  std::string resourcesPath;  // fonts/ and fonts/glyphs.txt are read from here when given
  std::vector<int> fontSizes = {24, 26, 32, 15};  // baked once a renderer draws, besides the skin's size
};

class ImGuiBackend final : public Backend {
 public:
  explicit ImGuiBackend(const ImGuiBackendConfig& config = {});
  ~ImGuiBackend() override;
  ImGuiBackend(const ImGuiBackend&) = delete;
  ImGuiBackend& operator=(const ImGuiBackend&) = delete;

  // gui::InstallFrameHooks runs the passes in the engine's frame. The render hook is left to
  // whoever presents frames; without one, call FinishFrame yourself.
  void FinishFrame();  // the frame's draw data; the scene layer must be drawn before
  bool frameOpen() const { return _frameOpen; }

  // Input, for the next BeginPass. Positions in screen pixels.
  void MouseMove(Vector2 position);
  void MouseButton(int button, bool down);  // 0 left, 1 right, 2 middle
  void MouseWheel(float dx, float dy);
  void TextInput(const std::string& utf8);
  void Key(int scancode, bool down, bool ctrl = false, bool shift = false);  // SDL scancodes
  void ProcessEvent(const SDL_Event& event);  // an SDL window's event; pointer scale = pixels per event unit
  void pointerScale(float value) { _pointerScale = value; }
  float pointerScale() const { return _pointerScale; }
  bool wantsTextInput() const;
  // Whether the last pass drew one of its windows at a point (screen pixels): a press there is
  // the GUI's, not the scene's.
  bool wantsPointerAt(Vector2 position) const;
  // Text fields copy to and paste from the desktop's clipboard (needs SDL's video subsystem).
  void UseSystemClipboard();

  // Rendering. The renderer stays owned by the caller; Detach before destroying it. surface:
  // what a software renderer that is not a window's draws into (colour-only triangles are then
  // filled straight into it).
  void AttachRenderer(SDL_Renderer* renderer, SDL_Surface* surface = nullptr);
  void DetachRenderer();
  SDL_Renderer* renderer() const { return _renderer; }  // the attached one, or null
  void Present(Color clear);  // draws the last finished frame with the attached renderer
  // Draws only what the last finished frame changes against the one the target shows, and
  // returns where (empty: nothing changed). A software renderer keeps its target's pixels, so
  // this is exact there; other renderers draw the whole frame and return the whole target.
  const std::vector<PixelRect>& PresentChanges(Color clear);
  void ForgetShownFrame();  // the target's pixels are lost (a new window surface): redraw all next
  const std::vector<PixelRect>& lastChanges() const { return _changes; }  // of the last PresentChanges

  // Where the last finished pass drew the first button, toggle, field or slider showing `text`
  // (a field shows its text), in screen pixels; an empty rectangle when there was none. For
  // scripted input: press at its centre.
  Rect ItemRect(const std::string& text) const;

  Canvas& canvas();    // the scene layer of the open frame
  FontAtlas& fonts() { return _fonts; }
  double fontBuildMs() const { return _fonts.lastBuildMs(); }
  size_t textureCount() const { return _textures.size(); }
  // Bytes this backend holds for pixels (for memory reports): the font atlas's own copies and its
  // texture, the images' textures and their scaled copies (4 bytes a texel each).
  struct PixelBytes {
    int64_t fontAtlas = 0, textures = 0;
  };
  PixelBytes pixelBytes() const;

  // [Backend]
  void BeginPass(const PassInfo& frame) override;
  void EndPass() override;
  void BeginBehaviour() override;
  Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string& title, const Style& style) override;
  void DragWindow(Rect area) override;
  void BeginGroup(bool horizontal, const Style* style, Options options) override;
  void EndGroup(bool horizontal) override;
  Vector2 BeginScrollView(Vector2 position, const Style* style, Options options) override;
  void EndScrollView() override;
  void FlexibleSpace() override;
  void Space(float pixels) override;
  void Rows(int count, float rowHeight, const std::function<void(int)>& drawRow) override;
  void ScrollIntoView() override;
  void Label(const std::string& text, const Style& style, Options options) override;
  void LabelAt(Rect rect, const std::string& text, const Style& style) override;
  void BoxAt(Rect rect, const std::string& text, const Style& style) override;
  bool Button(const std::string& text, const Style& style, Options options, bool repeat) override;
  bool Toggle(bool value, const std::string& text, const Style& style, Options options) override;
  std::string TextField(const std::string& text, const Style& style, Options options, bool multiline) override;
  float HorizontalSlider(float value, float left, float right, const Style& track, const Style& thumb,
                         Options options) override;

  // Texture of an image on the attached renderer (uploaded once per image id); null without one.
  SDL_Texture* TextureFor(const ImageSource& image);
  // Whether every texel of one of the backend's textures is opaque (false for an unknown one).
  bool opaqueTexture(const void* texture) const;

  struct Impl;
  struct TextureInfo {
    bool opaque = false;  // every texel is
    uint64_t serial = 0;  // never reused, unlike the address
  };

 private:
  void RebuildFonts();
  void UploadFontTexture();
  void SetRounding(float radius);  // of windows and frames
  void ReleaseTextures(bool all);
  SDL_Texture* CreateTexture(const uint8_t* rgba, int width, int height);  // for the attached renderer
  // Draws the frame, or only its part within `only`; false when some part could not be drawn
  // exactly so (the caller then draws the whole frame).
  bool RenderDrawData(const ImDrawData& data, const PixelRect* only);
  // Whether the frame's first item is an opaque fill over the whole width × height target: on a
  // software renderer a clear beneath it is work nobody sees.
  bool CoveredFirst(const ImDrawData& data, int width, int height) const;
  bool software() const;
  uint32_t Packed(Color clear) const;     // as 0xRRGGBBAA
  uint64_t SerialOf(void* texture) const;  // 0 for none or an unknown one

  std::unique_ptr<Impl> _impl;
  ImGuiContext* _context = nullptr;
  FontAtlas _fonts;
  SDL_Renderer* _renderer = nullptr;
  SDL_Surface* _surface = nullptr;  // a software renderer's own, when it is not a window's
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    int64_t lastUsed = 0;
  };
  std::map<uint64_t, CachedTexture> _textures;
  SDL_Texture* _fontTexture = nullptr;
  std::unordered_map<SDL_Texture*, TextureInfo> _textureInfo;
  uint64_t _nextSerial = 1;
  std::unique_ptr<ScaledCopies> _scaled;    // scaled images, drawn once at their size
  std::unique_ptr<DamageTracker> _damage;   // what the target shows, for PresentChanges
  std::vector<PixelRect> _changes;
  float _pointerScale = 1;
  bool _frameOpen = false;
  int64_t _frame = 0;
};

}  // namespace hotshell::gui
