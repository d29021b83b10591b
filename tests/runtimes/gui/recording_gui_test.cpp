// gui.h's state per behaviour and the recording backend's replay of scripted input, which the
// debugger's tests stand on.
#include "support/recording_gui.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtimes/gui.h"
#include "support/engine_fixture.h"
#include "support/gui_probe.h"

namespace hotshell {
namespace {

using testing::GuiKind;
using testing::GuiProbe;

class RecordingGuiTest : public testing::EngineTest {
 protected:
  // The callback is stored and runs on later frames, so whatever it captures by reference has to
  // outlive the RunFrames calls.
  GuiProbe* Probe(std::function<void()> draw) { return GuiProbe::Create(std::move(draw)); }
  testing::RecordingGui gui;
};

TEST_F(RecordingGuiTest, EachBehaviourStartsWithWhiteEnabledAndIdentity) {
  Probe([] {
    gui::contentColor(Color::Red());
    gui::enabled(false);
    gui::matrix(Matrix4x4::Scale({2, 2, 1}));
    gui::Label("first");
  });
  Probe([] { gui::Label("second"); });
  // Both probes draw in this one frame. The first leaves its colour, enabled flag and matrix
  // changed without putting them back, so defaults on the second label mean the state is reset
  // between behaviours.
  engine.RunFrames(1);
  const testing::GuiControl* first = gui.Find(GuiKind::Label, "first");
  const testing::GuiControl* second = gui.Find(GuiKind::Label, "second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->contentColor, Color::Red());
  EXPECT_FALSE(first->enabled);
  EXPECT_EQ(second->contentColor, Color::White());
  EXPECT_TRUE(second->enabled);
  EXPECT_TRUE(second->matrix.isIdentity());
}

TEST_F(RecordingGuiTest, ScriptedInputReachesTheControlsOfTheNextPass) {
  Rect rect{30, 200, 100, 60};
  std::string field = "12", area = "a";
  bool toggle = false;
  int clicks = 0, held = 0, disabledClicks = 0;
  float slider = 0.5f;
  Vector2 scroll;
  Probe([&] {
    rect = gui::Window(0, rect, [&](int) {
      gui::DragWindow({0, 0, 10000, 20});
      if (gui::Button("OK")) ++clicks;
      if (gui::RepeatButton("x+")) ++held;
      toggle = gui::Toggle(toggle, "");
      scroll = gui::BeginScrollView(scroll);
      field = gui::TextField(field);
      area = gui::TextArea(area);
      gui::EndScrollView();
      slider = gui::HorizontalSlider(slider, 0, 1);
      gui::enabled(false);
      if (gui::Button("OnClick")) ++disabledClicks;
      gui::enabled(true);
    }, "W");
  });
  engine.RunFrames(1);
  gui.Click("OK");
  gui.ClickNth(GuiKind::Toggle, 0);
  // Three passes are asked for: the next RunFrames(1) uses one and the later RunFrames(4) the
  // other two, which leaves two passes that must add nothing.
  gui.Hold("x+", 3);
  gui.Type(1, "typed");  // the second field: the text area
  gui.Scroll(0, {0, 40});
  gui.Slide(0, 0.25f);
  // The press at (10, 5) is relative to the window and lands in its 20-high drag strip. The move
  // is (50, 20), so the window goes from (30, 200) to (80, 220) and keeps its size.
  gui.Drag(0, {10, 5}, {60, 25});
  gui.Click("OnClick");
  engine.RunFrames(1);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(toggle);
  // Text fields and text areas share one numbering, so index 1 skips this field and it keeps its
  // text.
  EXPECT_EQ(field, "12");
  EXPECT_EQ(area, "typed");
  EXPECT_EQ(scroll, (Vector2{0, 40}));
  EXPECT_EQ(slider, 0.25f);
  EXPECT_EQ(rect, (Rect{80, 220, 100, 60}));
  EXPECT_EQ(disabledClicks, 0);
  EXPECT_EQ(gui.missed(), (std::vector<std::string>{"click \"OnClick\""}));  // a disabled control takes nothing
  engine.RunFrames(4);
  EXPECT_EQ(held, 3);  // one report per pass while held
  EXPECT_EQ(clicks, 1);
  // The refused click is neither tried again nor still listed.
  EXPECT_TRUE(gui.missed().empty());
  EXPECT_EQ(gui.Find(GuiKind::TextArea, "typed")->depth, 1);  // inside the scroll view
}

}  // namespace
}  // namespace hotshell
