// The information panels: Memory, DrawCall, System, Screen, Quality, Environment.
#include <gtest/gtest.h>

#include "features/debugger/debugger_fixture.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/resources.h"

namespace hotshell::testing {
namespace {

// Several tests here hand static script heap callbacks to Memory, so each test ends by removing
// them again.
class PanelsTest : public DebuggerTest {
 protected:
  void TearDown() override {
    // Some of those lambdas capture locals of the test body by reference. Clearing them before the
    // base teardown keeps a later call from touching variables that are gone.
    Memory::SetScriptHeap(nullptr, nullptr);
    DebuggerTest::TearDown();
  }
};

// Each tab's label and button lists are compared whole and in drawing order, so an extra, missing
// or moved row fails as well as a wrong text.
TEST_F(PanelsTest, EachPanelShowsItsHeadingAndRowsInItsStyles) {
  MakeExpanded();
  const struct {
    DebugType tab;
    std::vector<std::string> labels;  // heading first
    int fontSize;
    std::vector<std::string> buttons;
  } cases[] = {
      {DebugType::DrawCall, {"DrawCall信息", "真机无法显示DrawCall信息"}, 32, {}},
      {DebugType::System, {"System Information"}, 24, {}},
      {DebugType::Screen, {"Screen Information", "DPI：440", "分辨率：1080 x 1920 @ 60Hz"}, 24, {"全屏"}},
      {DebugType::Quality, {"Quality Information", "图形质量：High"}, 24, {"降低一级图形质量", "提升一级图形质量"}},
      {DebugType::Environment,
       {"Environment Information", "项目名称：Kiln Demo", "项目版本：1.0.0", "hotshell版本：0.1.0", "公司名称：Hotshell Team"},
       24,
       {"退出程序"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DebugTypeName(c.tab));
    Tab(c.tab);
    EXPECT_EQ(PanelTexts(GuiKind::Label), c.labels);
    EXPECT_EQ(PanelTexts(GuiKind::Button), c.buttons);
    const std::vector<const GuiControl*> panel = Panel();
    ASSERT_GE(panel.size(), 3u);
    EXPECT_EQ(panel[0]->kind, GuiKind::BeginHorizontal);  // the heading row
    EXPECT_EQ(panel[1]->style.fontSize, c.fontSize);
    EXPECT_EQ(panel[1]->style.alignment, gui::TextAnchor::MiddleLeft);
    EXPECT_EQ(panel[3]->style.name, "Box");  // the boxed body
    for (const GuiControl* p : panel) {
      // The heading was compared with its own size above. DrawCall is skipped, which leaves the
      // size of its body text open.
      if (p->kind == GuiKind::Label && p != panel[1] && c.tab != DebugType::DrawCall) {
        EXPECT_EQ(p->style.fontSize, 24) << p->text;
      }
      if (p->kind == GuiKind::Button) {
        EXPECT_EQ(p->style.fontSize, 24) << p->text;
      }
      // A width or height option given to one of these controls fails here; the five panels leave
      // sizing to the styles and the layout.
      EXPECT_TRUE(p->options.empty()) << GuiKindName(p->kind) << " " << p->text;
    }
  }
}

// The divisor is 1,000,000, not 1,048,576, and the division drops the remainder: 1999999 bytes
// still read 1MB. The 5000000000 case would overflow a 32-bit byte count.
TEST_F(PanelsTest, MemoryShowsMegabytesOfAMillionBytesTruncated) {
  MakeExpanded(DebugType::Memory);
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {{0, "0MB"}, {999999, "0MB"}, {1000000, "1MB"}, {1048576, "1MB"}, {1999999, "1MB"},
               {5000000000, "5000MB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The used size is half the total, so the two rows can't be swapped unnoticed in the 5000MB
    // case, where the second must read 2500MB.
    Memory::SetScriptHeap([&] { return MemoryStats{.scriptHeapSize = c.bytes, .scriptHeapUsed = c.bytes / 2}; }, nullptr);
    Pass();
    const std::vector<std::string> labels = PanelTexts(GuiKind::Label);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0], "内存信息");
    EXPECT_EQ(labels[4], std::string("总Mono堆内存：") + c.text);
    EXPECT_EQ(labels[5], "已占用Mono堆内存：" + std::to_string(c.bytes / 2 / 1000000) + "MB");
  }
  const std::vector<std::string> labels = PanelTexts(GuiKind::Label);
  // rfind from position 0 can match only at the start, which makes it a prefix check. The figures
  // behind these three prefixes are left open because the test does not set them.
  EXPECT_EQ(labels[1].rfind("总内存：", 0), 0u);
  EXPECT_EQ(labels[2].rfind("已占用内存：", 0), 0u);
  EXPECT_EQ(labels[3].rfind("空闲中内存：", 0), 0u);
  for (const GuiControl* c : Panel()) {
    if (c->kind == GuiKind::Label) {
      EXPECT_EQ(c->style.fontSize, 32) << c->text;
    }
    if (c->kind == GuiKind::Button) {
      EXPECT_EQ(c->style.fontSize, 0) << c->text;  // the skin's own button style
    }
  }
}

TEST_F(PanelsTest, MemoryButtonsUnloadAssetsAndCollectTheScriptHeap) {
  MakeExpanded(DebugType::Memory);
  int collections = 0;
  Memory::SetScriptHeap([] { return MemoryStats{}; }, [&] { ++collections; });
  // Without something cached beforehand, the zero expected after the click would prove nothing.
  ASSERT_GT(Resources::CachedCount(), 0u);  // the debugger's own template, held by nothing now
  gui.Click("卸载未使用的资源");
  Pass();
  EXPECT_EQ(Resources::CachedCount(), 0u);
  // Unloading assets must not trigger a collection as a side effect; the counter moves only with
  // the second button.
  EXPECT_EQ(collections, 0);
  gui.Click("使用GC垃圾回收");
  Pass();
  EXPECT_EQ(collections, 1);
}

TEST_F(PanelsTest, FullScreenTwiceReturnsToTheStartingModeAtTheSameSize) {
  // Starting in full screen makes the first click leave it and the second return. The size differs
  // from the 1080 x 1920 expected in the first test, so a switch that fell back to that size would
  // show.
  Screen::SetResolution(720, 1280, true);
  MakeExpanded(DebugType::Screen);
  const std::vector<bool> expected = {false, true};
  for (bool full : expected) {
    gui.Click("全屏");
    Pass();
    EXPECT_EQ(Screen::fullScreen(), full);
    EXPECT_EQ(Screen::width(), 720);
    EXPECT_EQ(Screen::height(), 1280);
  }
  EXPECT_TRUE(gui.Has(GuiKind::Label, "分辨率：720 x 1280 @ 60Hz"));
}

TEST_F(PanelsTest, QualityMarksTheLowestAndHighestLevelsAndStepsThroughThem) {
  MakeExpanded(DebugType::Quality);
  const struct {
    int level;
    const char* label;
  } cases[] = {{0, "图形质量：Very Low [最低]"}, {1, "图形质量：Low"}, {3, "图形质量：High"}, {5, "图形质量：Ultra [最高]"}};
  for (const auto& c : cases) {
    QualitySettings::SetQualityLevel(c.level);
    Pass();
    EXPECT_TRUE(gui.Has(GuiKind::Label, c.label)) << c.label;
  }
  // The loop leaves level 5 selected, so one step down gives 4 and the two steps up end at 5
  // again.
  gui.Click("降低一级图形质量");
  Pass();
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 4);
  gui.Click("提升一级图形质量");
  Pass();
  gui.Click("提升一级图形质量");  // above the last level: the platform keeps the last
  Pass();
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 5);
}

class OneQualityLevel : public PanelsTest {
 protected:
  void Configure(EngineConfig&) override {
    WriteResource("app.json", R"({"productName": "P", "version": "2", "companyName": "C",
                                  "cdn": "http://127.0.0.1:1/", "qualityLevels": ["Only"]})");
  }
};

// Index 0 is both the first and the last level here, and the lowest mark wins over the highest.
TEST_F(OneQualityLevel, TheOnlyLevelIsMarkedLowest) {
  MakeExpanded(DebugType::Quality);
  EXPECT_TRUE(gui.Has(GuiKind::Label, "图形质量：Only [最低]"));
}

TEST_F(PanelsTest, DrawCallAndSystemShareTheirScrollPosition) {
  MakeExpanded(DebugType::DrawCall);
  // The position is set on one tab and read on the other, then the same is done in reverse, so a
  // one-way copy between two separate positions would fail.
  gui.Scroll(0, {0, 75});
  Pass();
  Tab(DebugType::System);
  const auto views = gui.All(GuiKind::BeginScrollView);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->scroll, (Vector2{0, 75}));
  EXPECT_EQ(views[0]->style.name, "Box");
  gui.Scroll(0, {0, 10});
  Pass();
  Tab(DebugType::DrawCall);
  EXPECT_EQ(gui.All(GuiKind::BeginScrollView).at(0)->scroll, (Vector2{0, 10}));
}

TEST_F(PanelsTest, QuitAsksTheAppToQuit) {
  MakeExpanded(DebugType::Environment);
  // The quit flag is static, so it must be clear before the click for the later check to mean
  // anything, and the test clears it again at its end.
  EXPECT_FALSE(Application::isQuitting());
  gui.Click("退出程序");
  Pass();
  EXPECT_TRUE(Application::isQuitting());
  Application::ClearQuit();
}

}  // namespace
}  // namespace hotshell::testing
