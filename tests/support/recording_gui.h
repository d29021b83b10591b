#pragma once
// The recording GUI backend: records every control of a pass with its text, style, options,
// colour, enabled flag and matrix, and replays scripted input on the next pass ("click the
// button labelled X", "type T into the second text field", "drag window 0 from here to there").
//
//   RecordingGui gui;              // installed as the backend and in the engine's GUI hooks
//   gui.Click("FPS:0");
//   engine.RunFrames(1);           // the button reports the click in this pass
//   EXPECT_TRUE(gui.Has(GuiKind::Button, "FPS:0"));
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "runtimes/gui.h"

namespace hotshell::testing {

enum class GuiKind {
  Window, DragArea, BeginHorizontal, EndHorizontal, BeginVertical, EndVertical, BeginScrollView, EndScrollView,
  FlexibleSpace, Space, Label, Box, Button, RepeatButton, Toggle, TextField, TextArea, Slider,
};
const char* GuiKindName(GuiKind kind);

struct GuiControl {
  GuiKind kind = GuiKind::Label;
  std::string text;          // label, button and toggle text; a field's text; a window's title
  gui::Style style;          // the style it was drawn with
  bool styled = false;       // groups and scroll views: a style was given
  std::vector<gui::LayoutOption> options;
  Color contentColor;
  bool enabled = true;
  Matrix4x4 matrix;
  Rect rect;                 // windows, drag areas, fixed-place labels and boxes
  int window = -1;           // id of the window it is drawn in; -1 outside windows
  int depth = 0;             // open groups and scroll views around it
  bool value = false;        // toggles: the state shown
  float number = 0;          // sliders: the value shown; spaces: their size
  float low = 0, high = 0;   // sliders: the range
  Vector2 scroll;            // scroll views: the position given

  // The value of a layout option, if given (the last one wins).
  std::optional<float> Option(gui::LayoutOption::Kind kind) const;
};

class RecordingGui final : public gui::Backend {
 public:
  RecordingGui();   // installs itself; the previous backend and hooks come back on destruction
  ~RecordingGui() override;
  RecordingGui(const RecordingGui&) = delete;
  RecordingGui& operator=(const RecordingGui&) = delete;

  // [SECTION] The record
  const std::vector<GuiControl>& controls() const { return _last; }  // the last finished pass
  int passes() const { return _passes; }
  std::vector<const GuiControl*> All(GuiKind kind) const;
  const GuiControl* Find(GuiKind kind, const std::string& text) const;  // first with that text
  bool Has(GuiKind kind, const std::string& text) const { return Find(kind, text) != nullptr; }
  std::vector<std::string> Texts(GuiKind kind) const;  // texts of one kind, in order

  // [SECTION] Scripted input for the next pass
  void Click(const std::string& text);                    // a button or toggle with that text
  void ClickNth(GuiKind kind, int index);                 // the index-th control of a kind
  void Hold(const std::string& text, int passes = 1);     // a press-and-hold button, for some passes
  void Type(int fieldIndex, const std::string& text);     // replaces the text of a field or area
  void Drag(int windowId, Vector2 from, Vector2 to);      // window coordinates of the press, then the release
  void Scroll(int viewIndex, Vector2 position);
  void Slide(int sliderIndex, float value);
  // Input of the last pass that no control took (a test that expects none can check it's empty).
  const std::vector<std::string>& missed() const { return _missed; }

  // [SECTION] Passes (called by the engine's hooks)
  void BeginPass(const gui::PassInfo& frame = {}) override;
  void EndPass() override;

  // [Backend]
  void BeginBehaviour() override {}
  Rect Window(int id, Rect rect, const gui::WindowFunction& draw, const std::string& title,
              const gui::Style& style) override;
  void DragWindow(Rect area) override;
  void BeginGroup(bool horizontal, const gui::Style* style, gui::Options options) override;
  void EndGroup(bool horizontal) override;
  Vector2 BeginScrollView(Vector2 position, const gui::Style* style, gui::Options options) override;
  void EndScrollView() override;
  void FlexibleSpace() override;
  void Space(float pixels) override;
  void Label(const std::string& text, const gui::Style& style, gui::Options options) override;
  void LabelAt(Rect rect, const std::string& text, const gui::Style& style) override;
  void BoxAt(Rect rect, const std::string& text, const gui::Style& style) override;
  bool Button(const std::string& text, const gui::Style& style, gui::Options options, bool repeat) override;
  bool Toggle(bool value, const std::string& text, const gui::Style& style, gui::Options options) override;
  std::string TextField(const std::string& text, const gui::Style& style, gui::Options options, bool multiline) override;
  float HorizontalSlider(float value, float left, float right, const gui::Style& track, const gui::Style& thumb,
                         gui::Options options) override;

 private:
  struct Action {
    enum class Type { Click, ClickNth, Hold, TypeText, Drag, Scroll, Slide } type = Type::Click;
    std::string text;
    GuiKind kind = GuiKind::Button;
    int index = 0;
    int windowId = 0;
    Vector2 from, to;
    float number = 0;
    int passes = 1;
    bool used = false;
    std::string Describe() const;
  };

  static Action MakeAction(Action::Type type, std::string text = {});
  GuiControl& Record(GuiKind kind, std::string text, const gui::Style* style, gui::Options options);
  Action* Take(Action::Type type, GuiKind kind, const std::string& text, int indexOfKind);
  int NextIndex(GuiKind kind);

  std::vector<GuiControl> _current, _last;
  std::vector<Action> _pending, _active;
  std::vector<std::string> _missed;
  std::vector<int> _windowStack;
  std::vector<Vector2> _dragMoves;  // per open window: the move its drag area took
  int _kindCounts[32] = {};
  int _depth = 0;
  int _passes = 0;
  bool _inPass = false;
  gui::Backend* _previous = nullptr;
};

}  // namespace hotshell::testing
