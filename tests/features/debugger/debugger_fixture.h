#pragma once
// A fresh engine with the shipped Debugger template and the default skin; DebuggerTest adds the
// recording GUI.
#include <fstream>
#include <sstream>
#include <string>

#include "features/debugger/debugger.h"
#include "support/engine_fixture.h"
#include "support/recording_gui.h"

namespace hotshell::testing {

inline constexpr Color kWhite{1, 1, 1, 1};
inline constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};
inline constexpr Color kYellow{1, 0.92156863f, 0.015686275f, 1};
inline constexpr Color kRed{1, 0, 0, 1};

class DebuggerEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gui::skin() = gui::Skin::Default();  // the console changes the shared skin for good
    Debugger::Launch({});
    std::ifstream in(std::string(HOTSHELL_SOURCE_RESOURCES) + "/Prefab/Debugger.prefab");
    std::stringstream text;
    text << in.rdbuf();
    WriteResource("Prefab/Debugger.prefab", text.str());
  }
  void TearDown() override {
    Debugger::Launch({});
    EngineTest::TearDown();
  }
};

class DebuggerTest : public DebuggerEngineTest {
 protected:
  // A debugger that has started and drawn its first pass.
  Debugger* Make() {
    Debugger* d = Debugger::CreateInstance();
    engine.RunFrames(1);
    return d;
  }
  // Clicks the frame-rate button, the first button of either window.
  void ClickFps() {
    gui.ClickNth(GuiKind::Button, 0);
    engine.RunFrames(1);
  }
  // Expanded on a tab.
  Debugger* MakeExpanded(DebugType tab = DebugType::Console) {
    Debugger* d = Make();
    ClickFps();
    Tab(tab);
    return d;
  }
  // Selects a tab; the last pass is the one after the click.
  void Tab(DebugType tab) {
    gui.Click(DebugTypeLabel(tab));
    engine.RunFrames(2);
  }
  void Pass() { engine.RunFrames(1); }

  const GuiControl& WindowControl() const {
    const auto windows = gui.All(GuiKind::Window);
    EXPECT_EQ(windows.size(), 1u);
    return *windows.at(0);
  }
  const GuiControl* FpsButton() const { return gui.All(GuiKind::Button).at(0); }
  // The frame-rate and tab buttons of the expanded window.
  std::vector<const GuiControl*> TabBar() const {
    std::vector<const GuiControl*> out;
    for (const GuiControl& c : gui.controls()) {
      if (c.kind == GuiKind::EndHorizontal) break;
      if (c.kind == GuiKind::Button) out.push_back(&c);
    }
    return out;
  }
  std::vector<Color> TabColors() const {
    std::vector<Color> out;
    for (const GuiControl* b : TabBar()) out.push_back(b->contentColor);
    return out;
  }
  // The controls after the tab bar: the selected panel.
  std::vector<const GuiControl*> Panel() const {
    std::vector<const GuiControl*> out;
    bool after = false;
    for (const GuiControl& c : gui.controls()) {
      if (after) out.push_back(&c);
      if (c.kind == GuiKind::EndHorizontal && c.window == 0) after = true;
    }
    return out;
  }
  std::vector<std::string> PanelTexts(GuiKind kind) const {
    std::vector<std::string> out;
    for (const GuiControl* c : Panel())
      if (c->kind == kind) out.push_back(c->text);
    return out;
  }

  RecordingGui gui;
};

}  // namespace hotshell::testing
