// The debugger through the Dear ImGui backend: the window holds its buttons whole and its tab bar
// across its width; with a long log only the rows in view are drawn, and a click on a row in view
// still selects the entry it shows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/game_object.h"
#include "engine/log.h"
#include "features/debugger/debugger_fixture.h"
#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::testing {
namespace {

class ConsoleImGuiTest : public DebuggerEngineTest {
 protected:
  void SetUp() override {
    DebuggerEngineTest::SetUp();
    gui::ImGuiBackendConfig config;
    config.resourcesPath = HOTSHELL_SOURCE_RESOURCES;
    imgui = std::make_unique<gui::ImGuiBackend>(config);
    gui::InstallFrameHooks(*imgui);
    engine.hooks().render = [this] { imgui->FinishFrame(); };
  }
  void TearDown() override {
    engine.hooks().render = nullptr;
    if (imgui) gui::UninstallFrameHooks(*imgui);
    imgui.reset();
    DebuggerEngineTest::TearDown();
  }
  void Click(Vector2 at) {
    imgui->MouseMove(at);
    engine.RunFrames(1);
    imgui->MouseButton(0, true);
    engine.RunFrames(1);
    imgui->MouseButton(0, false);
    engine.RunFrames(1);
  }
  static Vector2 Centre(Rect r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

  std::unique_ptr<gui::ImGuiBackend> imgui;
};

TEST_F(ConsoleImGuiTest, TheWindowHoldsItsButtonsWholeAndItsTabBarAcrossItsWidth) {
  // Shrunk: the window is 100 × 60 at (30, 200); the 80 × 30 button sits below the 20-unit top
  // strip and ends above the window's border, so its own outline shows.
  Debugger::CreateInstance();
  engine.RunFrames(3);
  const Rect shrunk = imgui->ItemRect("FPS:0");
  ASSERT_EQ(shrunk.width, 80);
  EXPECT_GE(shrunk.y, 220);
  EXPECT_LE(shrunk.yMax(), 258);

  // Expanded on a 1080-wide screen: 1020 wide at x 30, the bar runs from the left padding to the
  // right one, the frame-rate button first and "Environment" last.
  Debugger::Launch({.expanded = true, .tab = DebugType::Time, .showInfoLog = false});
  Debugger::CreateInstance();
  engine.RunFrames(3);
  const Rect first = imgui->ItemRect("FPS:0");
  const Rect last = imgui->ItemRect("Environment");
  EXPECT_NEAR(first.x, 38, 1);
  EXPECT_NEAR(last.xMax(), 1042, 1);
  EXPECT_EQ(first.y, last.y);
  EXPECT_LE(last.yMax(), 200 + 960);
}

TEST_F(ConsoleImGuiTest, AClickOnARowScrolledIntoViewSelectsTheEntryItShows) {
  Debugger::Launch({.expanded = true, .tab = DebugType::Console, .showInfoLog = false});
  Debugger::CreateInstance();
  engine.RunFrames(1);
  // Hidden info lines between the listed warnings: row numbers and entry indices differ.
  for (int i = 0; i < 10000; ++i) {
    if (i % 2 == 0) Debug::Log("info " + std::to_string(i));
    else Debug::LogWarning("warn " + std::to_string(i));
  }
  engine.RunFrames(3);  // rows measured, fonts settled
  const Rect firstRow = imgui->ItemRect("");
  ASSERT_GT(firstRow.height, 0);
  imgui->MouseMove(Centre(firstRow));
  engine.RunFrames(1);
  imgui->MouseWheel(0, -40);
  engine.RunFrames(2);
  // The first row drawn may sit partly above the view; the one after it is in view. Rows are as
  // high as the 32-pixel labels, 4 apart.
  const Rect visible = imgui->ItemRect("");
  ASSERT_GT(visible.height, 0);
  ASSERT_NE(visible.y, firstRow.y);
  Click(Centre({visible.x, visible.y + 36, visible.width, visible.height}));

  gui::UninstallFrameHooks(*imgui);
  engine.hooks().render = nullptr;
  RecordingGui gui;
  engine.RunFrames(1);
  std::optional<std::string> selected;
  int rowsBefore = 0;
  bool inList = false;
  int views = 0;
  for (const GuiControl& c : gui.controls()) {
    if (c.kind == GuiKind::BeginScrollView) inList = views++ == 0;
    if (c.kind == GuiKind::EndScrollView) inList = false;
    if (!inList || c.kind != GuiKind::Toggle) continue;
    if (c.value) break;
    ++rowsBefore;
  }
  const std::vector<std::string> shown = [&] {
    std::vector<std::string> out;
    int v = 0;
    bool inView = false;
    for (const GuiControl& c : gui.controls()) {
      if (c.kind == GuiKind::BeginScrollView) inView = ++v == 2;
      if (c.kind == GuiKind::EndScrollView) inView = false;
      if (inView && c.kind == GuiKind::Label) out.push_back(c.text);
    }
    return out;
  }();
  ASSERT_EQ(shown.size(), 1u);
  // The selected row is the rowsBefore-th warning: entry 2 * rowsBefore + 1.
  EXPECT_GT(rowsBefore, 10);
  EXPECT_LT(rowsBefore, 5000);
  EXPECT_EQ(shown[0], "warn " + std::to_string(2 * rowsBefore + 1) + "\r\n\r\n");
}

// debugger.keepExpanded through the same backend: a rebuild, and the launch's selection, bring
// the selected row into the tree's view, however far down the tree it is.
class KeptTreeImGuiTest : public ConsoleImGuiTest {
 protected:
  void Configure(EngineConfig& config) override { config.debugger = DebuggerOptions{.keepExpanded = true}; }
  void SetUp() override {
    ConsoleImGuiTest::SetUp();
    for (int i = 0; i < 600; ++i) GameObject::Create("Row " + std::to_string(i));
    Debugger::Launch({.expanded = true, .tab = DebugType::Scene, .showInfoLog = false});
  }
  void TearDown() override {
    Debugger::LaunchSelection({});
    ConsoleImGuiTest::TearDown();
  }
  // Whether the row's toggle lies within the hierarchy's view (below its search row, inside the
  // window, which ends 960 below its top at 200).
  bool InView(const std::string& name) const {
    const Rect row = imgui->ItemRect(name);
    const Rect search = imgui->ItemRect("Search");
    return row.height > 0 && row.y >= search.yMax() && row.yMax() <= 200 + 960;
  }
};

TEST_F(KeptTreeImGuiTest, ARebuildScrollsTheTreeToTheSelectedRow) {
  Debugger* debugger = Debugger::CreateInstance();
  engine.RunFrames(3);
  DebuggerScene& scene = *debugger->debuggerScene();
  const auto row = [&](const std::string& name) {
    for (const DebuggerNode& node : scene.Nodes())
      if (node->Name == name) return node;
    return DebuggerNode();
  };
  ASSERT_TRUE(InView("Row 0"));
  scene.CurrentGameObject(row("Row 500"));
  engine.RunFrames(2);
  EXPECT_FALSE(InView("Row 500"));  // selecting by itself leaves the view where it is
  scene.Refresh();
  engine.RunFrames(3);
  EXPECT_TRUE(InView("Row 500"));
  EXPECT_FALSE(InView("Row 0"));
  ASSERT_TRUE(scene.CurrentGameObject());
  EXPECT_EQ(scene.CurrentGameObject(), row("Row 500"));  // the selection moved to the new node
}

TEST_F(KeptTreeImGuiTest, TheLaunchSelectionScrollsToItsRow) {
  Debugger::LaunchSelection("Row 450");
  Debugger::CreateInstance();
  engine.RunFrames(4);
  EXPECT_TRUE(InView("Row 450"));
}

}  // namespace
}  // namespace hotshell::testing
