// Frames drawn offscreen through the display: the GUI and the scene layer, checked by regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/display.h"
#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "features/overlays/console_to_screen.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "support/engine_fixture.h"
#include "support/gui_probe.h"

namespace hotshell {
namespace {

using app::Rgba;
using testing::GuiProbe;

class Offscreen : public testing::EngineTest {
 protected:
  void Open(int width, int height) {
    Screen::SetSize(width, height);
    display = std::make_unique<app::Display>(app::DisplayOptions{.headless = true, .offscreen = true});
    display->Open();
  }
  void TearDown() override {
    display.reset();
    EngineTest::TearDown();
  }
  // Pixels of a region that are not the clear colour.
  int Lit(int x0, int y0, int x1, int y1) const {
    const app::OffscreenTarget& t = *display->offscreen();
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (t.At(x, y) != Rgba{0, 0, 0, 255}) ++n;
    return n;
  }
  std::unique_ptr<app::Display> display;
};

TEST_F(Offscreen, ConsoleTextStaysInsideItsStretchedRectangle) {
  Open(2400, 1600);
  auto* console = GameObject::Create("Console")->AddComponent<ConsoleToScreen>();
  for (int i = 0; i < 60; ++i) console->Log(std::string(300, 'W'), "", LogType::Log);  // fills every line
  engine.RunFrames(3);
  display->DrawLastFrame();
  // The 800 × 370 canvas rectangle at (10, 10) covers (20, 20) to (1620, 760) on this screen.
  EXPECT_GT(Lit(20, 20, 1620, 760), 20000);
  EXPECT_EQ(Lit(0, 0, 2400, 20), 0);
  EXPECT_EQ(Lit(0, 0, 20, 1600), 0);
  EXPECT_EQ(Lit(1620, 0, 2400, 1600), 0);
  EXPECT_EQ(Lit(0, 760, 2400, 1600), 0);
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
}

TEST_F(Offscreen, WindowsDrawTheirFrameAndControls) {
  Open(400, 300);
  auto* probe = GuiProbe::Create();
  probe->draw = [] {
    gui::Window(0, {50, 40, 200, 150}, [](int) {
      gui::BeginVertical(gui::skin().box, {gui::Width(150)});
      gui::Label("日志 FPS:60");
      gui::EndVertical();
    }, "DEBUGGER");
  };
  engine.RunFrames(3);
  display->DrawLastFrame();
  // Outside the window (allowing the one-pixel fringe of its anti-aliased border) nothing is lit.
  EXPECT_EQ(Lit(0, 0, 400, 39), 0);
  EXPECT_EQ(Lit(0, 191, 400, 300), 0);
  EXPECT_EQ(Lit(0, 0, 49, 300), 0);
  EXPECT_EQ(Lit(251, 0, 400, 300), 0);
  EXPECT_EQ(Lit(60, 45, 240, 185), 180 * 140);  // the window's background fills it
}

TEST_F(Offscreen, TextAtAFractionalSizeKeepsItsGlyphsWhole) {
  // A reference canvas scaled to a landscape screen gives sizes such as 30 × 0.5625 = 16.875.
  Open(600, 120);
  auto* probe = GuiProbe::Create();
  probe->draw = [&] {
    for (const auto& [size, y] : {std::pair{16.875f, 0.0f}, std::pair{17.0f, 60.0f}}) {
      gui::TextLayout layout;
      layout.pixelSize = size;
      display->gui().canvas().Text({0, y, 600, 40}, "1111 Meta 50% 加载", layout, Color::White());
    }
  };
  engine.RunFrames(3);
  display->DrawLastFrame();
  // The same columns carry ink in both lines: no glyph lost a column, none moved.
  std::string fractional, whole;
  for (int x = 0; x < 600; ++x) {
    fractional += Lit(x, 0, x + 1, 40) > 0 ? '#' : '.';
    whole += Lit(x, 60, x + 1, 100) > 0 ? '#' : '.';
  }
  EXPECT_EQ(fractional, whole);
  EXPECT_GT(std::count(whole.begin(), whole.end(), '#'), 60);
}

}  // namespace
}  // namespace hotshell
