// The debugger's host: lifecycle, frame rate, the shrunk and expanded windows, the tab bar.
#include <gtest/gtest.h>

#include "features/debugger/debugger_fixture.h"

#include "engine/application.h"
#include "engine/component.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace hotshell::testing {
namespace {

using Kind = gui::LayoutOption::Kind;

// Each test starts from a debugger built through the fixture and then reads back the controls that
// the recording gui noted. This one pins the defaults other tests rely on: the shrunk rect {30,
// 200, 100, 60} is also what a restart must come back to.
TEST_F(DebuggerTest, AFreshDebuggerIsTheShrunkWindowWithItsFrameRateButton) {
  Make();
  const GuiControl& window = WindowControl();
  EXPECT_EQ(window.text, "DEBUGGER");
  EXPECT_EQ(window.rect, (Rect{30, 200, 100, 60}));
  EXPECT_EQ(window.style.name, "Window");
  // ASSERT stops the test here if the list is empty, because the next line indexes it; the button
  // list below is guarded the same way.
  ASSERT_EQ(gui.All(GuiKind::DragArea).size(), 1u);
  EXPECT_EQ(gui.All(GuiKind::DragArea)[0]->rect, (Rect{0, 0, 10000, 20}));
  const std::vector<const GuiControl*> buttons = gui.All(GuiKind::Button);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->text, "FPS:0");
  EXPECT_EQ(buttons[0]->style.name, "Button");
  EXPECT_EQ(buttons[0]->Option(Kind::Width), 80.0f);
  EXPECT_EQ(buttons[0]->Option(Kind::Height), 30.0f);
  EXPECT_EQ(buttons[0]->contentColor, kWhite);
  EXPECT_EQ(buttons[0]->window, 0);
}

// The first measurement has one frame to count but divides it by the real time since start-up: 1 /
// 1.0 shows 1, while 1 / 3.5 and 1 / 60 are cut to 0. From then on the divisor is the time since
// the last measurement, so eight frames over one second show 8.
TEST_F(DebuggerTest, TheFirstMeasurementDividesOneFrameByTheWholeRealTime) {
  Time::VirtualFrameStep(0.125);  // exact in binary: eight frames a second
  const struct {
    double createdAt;  // real time of the debugger's first frame
    const char* first;
  } cases[] = {{1.0, "FPS:1"}, {3.5, "FPS:0"}, {60.0, "FPS:0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.createdAt);
    // This is the real time at which the next frame would fall without help: 0 before any frame
    // has run, otherwise one step after the last. Advancing by the difference puts the debugger's
    // first frame exactly on createdAt. In the second case the last frame was at 2.0, so next is
    // 2.125 and the clock is moved by 1.375 to reach 3.5.
    const double next = Time::frameCount() == 0 ? 0.0 : Time::realtimeSinceStartup() + 0.125;
    Time::Advance(c.createdAt - next);
    Make();
    EXPECT_EQ(FpsButton()->text, c.first);
    // Seven frames end 0.875 s after the measurement, just short of a second; the eighth completes
    // it.
    engine.RunFrames(7);
    EXPECT_EQ(FpsButton()->text, c.first);  // held until a second has passed since
    engine.RunFrames(1);
    EXPECT_EQ(FpsButton()->text, "FPS:8");
  }
}

// Here the first frame falls at time 0 and triggers no measurement, so it stays in the count. That
// is why the first reading is 9 and not the 8 that a full second of 0.125 s frames gives
// afterwards.
TEST_F(DebuggerTest, TheFrameRateStartsCountingOnceASecondHasPassed) {
  Time::VirtualFrameStep(0.125);
  Make();  // at 0: less than a second, no measurement
  engine.RunFrames(7);
  EXPECT_EQ(FpsButton()->text, "FPS:0");
  engine.RunFrames(1);  // at 1.0: nine frames counted over one second
  EXPECT_EQ(FpsButton()->text, "FPS:9");
}

// The expanded size is worked out at the click: the width is the screen's less 60 and the height
// is half the screen's, rounded down. 801 x 601 gives 741 x 300, and 1200 x 1000 gives 1140 x 500.
// The position belongs to both forms of the window, so a drag made while shrunk carries over.
TEST_F(DebuggerTest, ExpandingTakesTheScreenSizeOfTheClickAndShrinkingKeepsThePosition) {
  Screen::SetSize(801, 601);
  Make();
  // The pointer moves by (50, 20), which takes the corner from (30, 200) to (80, 220). The pass
  // that handles the drag has already recorded the window at its old place, so the move shows one
  // pass later.
  gui.Drag(0, {10, 5}, {60, 25});  // inside the drag area
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{30, 200, 100, 60}));
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{80, 220, 100, 60}));

  ClickFps();
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{80, 220, 741, 300}));
  EXPECT_EQ(FpsButton()->style.fontSize, 24);
  Screen::SetSize(1200, 1000);  // a rotation or resize leaves the window as it is
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{80, 220, 741, 300}));

  ClickFps();
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{80, 220, 100, 60}));
  // Shrinking and expanding again is what picks up the new screen size.
  ClickFps();
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{80, 220, 1140, 500}));
}

// The frame rate button sits at index 0 of the bar, so a tab's index here is one more than its
// DebugType value: Memory, the second tab, is entry 2.
TEST_F(DebuggerTest, TheTabBarShowsTheFrameRateAndNineTabsWithTheSelectedOneBright) {
  MakeExpanded(DebugType::Memory);
  std::vector<std::string> bar;
  for (const GuiControl* b : TabBar()) {
    bar.push_back(b->text);
    EXPECT_EQ(b->style.fontSize, 24) << b->text;
    EXPECT_EQ(b->style.alignment, gui::TextAnchor::MiddleCenter) << b->text;
    EXPECT_EQ(b->Option(Kind::Height), 30.0f) << b->text;
    EXPECT_FALSE(b->Option(Kind::Width)) << b->text;
  }
  EXPECT_EQ(bar, (std::vector<std::string>{"FPS:0", "日志", "内存", "场景", "DrawCall", "System", "Screen", "Quality",
                                           "Time", "Environment"}));
  EXPECT_EQ(TabColors(), (std::vector<Color>{kWhite, kGrey, kWhite, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey}));
  // The content colour must be white again when the bar closes, or the last tab's grey would tint
  // the panel drawn below it.
  EXPECT_EQ(gui.All(GuiKind::EndHorizontal).at(0)->contentColor, kWhite);

  // Each button's shade follows the selection at that moment: in the pass of a click on "日志",
  // the buttons before it still see "内存" selected, those after it see "日志".
  gui.Click("日志");
  Pass();
  // "日志" is coloured grey before its click is taken, and "内存" is grey because the selection has
  // moved by the time it is drawn. For this one pass no tab is bright.
  EXPECT_EQ(TabColors(), (std::vector<Color>{kWhite, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey}));
  Pass();
  EXPECT_EQ(TabColors(), (std::vector<Color>{kWhite, kWhite, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey}));
}

TEST_F(DebuggerTest, TheTimeTabDrawsNothingBelowTheBar) {
  MakeExpanded();
  Tab(DebugType::Time);
  EXPECT_TRUE(Panel().empty());
  // The last control recorded is the one that closes the tab bar, so not even an empty group
  // follows it.
  EXPECT_EQ(gui.controls().back().kind, GuiKind::EndHorizontal);
}

// The colour set by the logged error belongs to the debugger and not to one form of its window, so
// it must show on the frame rate button before and after expanding. It must not leak into the tab
// drawn next to that button.
TEST_F(DebuggerTest, TheWarningColourCarriesIntoBothWindowsFrameRateButtons) {
  Make();
  Debug::LogError("boom");
  Pass();
  EXPECT_EQ(FpsButton()->contentColor, kRed);
  ClickFps();
  Pass();
  EXPECT_EQ(FpsButton()->contentColor, kRed);
  EXPECT_EQ(gui.All(GuiKind::Button).at(1)->contentColor, kWhite);  // the selected tab
}

// AllowDebugging gates drawing and frame counting, while the log subscription made at the start
// stays in place. Sixteen frames of 0.125 s cover two seconds, so had they been counted the button
// would read about 8 when the window returns.
TEST_F(DebuggerTest, WithoutAllowDebuggingNoWindowIsDrawnAndNoFrameIsCountedButTheLogIsKept) {
  Time::VirtualFrameStep(0.125);
  Debugger* d = Make();
  d->AllowDebugging = false;
  Debug::LogWarning("kept");
  engine.RunFrames(16);
  EXPECT_TRUE(gui.All(GuiKind::Window).empty());
  d->AllowDebugging = true;
  Pass();
  EXPECT_EQ(FpsButton()->text, "FPS:0");  // the 16 frames went uncounted
  EXPECT_EQ(FpsButton()->contentColor, kYellow);
  ClickFps();
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Toggle, "Warning [1]"));
}

TEST_F(DebuggerTest, ADebuggerMadeWhileSwitchedOffNeitherCapturesNorDraws) {
  const size_t baseline = Debug::SubscriberCount();
  // CreateInstance is called directly because the flag has to be cleared before the first frame,
  // when the debugger starts and would subscribe to the log.
  Debugger* d = Debugger::CreateInstance();
  d->AllowDebugging = false;  // before its start
  Pass();
  EXPECT_EQ(Debug::SubscriberCount(), baseline);
  // Switching on later brings the window back but does not make up for the skipped subscription,
  // so the error below leaves the button white.
  d->AllowDebugging = true;
  Pass();
  EXPECT_EQ(FpsButton()->text, "FPS:0");
  Debug::LogError("not seen");
  Pass();
  EXPECT_EQ(FpsButton()->contentColor, kWhite);
}

TEST_F(DebuggerTest, ForceDestoryLeavesInstanceOnTheDeadDebuggerAndCreateInstanceStartsAfresh) {
  // Subscriber counts are compared with a baseline taken first, so subscribers that have nothing
  // to do with the debugger do not matter.
  const size_t baseline = Debug::SubscriberCount();
  Debugger* first = MakeExpanded();
  EXPECT_EQ(Debug::SubscriberCount(), baseline + 1);
  Debug::LogWarning("one");
  // The warning and the drag leave traces on the first debugger. The checks on the second one, at
  // its default place with zero counts, would fail if any of that state were shared.
  gui.Drag(0, {10, 5}, {110, 5});
  Pass();
  first->ForceDestory();
  EXPECT_TRUE(Debugger::Instance().WasSet());  // still names it
  EXPECT_FALSE(Debugger::Instance());          // and reads as none
  EXPECT_EQ(Debug::SubscriberCount(), baseline);
  Pass();
  EXPECT_TRUE(gui.All(GuiKind::Window).empty());

  Debugger* second = Make();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Debugger::Instance().get(), second);
  EXPECT_EQ(WindowControl().rect, (Rect{30, 200, 100, 60}));
  EXPECT_EQ(FpsButton()->text, "FPS:0");
  EXPECT_EQ(FpsButton()->contentColor, kWhite);
  ClickFps();
  Pass();
  EXPECT_EQ(gui.Texts(GuiKind::Toggle),
            (std::vector<std::string>{"Info [0]", "Warning [0]", "Error [0]", "Fatal [0]"}));
}

TEST_F(DebuggerTest, ASecondCreateInstanceDestroysTheFirstAtOnce) {
  const size_t baseline = Debug::SubscriberCount();
  // Ref is used instead of a raw pointer because it reads as false once its object is destroyed,
  // which lets the test ask about the first debugger safely after the second call.
  Ref<Debugger> first = Make();
  Debug::LogError("before the restart");
  Ref<Debugger> second = Debugger::CreateInstance();
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(Debug::SubscriberCount(), baseline);  // the new one subscribes when it starts
  Pass();
  EXPECT_EQ(Debug::SubscriberCount(), baseline + 1);
  EXPECT_EQ(FpsButton()->contentColor, kWhite);
  EXPECT_EQ(gui.All(GuiKind::Window).size(), 1u);
}

// Unsubscribing must not depend on AllowDebugging: the flag may have changed since the start, and
// a handler left behind would be called on a destroyed debugger by the next log line.
TEST_F(DebuggerTest, SwitchingOffAfterTheStartStillUnsubscribesOnDestruction) {
  const size_t baseline = Debug::SubscriberCount();
  Debugger* d = Make();
  d->AllowDebugging = false;
  d->ForceDestory();
  EXPECT_EQ(Debug::SubscriberCount(), baseline);
  Debug::LogWarning("after the debugger is gone");  // reaches no freed handler
}

TEST_F(DebuggerTest, QuitDestroysTheInstanceAndClearsIt) {
  Make();
  ASSERT_TRUE(Debugger::Instance());
  engine.Quit();
  // Unlike ForceDestory, which leaves a dead reference behind, quitting resets Instance so that it
  // no longer counts as set.
  EXPECT_FALSE(Debugger::Instance().WasSet());
}

TEST_F(DebuggerTest, TheDebuggerSurvivesSceneChanges) {
  WriteResource("Other.scene", R"({"objects": [{"name": "Thing"}]})");
  Debugger* d = Make();
  SceneManager::LoadScene("Other");
  Pass();
  EXPECT_TRUE(IsLive(d));
  EXPECT_EQ(gui.All(GuiKind::Window).size(), 1u);
}

TEST_F(DebuggerTest, ALaunchSettingOpensNewDebuggersOnATab) {
  Screen::SetSize(1000, 800);
  // The settings apply to debuggers made after this call, so it comes before Make. The window
  // opens already expanded, at 1000 - 60 = 940 by 800 / 2 = 400, and showInfoLog appears as the
  // state of the info toggle.
  Debugger::Launch({.expanded = true, .tab = DebugType::Console, .showInfoLog = true});
  Make();
  Debug::Log("an info line");
  Pass();
  EXPECT_EQ(WindowControl().rect, (Rect{30, 200, 940, 400}));
  const GuiControl* info = gui.Find(GuiKind::Toggle, "Info [1]");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->value);
  EXPECT_TRUE(gui.Has(GuiKind::Label, "an info line"));
}

// These lookups go by string, so renaming a type, field or method in the registry breaks them, and
// so does reordering the tabs: the enum values are also the order of the tab bar, from 0 for
// Console to 8 for Environment.
TEST_F(DebuggerTest, TheRegistryKnowsTheDebuggerAndItsTabs) {
  const TypeInfo* type = Registry::Main().Find("Hotshell.Debugger.Debugger");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->FindField("AllowDebugging"), nullptr);
  EXPECT_NE(type->FindMethod("ForceDestory"), nullptr);
  EXPECT_NE(type->FindMethod("CreateInstance"), nullptr);
  const EnumInfo* tabs = Registry::Main().FindEnum("Hotshell.Debugger.DebugType");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->NameOf(0), "Console");
  EXPECT_EQ(tabs->NameOf(2), "Scene");
  EXPECT_EQ(tabs->NameOf(8), "Environment");
  EXPECT_EQ(Debugger::RunTimeAssemblies.size(), 5u);
  EXPECT_TRUE(Debugger::RunTimeAssemblies.contains(type->module));
}

}  // namespace
}  // namespace hotshell::testing
