// The Dear ImGui backend driven by synthetic input through the frame loop.
#include "runtimes/gui/imgui/imgui_backend.h"

#include <SDL.h>
#include <imgui.h>

#include <memory>

#include "runtimes/gui.h"
#include "support/engine_fixture.h"
#include "support/gui_probe.h"

namespace hotshell {
namespace {

using testing::GuiProbe;

// Feeds synthetic pointer, wheel, key and text input to the backend and checks what the GUI calls
// return, where items land and when the font atlas is rebuilt. Each test gives the probe a draw
// lambda that captures the test's locals by reference, so a value returned in one frame is the
// argument of the next. Input takes effect as frames run, so steps alternate between an input call
// and RunFrames. A test lays out a frame before it asks ItemRect where to aim. The fixture
// attaches no renderer; the tests that need pixels attach their own and detach it before
// destroying it.
class ImGuiBackendTest : public testing::EngineTest {
 protected:
  // The render hook only finishes the frame and presents nothing, which is enough for layout and
  // input without a window.
  void SetUp() override {
    EngineTest::SetUp();
    gui::ImGuiBackendConfig config;
    config.resourcesPath = HOTSHELL_SOURCE_RESOURCES;
    imgui = std::make_unique<gui::ImGuiBackend>(config);
    gui::InstallFrameHooks(*imgui);
    engine.hooks().render = [this] { imgui->FinishFrame(); };
    probe = GuiProbe::Create();
  }
  // The render hook dereferences imgui, so it is cleared before the backend goes; the engine is
  // torn down last.
  void TearDown() override {
    engine.hooks().render = nullptr;
    imgui.reset();
    EngineTest::TearDown();
  }
  // Runs a frame for each move, so every position is seen on its own and a drag advances by the
  // difference between two calls.
  void MoveTo(float x, float y) {
    imgui->MouseMove({x, y});
    engine.RunFrames(1);
  }
  // Press and release are separate calls with a frame each, so the GUI sees the button held for at
  // least one frame.
  void Press(bool down) {
    imgui->MouseButton(0, down);
    engine.RunFrames(1);
  }

  std::unique_ptr<gui::ImGuiBackend> imgui;
  GuiProbe* probe = nullptr;
};

TEST_F(ImGuiBackendTest, DragAreaMovesTheWindowAndReturnsTheMovedRectangle) {
  Rect rect{30, 200, 100, 60};
  int clicks = 0;
  probe->draw = [&] {
    // The returned rectangle is stored and passed in again next frame; the caller, not the
    // backend, carries the window's position in this test.
    rect = gui::Window(0, rect, [&](int) {
      gui::DragWindow({0, 0, 10000, 20});
      if (gui::Button("FPS:0", {gui::Width(80), gui::Height(30)})) ++clicks;
    }, "DEBUGGER");
  };
  engine.RunFrames(1);
  MoveTo(60, 205);  // the top 20 units of the window
  Press(true);
  EXPECT_EQ(rect, (Rect{30, 200, 100, 60}));
  // From (60, 205) to (160, 305) is +100 on both axes, so the corner goes from (30, 200) to (130,
  // 300). The next move is +10, -4 and gives (140, 296). The pointer leaves the strip's old place
  // in one jump, and the drag must still hold.
  MoveTo(160, 305);
  EXPECT_EQ(rect, (Rect{130, 300, 100, 60}));
  MoveTo(170, 301);
  EXPECT_EQ(rect, (Rect{140, 296, 100, 60}));
  Press(false);
  MoveTo(400, 700);  // released: moving the pointer no longer moves the window
  EXPECT_EQ(rect, (Rect{140, 296, 100, 60}));
  EXPECT_EQ(clicks, 0);
}

TEST_F(ImGuiBackendTest, ControlsOverTheDragAreaKeepTheirInput) {
  Rect rect{30, 200, 200, 120};
  int clicks = 0;
  probe->draw = [&] {
    rect = gui::Window(0, rect, [&](int) {
      // Called before the button and covering it, so the drag area would take the press if the
      // first call won.
      gui::DragWindow({0, 0, 10000, 10000});  // the whole window
      if (gui::Button("Press", {gui::Width(80), gui::Height(30)})) ++clicks;
    }, "W");
  };
  engine.RunFrames(1);
  const Rect button = imgui->ItemRect("Press");
  ASSERT_GT(button.width, 0);
  MoveTo(button.x + 10, button.y + 10);
  Press(true);
  // Moves 30 units right and 2 down while held. That stays inside the 80 by 30 button, so the
  // release still clicks, and a window wrongly being dragged would show in rect.
  MoveTo(button.x + 40, button.y + 12);
  Press(false);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(rect, (Rect{30, 200, 200, 120}));
}

TEST_F(ImGuiBackendTest, ButtonsReportOnReleasePressAndHoldButtonsWhileHeld) {
  std::vector<std::pair<bool, bool>> passes;  // (button, repeat button) per pass
  probe->draw = [&] {
    gui::Window(0, {0, 0, 300, 200}, [&](int) {
      const bool a = gui::RepeatButton("x+", {gui::Width(60), gui::Height(30)});
      const bool b = gui::Button("Go", {gui::Width(60), gui::Height(30)});
      // The arguments are swapped against the drawing order: the ordinary button comes first in
      // the pair, the repeat button second.
      passes.emplace_back(b, a);
    }, "W");
  };
  engine.RunFrames(1);
  const Rect repeat = imgui->ItemRect("x+"), go = imgui->ItemRect("Go");
  EXPECT_EQ(go.y, repeat.y + 34);  // stacked, 4 units apart
  MoveTo(repeat.x + 20, repeat.y + 10);
  // Drops the passes of layout and hovering, so the list starts at the press.
  passes.clear();
  Press(true);
  engine.RunFrames(2);
  Press(false);
  // One frame from the press and two more while held give three passes with the repeat button
  // true; the release frame gives the false one. The other button stays false throughout.
  EXPECT_EQ(passes, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}, {false, true}, {false, false}}));

  MoveTo(go.x + 20, go.y + 10);
  passes.clear();
  Press(true);
  Press(false);
  engine.RunFrames(1);
  // Nothing on the press frame, true on the release frame, false again after it: a click is
  // reported exactly once.
  EXPECT_EQ(passes, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, false}}));
}

TEST_F(ImGuiBackendTest, DisabledControlsTakeNoInput) {
  int clicks = 0;
  probe->draw = [&] {
    gui::Window(0, {0, 0, 300, 200}, [&](int) {
      gui::enabled(false);
      if (gui::Button("OnClick", {gui::Width(80), gui::Height(30)})) ++clicks;
      gui::enabled(true);
    }, "W");
  };
  engine.RunFrames(1);
  const Rect button = imgui->ItemRect("OnClick");
  ASSERT_GT(button.width, 0);
  MoveTo(button.x + 10, button.y + 10);
  // The same press and release over an enabled button counts a click in the tests above, so zero
  // here comes from the disabled state.
  Press(true);
  Press(false);
  EXPECT_EQ(clicks, 0);
}

TEST_F(ImGuiBackendTest, TextFieldReturnsTheEditedText) {
  std::string text = "12";
  probe->draw = [&] {
    gui::Window(0, {0, 0, 300, 200}, [&](int) {
      gui::BeginHorizontal();
      gui::Label("Search:", {gui::Width(60)});
      text = gui::TextField(text);
      gui::EndHorizontal();
    }, "W");
  };
  engine.RunFrames(2);
  // The field has no label of its own, so it is looked up by the text it shows.
  const Rect field = imgui->ItemRect("12");
  ASSERT_GT(field.width, 0);
  // Clicking 4 units inside the right edge, well past the short text, puts the caret after the
  // last character, so "3" is appended rather than inserted.
  MoveTo(field.x + field.width - 4, field.y + 4);
  Press(true);
  Press(false);
  imgui->TextInput("3");
  engine.RunFrames(1);
  EXPECT_EQ(text, "123");
  imgui->Key(SDL_SCANCODE_BACKSPACE, true);
  engine.RunFrames(1);
  imgui->Key(SDL_SCANCODE_BACKSPACE, false);
  engine.RunFrames(1);
  EXPECT_EQ(text, "12");
}

TEST_F(ImGuiBackendTest, ScrollViewKeepsItsPositionAndFollowsTheWheelAndTheCaller) {
  Vector2 scroll;
  probe->draw = [&] {
    gui::Window(0, {0, 0, 300, 300}, [&](int) {
      scroll = gui::BeginScrollView(scroll, gui::skin().box, {gui::Height(200)});
      for (int i = 0; i < 100; ++i) gui::Label("row " + std::to_string(i));
      gui::EndScrollView();
    }, "W");
  };
  engine.RunFrames(2);
  EXPECT_EQ(scroll, (Vector2{0, 0}));
  // The pointer has to be over the view for the wheel to reach it.
  MoveTo(100, 150);
  imgui->MouseWheel(0, -2);
  engine.RunFrames(2);
  const float scrolled = scroll.y;
  EXPECT_GT(scrolled, 0);
  engine.RunFrames(3);
  EXPECT_EQ(scroll.y, scrolled);
  // Differs from the position last returned, so the view must take the caller's value over its
  // own.
  scroll = {0, 40};  // the caller moves it
  engine.RunFrames(2);
  EXPECT_EQ(scroll, (Vector2{0, 40}));
}

TEST_F(ImGuiBackendTest, RowsDrawOnlyWhatTheScrollViewShowsAndKeepTheFullHeight) {
  Vector2 scroll;
  std::vector<int> drawn;
  probe->draw = [&] {
    gui::Window(0, {0, 0, 300, 300}, [&](int) {
      scroll = gui::BeginScrollView(scroll, {gui::Height(200)});
      // Cleared on every pass, so the checks see only the rows of the latest one.
      drawn.clear();
      gui::Rows(10000, 0, [&](int i) {
        drawn.push_back(i);
        gui::Label("row " + std::to_string(i));
      });
      gui::EndScrollView();
    }, "W");
  };
  engine.RunFrames(1);
  EXPECT_EQ(drawn.size(), 10000u);  // the first pass measures a row
  engine.RunFrames(1);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), 0);
  EXPECT_LT(drawn.size(), 20u);
  scroll = {0, 1e9f};  // to the end: the scroll range still spans all rows
  engine.RunFrames(2);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), 9999);
  EXPECT_LT(drawn.size(), 20u);
  // Estimates the height of a row from the clamped scroll offset. With 12 rows drawn the divisor
  // is 9990, so rows of 20 units mean an offset near 199800. A range covering only the drawn rows
  // would give a pitch far below 1.
  const float pitch = scroll.y / static_cast<float>(10000 - drawn.size() + 2);
  EXPECT_GT(pitch, 15);
  EXPECT_LT(pitch, 40);
}

TEST_F(ImGuiBackendTest, NewGlyphsAndSizesJoinTheAtlasOnTheNextFrameInOneBuild) {
  std::string text = "FPS:60";
  int size = 0;
  probe->draw = [&] {
    gui::Style style;
    // Zero keeps the style's own size until the test asks for 41.
    if (size) style.fontSize = size;
    gui::Label({10, 10, 400, 60}, text, style);
  };
  engine.RunFrames(2);
  const int builds = imgui->fonts().builds();
  text = "龘 and 齉";  // glyphs no list names
  size = 41;
  engine.RunFrames(1);
  EXPECT_EQ(imgui->fonts().builds(), builds);  // noted while drawing, built before the next pass
  engine.RunFrames(1);
  EXPECT_EQ(imgui->fonts().builds(), builds + 1);
  ImFont* font = imgui->fonts().Nearest(41);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontSize, 41);
  // The built-in font is not expected to have these glyphs, so they are checked only when font
  // files were loaded.
  if (!imgui->fonts().builtIn()) {
    EXPECT_NE(font->FindGlyphNoFallback(0x9F98), nullptr);  // 龘
    EXPECT_NE(font->FindGlyphNoFallback(0x9F49), nullptr);  // 齉
  }
  // Further frames with the same text and size must not trigger another build.
  engine.RunFrames(3);
  EXPECT_EQ(imgui->fonts().builds(), builds + 1);
}

// Drawn, the atlas is held once, as its texture (4 bytes a texel), and its height is what its
// glyphs take. A large size bakes only the glyphs drawn at it; a glyph new to it joins it at
// the next build, and the smaller sizes keep every glyph.
TEST_F(ImGuiBackendTest, TheAtlasIsHeldOnceAndALargeSizeBakesOnlyWhatItDraws) {
  // The surface can be far smaller than the text's coordinates, since the test reads the atlas and
  // not the pixels.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  imgui->AttachRenderer(renderer);
  std::string title = "KILN";
  probe->draw = [&] {
    gui::Style large;
    large.fontSize = 150;
    gui::Label({10, 10, 800, 200}, title, large);
    gui::Label({10, 220, 400, 60}, "FPS:60");
  };
  engine.RunFrames(3);
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
  EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
  // Starting from an int64_t keeps the product out of int arithmetic; a 512 by 256 atlas would
  // count 524288 bytes.
  EXPECT_EQ(imgui->pixelBytes().fontAtlas, int64_t{4} * atlas.TexWidth * atlas.TexHeight);
  ImFont* big = imgui->fonts().Nearest(150);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->FontSize, 150);
  EXPECT_NE(big->FindGlyphNoFallback('K'), nullptr);
  EXPECT_EQ(big->FindGlyphNoFallback('A'), nullptr) << "an ASCII letter no large text draws";
  EXPECT_NE(imgui->fonts().Nearest(24)->FindGlyphNoFallback('A'), nullptr);
  const int builds = imgui->fonts().builds();
  // The letter is new only at size 150, as the smaller size already had it. One frame notes it and
  // the next builds, hence two frames and one build.
  title = "KILN A";
  engine.RunFrames(2);
  EXPECT_EQ(imgui->fonts().builds(), builds + 1);
  // Looked up again, because big points to a font from before the rebuild.
  EXPECT_NE(imgui->fonts().Nearest(150)->FindGlyphNoFallback('A'), nullptr);
  // The backend lets go of the renderer first, then the renderer goes, then the surface it draws
  // on; TearDown destroys the backend only later.
  imgui->DetachRenderer();
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

// A backend that only lays out bakes the sizes and glyphs it uses; one that draws has every kept
// size and listed glyph from its first frame, as attaching the renderer bakes them before
// anything is drawn.
TEST_F(ImGuiBackendTest, KeptSizesAndListedGlyphsAreBakedOnceARendererDraws) {
  probe->draw = [&] { gui::Label({10, 10, 400, 60}, "FPS:60"); };
  engine.RunFrames(2);
  const float skinSize = static_cast<float>(gui::skin().fontSize);
  const bool faces = !imgui->fonts().builtIn();
  const ImWchar listed = 0x5185;  // 内, of "内容:" in resources/fonts/glyphs.txt
  EXPECT_EQ(imgui->fonts().sizeCount(), 1u);
  // Zero although a label is drawn, so the characters of "FPS:60" do not count here.
  EXPECT_EQ(imgui->fonts().glyphCount(), 0u);
  ASSERT_NE(imgui->fonts().Nearest(24), nullptr);
  EXPECT_EQ(imgui->fonts().Nearest(24)->FontSize, skinSize);  // the one size there is
  if (faces) {
    EXPECT_EQ(imgui->fonts().Default()->FindGlyphNoFallback(listed), nullptr);
  }

  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  imgui->AttachRenderer(renderer);
  const gui::ImGuiBackendConfig defaults;
  // The extra one is the skin's size, so this count holds only while that size is not among the
  // defaults. No frame runs after AttachRenderer, which shows that attaching does the baking.
  EXPECT_EQ(imgui->fonts().sizeCount(), defaults.fontSizes.size() + 1);
  for (int size : defaults.fontSizes) EXPECT_EQ(imgui->fonts().Nearest(static_cast<float>(size))->FontSize, size);
  if (faces) {
    EXPECT_NE(imgui->fonts().Default()->FindGlyphNoFallback(listed), nullptr);
  }
  const int builds = imgui->fonts().builds();
  engine.RunFrames(2);
  EXPECT_EQ(imgui->fonts().builds(), builds);
  imgui->DetachRenderer();
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

}  // namespace
}  // namespace hotshell
