#pragma once
// The immediate-mode GUI. Code calls these functions from OnGUI on every GUI pass; what they draw
// and what input they report come from the current backend: Dear ImGui for real drawing
// (platform/gui/imgui_backend.h), a recording backend in tests, and a null backend until one
// is installed (controls then report no input and return what they were given).
//
//   [SECTION] Styles and the skin
//   [SECTION] Layout options
//   [SECTION] State: content colour, enabled flag, matrix
//   [SECTION] Windows, groups and scroll views
//   [SECTION] Controls
//   [SECTION] Backends
//
// Units are the GUI's layout units: screen pixels, y down, origin top-left, before the matrix.
// A window's rectangle is in screen units; everything drawn inside it is in window coordinates.
// Groups may be left open: a window closes what its drawing function left open, and the pass
// closes what is left at its end.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "services/math.h"
#include "services/matrix.h"

namespace hotshell::gui {

// [SECTION] Styles and the skin

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

// What a style draws behind its content.
enum class Look {
  None,       // nothing: plain text
  Box,        // a framed box
  Button,     // a button frame that lights up when hovered, pressed or on
  Toggle,     // a check box before the text
  TextField,  // an input frame
  Window,     // a window frame with a title bar
  Track,      // a slider or scrollbar track
  Thumb,      // a slider or scrollbar thumb
};

struct RectOffset {
  float left = 0, right = 0, top = 0, bottom = 0;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};

struct StyleState {
  Color textColor = Color::White();
};

class Style {
 public:
  Style() = default;  // a new style with the GUI's default settings
  Style(std::string styleName, Look styleLook) : name(std::move(styleName)), look(styleLook) {}

  std::string name;            // the skin's name for it; empty for a new style
  Look look = Look::None;
  int fontSize = 0;            // 0: the skin's font size
  TextAnchor alignment = TextAnchor::UpperLeft;
  StyleState normal;           // text colour when the control is neither hovered nor pressed
  RectOffset padding;          // between the frame and the content
  float fixedWidth = 0;        // > 0: the control is exactly this wide
  float fixedHeight = 0;       // > 0: the control is exactly this high
  bool wordWrap = false;       // long text wraps at the control's width
  bool stretchWidth = false;   // in a horizontal group, without a width, grows by a share of the free width
};

// The named styles all drawing shares. Copy a style to change it for one use; change the skin's
// own style to change every control drawn with it.
struct Skin {
  int fontSize = 16;  // the font size of styles that leave theirs at 0
  Style box{"Box", Look::Box};
  Style button{"Button", Look::Button};
  Style toggle{"Toggle", Look::Toggle};
  Style label{"Label", Look::None};
  Style textField{"TextField", Look::TextField};
  Style textArea{"TextArea", Look::TextField};
  Style window{"Window", Look::Window};
  Style horizontalSlider{"HorizontalSlider", Look::Track};
  Style horizontalSliderThumb{"HorizontalSliderThumb", Look::Thumb};
  Style horizontalScrollbar{"HorizontalScrollbar", Look::Track};
  Style horizontalScrollbarThumb{"HorizontalScrollbarThumb", Look::Thumb};
  Style verticalScrollbar{"VerticalScrollbar", Look::Track};
  Style verticalScrollbarThumb{"VerticalScrollbarThumb", Look::Thumb};

  static Skin Default();
  // A style by name, ignoring case ("Box", "box"); nullptr when the skin has none.
  Style* Find(std::string_view name);
  const Style* Find(std::string_view name) const;
  // A style by name; the label style, with a warning in the log, when the skin has none.
  const Style& Get(std::string_view name) const;
  int FontSizeOf(const Style& style) const { return style.fontSize > 0 ? style.fontSize : fontSize; }
};

Skin& skin();  // the current skin

// [SECTION] Layout options

struct LayoutOption {
  enum class Kind { Width, Height, MinWidth, MaxWidth, MinHeight, MaxHeight, ExpandWidth, ExpandHeight };
  Kind kind;
  float value;
  friend bool operator==(LayoutOption, LayoutOption) = default;
};
using Options = std::initializer_list<LayoutOption>;

inline LayoutOption Width(float w) { return {LayoutOption::Kind::Width, w}; }
inline LayoutOption Height(float h) { return {LayoutOption::Kind::Height, h}; }
inline LayoutOption MinWidth(float w) { return {LayoutOption::Kind::MinWidth, w}; }
inline LayoutOption MaxWidth(float w) { return {LayoutOption::Kind::MaxWidth, w}; }
inline LayoutOption MinHeight(float h) { return {LayoutOption::Kind::MinHeight, h}; }
inline LayoutOption MaxHeight(float h) { return {LayoutOption::Kind::MaxHeight, h}; }
inline LayoutOption ExpandWidth(bool on) { return {LayoutOption::Kind::ExpandWidth, on ? 1.0f : 0.0f}; }
inline LayoutOption ExpandHeight(bool on) { return {LayoutOption::Kind::ExpandHeight, on ? 1.0f : 0.0f}; }

// [SECTION] State: content colour, enabled flag, matrix
// Each behaviour's OnGUI starts with white, enabled and the identity matrix.

Color contentColor();           // tints the text and images of what follows
void contentColor(Color value);
bool enabled();                 // false: what follows is greyed and takes no input
void enabled(bool value);
const Matrix4x4& matrix();      // maps layout units to the screen for what follows
void matrix(const Matrix4x4& value);
void ResetState();              // white, enabled, identity

// [SECTION] Windows, groups and scroll views

using WindowFunction = std::function<void(int windowId)>;

// A window at `rect` whose contents `draw` lays out; returns the rectangle moved by a drag of its
// drag area (see DragWindow), or `rect` unchanged.
Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string& title);
Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string& title, const Style& style);
// Inside a window's drawing function: pressing in `area` (window coordinates, clipped to the
// window) and moving drags the window. Controls drawn later over the area keep their input.
void DragWindow(Rect area);

void BeginHorizontal(Options options = {});
void BeginHorizontal(const Style& style, Options options = {});
void EndHorizontal();
void BeginVertical(Options options = {});
void BeginVertical(const Style& style, Options options = {});
void EndVertical();

// A scrolling view of what follows until EndScrollView; returns the position after this pass's
// input. Pass the returned position back on the next pass to keep it.
Vector2 BeginScrollView(Vector2 position, Options options = {});
Vector2 BeginScrollView(Vector2 position, const Style& style, Options options = {});
void EndScrollView();

void FlexibleSpace();        // takes the free space of its group
void Space(float pixels);    // a fixed gap along its group

// `count` rows of one height inside a scroll view; `drawRow(i)` is called only for rows that can
// be seen, and the others keep their space. rowHeight <= 0 measures the first row.
void Rows(int count, float rowHeight, const std::function<void(int)>& drawRow);
// Scrolls the innermost scroll view, from the next pass on, so that the item drawn last is in
// view (centred, when it was not in view).
void ScrollIntoView();

// [SECTION] Controls

void Label(const std::string& text, Options options = {});
void Label(const std::string& text, const Style& style, Options options = {});
void Label(Rect rect, const std::string& text);                      // at a fixed place
void Label(Rect rect, const std::string& text, const Style& style);
void Box(Rect rect, const std::string& text = {});
void Box(Rect rect, const std::string& text, const Style& style);

bool Button(const std::string& text, Options options = {});          // true on the click
bool Button(const std::string& text, const Style& style, Options options = {});
bool RepeatButton(const std::string& text, Options options = {});    // true on every pass while held
bool RepeatButton(const std::string& text, const Style& style, Options options = {});
bool Toggle(bool value, const std::string& text, Options options = {});  // the new state
bool Toggle(bool value, const std::string& text, const Style& style, Options options = {});

std::string TextField(const std::string& text, Options options = {});  // the edited text
std::string TextField(const std::string& text, const Style& style, Options options = {});
std::string TextArea(const std::string& text, Options options = {});   // several lines
std::string TextArea(const std::string& text, const Style& style, Options options = {});

float HorizontalSlider(float value, float left, float right, Options options = {});

// [SECTION] Backends

// What a pass needs to know of the frame it runs in.
struct PassInfo {
  int width = 1, height = 1;  // the screen, in pixels
  float deltaTime = 0;        // unscaled seconds since the last frame
  int64_t frame = 0;          // the engine's frame count
};

class Backend {
 public:
  virtual ~Backend() = default;

  // One pass per frame: BeginPass before the OnGUI calls, EndPass after them.
  virtual void BeginPass(const PassInfo& /*frame*/) {}
  virtual void EndPass() {}
  // Called before each behaviour's OnGUI (after ResetState): layout outside windows starts anew.
  virtual void BeginBehaviour() {}

  virtual Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string& title,
                      const Style& style) = 0;
  virtual void DragWindow(Rect area) = 0;
  virtual void BeginGroup(bool horizontal, const Style* style, Options options) = 0;
  virtual void EndGroup(bool horizontal) = 0;
  virtual Vector2 BeginScrollView(Vector2 position, const Style* style, Options options) = 0;
  virtual void EndScrollView() = 0;
  virtual void FlexibleSpace() = 0;
  virtual void Space(float pixels) = 0;
  virtual void Rows(int count, float /*rowHeight*/, const std::function<void(int)>& drawRow) {
    for (int i = 0; i < count; ++i) drawRow(i);
  }
  virtual void ScrollIntoView() {}

  virtual void Label(const std::string& text, const Style& style, Options options) = 0;
  virtual void LabelAt(Rect rect, const std::string& text, const Style& style) = 0;
  virtual void BoxAt(Rect rect, const std::string& text, const Style& style) = 0;
  virtual bool Button(const std::string& text, const Style& style, Options options, bool repeat) = 0;
  virtual bool Toggle(bool value, const std::string& text, const Style& style, Options options) = 0;
  virtual std::string TextField(const std::string& text, const Style& style, Options options, bool multiline) = 0;
  virtual float HorizontalSlider(float value, float left, float right, const Style& track, const Style& thumb,
                                 Options options) = 0;
};

Backend& backend();                  // the current backend (the null backend when none is set)
Backend* SetBackend(Backend* value);  // nullptr restores the null backend; returns the previous one

// The pass of the engine's current frame: the screen's size, the frame's delta and count.
PassInfo CurrentPass();
// Makes `b` the current backend and runs its passes in the engine's frame (the frame hooks
// beginGui, behaviourGui and endGui). Returns the previously current backend.
Backend* InstallFrameHooks(Backend& b);
// Removes the hooks and restores `previous` as the current backend, if `b` is still installed.
void UninstallFrameHooks(Backend& b, Backend* previous = nullptr);

// Installs a backend for a scope and restores the previous one afterwards.
class ScopedBackend {
 public:
  explicit ScopedBackend(Backend& b) : _previous(SetBackend(&b)) {}
  ~ScopedBackend() { SetBackend(_previous); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  Backend* _previous;
};

}  // namespace hotshell::gui
