// The desktop window through SDL's own offscreen video driver, so it runs without a display.
#include "app/window.h"
#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"

#include <SDL.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/display.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

class ClickProbe : public Behaviour {
 public:
  int clicks = 0;
  void OnGUI() override {
    gui::Window(0, {20, 20, 200, 120}, [this](int) {
      if (gui::Button("Go", {gui::Width(80), gui::Height(30)})) ++clicks;
    }, "W");
  }
};

class WindowTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EngineTest::SetUp();
    display = std::make_unique<app::Display>(app::DisplayOptions{});
#if defined(__SANITIZE_ADDRESS__)
    // A renderer on a window of SDL's offscreen driver leaves allocations of a system library
    // behind (a plain SDL program shows the same); they are not ours to find. Leak checks resume
    // when the window is gone.
    __lsan_disable();
#endif
    display->Open();
    if (!display->windowed()) GTEST_SKIP() << "SDL's offscreen video driver is not available here";
  }
  void TearDown() override {
    display.reset();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EngineTest::TearDown();
    unsetenv("SDL_VIDEODRIVER");
  }
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  std::unique_ptr<app::Display> display;
};

TEST_F(WindowTest, EventsFeedTheGuiAndClosingQuits) {
  EXPECT_GT(Screen::width(), 0);
  EXPECT_LT(Screen::width(), Screen::height());  // a portrait phone screen
  auto* probe = GameObject::Create("Probe")->AddComponent<ClickProbe>();
  engine.RunFrames(2);
  const Rect go = display->gui().ItemRect("Go");
  ASSERT_GT(go.width, 0);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = static_cast<int>(go.x + 10);
  e.motion.y = static_cast<int>(go.y + 10);
  Push(e);
  engine.RunFrames(1);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = static_cast<int>(go.x + 10);
  e.button.y = static_cast<int>(go.y + 10);
  Push(e);
  engine.RunFrames(1);
  e.type = SDL_MOUSEBUTTONUP;
  Push(e);
  engine.RunFrames(1);
  EXPECT_EQ(probe->clicks, 1);

  testing::TempDir shots("hotshell-shot");
  display->SaveScreenshot(shots / "window.png");
  EXPECT_TRUE(std::filesystem::exists(shots / "window.png"));

  e = {};
  e.type = SDL_QUIT;
  Push(e);
  engine.RunFrames(1);
  EXPECT_TRUE(Application::isQuitting());
}

}  // namespace
}  // namespace hotshell
