// Frames drawn offscreen through the display: the GUI and the scene layer, checked by regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>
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

// Draws frames into an offscreen target and checks them by counting lit pixels or sampling one.
// Tests on this fixture go through the engine: Open sets up the display, a console or probe
// supplies the content, RunFrames produces it, DrawLastFrame renders it and Lit counts.
// OffscreenRects skips the display and draws straight on the canvas of its own backend, attached
// to a 40 × 40 target, then compares one pixel with the colour worked out for it.
class Offscreen : public testing::EngineTest {
 protected:
  // The display options carry no size, so the screen size is set before the display is made.
  void Open(int width, int height) {
    Screen::SetSize(width, height);
    display = std::make_unique<app::Display>(app::DisplayOptions{.headless = true, .offscreen = true});
    display->Open();
  }
  // The display goes first, while the engine it was opened over is still up.
  void TearDown() override {
    display.reset();
    EngineTest::TearDown();
  }
  // Pixels of a region that are not the clear colour.
  int Lit(int x0, int y0, int x1, int y1) const {
    const app::OffscreenTarget& t = *display->offscreen();
    int n = 0;
    // The far edges are excluded, so regions that share a border count no pixel twice, and an
    // empty region gives 0.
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
  // The long lines press against the right edge and the number of entries against the bottom one.
  for (int i = 0; i < 60; ++i) console->Log(std::string(300, 'W'), "", LogType::Log);  // fills every line
  engine.RunFrames(3);
  display->DrawLastFrame();
  // The 800 × 370 canvas rectangle at (10, 10) covers (20, 20) to (1620, 760) on this screen.
  EXPECT_GT(Lit(20, 20, 1620, 760), 20000);
  // These four strips together cover the whole screen outside the rectangle; they overlap at the
  // corners, which does no harm when each must be 0.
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
  // The window spans x 50 to 250 and y 40 to 190, so the strips end at 39 and 49 and begin again
  // at 191 and 251.
  EXPECT_EQ(Lit(0, 191, 400, 300), 0);
  EXPECT_EQ(Lit(0, 0, 49, 300), 0);
  EXPECT_EQ(Lit(251, 0, 400, 300), 0);
  // The region is inset 10 pixels at the sides and 5 at top and bottom; equality with 180 × 140 =
  // 25200 means not one pixel kept the clear colour.
  EXPECT_EQ(Lit(60, 45, 240, 185), 180 * 140);  // the window's background fills it
}

TEST_F(Offscreen, TextAtAFractionalSizeKeepsItsGlyphsWhole) {
  // A reference canvas scaled to a landscape screen gives sizes such as 30 × 0.5625 = 16.875.
  Open(600, 120);
  auto* probe = GuiProbe::Create();
  probe->draw = [&] {
    // The same text at two sizes, 60 pixels apart, so the 40-pixel bands read below cannot touch
    // each other.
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
    // One character per column, so a failure prints both lines as rows of # and . that show where
    // they differ.
    fractional += Lit(x, 0, x + 1, 40) > 0 ? '#' : '.';
    whole += Lit(x, 60, x + 1, 100) > 0 ? '#' : '.';
  }
  EXPECT_EQ(fractional, whole);
  // Two blank lines would also be equal; this makes sure there was ink to compare.
  EXPECT_GT(std::count(whole.begin(), whole.end(), '#'), 60);
}

// The scene layer's rectangles go to the renderer as fills and copies rather than triangles;
// they must still blend where they are translucent, take their tint, cover the pixels whose
// centres they hold, and keep their order with the triangles around them.
struct RectCase {
  const char* name;
  std::function<void(gui::Canvas&, const gui::ImageSource& opaque, const gui::ImageSource& translucent)> draw;
  // The pixel sampled after the drawing; the alpha of the expected colour is not compared.
  int x, y;
  Rgba expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class OffscreenRects : public testing::EngineTest, public ::testing::WithParamInterface<RectCase> {};

// Runs top left, top right, bottom right, bottom left, the same order as kWholeUv; the two must
// agree or the image would be drawn turned or mirrored.
std::array<Vector2, 4> Corners(Rect r) {
  return {Vector2{r.x, r.y}, Vector2{r.xMax(), r.y}, Vector2{r.xMax(), r.yMax()}, Vector2{r.x, r.yMax()}};
}
const std::array<Vector2, 4> kWholeUv = {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}};

TEST_P(OffscreenRects, DrawAsTheirTrianglesWould) {
  const RectCase& c = GetParam();
  std::vector<uint8_t> green(4 * 4 * 4), faint(4 * 4 * 4);
  // Four bytes to a pixel, red, green, blue, alpha; bytes not set here stay 0. An alpha of 128 is
  // about half.
  for (size_t i = 0; i < green.size(); i += 4) {
    green[i + 1] = 255, green[i + 3] = 255;
    faint[i] = 255, faint[i + 3] = 128;
  }
  // The sources point into the two vectors, which therefore have to live until the frame is
  // presented.
  const gui::ImageSource opaque{71, 4, 4, green.data()}, translucent{72, 4, 4, faint.data()};
  Screen::SetSize(40, 40);
  gui::ImGuiBackend backend;
  gui::ScopedBackend scoped(backend);
  app::OffscreenTarget target(40, 40);
  backend.AttachRenderer(target.renderer(), target.surface());
  backend.BeginPass(gui::CurrentPass());
  backend.EndPass();
  // Opaque blue under each case, so a blend shows up as a mix with blue and an uncovered pixel as
  // pure blue.
  backend.canvas().FillRect({0, 0, 40, 40}, {0, 0, 1, 1});
  c.draw(backend.canvas(), opaque, translucent);
  backend.FinishFrame();
  backend.Present({0, 0, 0, 1});
  const Rgba got = target.At(c.x, c.y);
  // Blending may round either way, so each channel may be off by 2; the subtraction is done in int
  // and cannot wrap.
  const auto near = [](uint8_t a, uint8_t b) { return std::abs(a - b) <= 2; };
  EXPECT_TRUE(near(got.r, c.expected.r) && near(got.g, c.expected.g) && near(got.b, c.expected.b))
      << c.name << ": got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
  // Locals are destroyed in reverse order, target before backend, so the backend lets go of the
  // renderer while it still exists.
  backend.DetachRenderer();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffscreenRects,
    ::testing::Values(
        RectCase{"a translucent fill blends", [](gui::Canvas& cv, auto&, auto&) { cv.FillRect({10, 10, 10, 10}, {1, 0, 0, 0.5f}); },
                 15, 15, {128, 0, 128, 255}},
        RectCase{"a fill covers the pixels whose centres it holds",
                 [](gui::Canvas& cv, auto&, auto&) { cv.FillRect({10.6f, 10.6f, 5, 5}, {1, 0, 0, 1}); }, 10, 10, {0, 0, 255, 255}},
        RectCase{"... up to its last such pixel",
                 [](gui::Canvas& cv, auto&, auto&) { cv.FillRect({10.6f, 10.6f, 5, 5}, {1, 0, 0, 1}); }, 15, 15, {255, 0, 0, 255}},
        RectCase{"an opaque image is copied", [](gui::Canvas& cv, auto& o, auto&) { cv.Image(o, Corners({8, 8, 16, 16}), kWholeUv, Color::White()); },
                 12, 12, {0, 255, 0, 255}},
        RectCase{"an opaque image under a translucent tint blends",
                 [](gui::Canvas& cv, auto& o, auto&) { cv.Image(o, Corners({8, 8, 16, 16}), kWholeUv, {1, 1, 1, 0.5f}); }, 12, 12,
                 {0, 128, 128, 255}},
        RectCase{"an image takes its tint's colour",
                 [](gui::Canvas& cv, auto& o, auto&) { cv.Image(o, Corners({8, 8, 16, 16}), kWholeUv, {1, 0.5f, 1, 1}); }, 12, 12,
                 {0, 128, 0, 255}},
        RectCase{"a translucent image blends",
                 [](gui::Canvas& cv, auto&, auto& t) { cv.Image(t, Corners({8, 8, 16, 16}), kWholeUv, Color::White()); }, 12, 12,
                 {128, 0, 127, 255}},
        RectCase{"a rectangle after a triangle lies over it",
                 [](gui::Canvas& cv, auto&, auto&) {
                   // The triangle covers the half of the target where x + y is below 40, so pixel
                   // (8, 8) lies in both shapes and its colour tells which was drawn last.
                   const gui::Vertex tri[3] = {{{0, 0}, {}, {0, 1, 0, 1}}, {{40, 0}, {}, {0, 1, 0, 1}}, {{0, 40}, {}, {0, 1, 0, 1}}};
                   cv.Triangles(nullptr, tri);
                   cv.FillRect({5, 5, 10, 10}, {1, 0, 0, 1});
                 },
                 8, 8, {255, 0, 0, 255}},
        RectCase{"a triangle after a rectangle lies over it",
                 [](gui::Canvas& cv, auto&, auto&) {
                   // The same two shapes in the other order, so the expected colour at (8, 8)
                   // turns from red to green.
                   cv.FillRect({5, 5, 10, 10}, {1, 0, 0, 1});
                   const gui::Vertex tri[3] = {{{0, 0}, {}, {0, 1, 0, 1}}, {{40, 0}, {}, {0, 1, 0, 1}}, {{0, 40}, {}, {0, 1, 0, 1}}};
                   cv.Triangles(nullptr, tri);
                 },
                 8, 8, {0, 255, 0, 255}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace hotshell
