#pragma once
// The desktop window on SDL's own offscreen video driver, so it runs without a display: events
// pushed into SDL's queue reach the GUI and the scene through the window's own event path.
#include <SDL.h>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <memory>
#include <string>

#include "app/display.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/ui/ui_layout.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace testing {
#if defined(__SANITIZE_ADDRESS__)
inline bool g_windowOpened = false;  // this process opened a window
#endif
}  // namespace testing

class WindowTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    // HOTSHELL_TEST_VIDEO=x11 runs the same tests in a real window (under xvfb-run, say).
    const char* driver = std::getenv("HOTSHELL_TEST_VIDEO");
    setenv("SDL_VIDEODRIVER", driver && *driver ? driver : "offscreen", 1);
    EngineTest::SetUp();
    display = std::make_unique<app::Display>(Options());
#if defined(__SANITIZE_ADDRESS__)
    // A renderer on a window of SDL's offscreen driver leaves allocations of a system library
    // behind (a plain SDL program shows the same); they are not ours to find. Leak checks resume
    // when the window is gone.
    __lsan_disable();
    // LeakSanitizer's check at exit has crashed in a window test's process ("Tracer caught signal
    // 11", reading the thread-local storage table that SDL's graphics libraries leave behind);
    // those processes skip it (window_test.cpp's __lsan_is_turned_off). The rest of the suite
    // checks for leaks as before.
    testing::g_windowOpened = true;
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
  virtual app::DisplayOptions Options() const { return {}; }  // a portrait phone screen that fits
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

  // Where an object's rectangle lies on the screen, in pixels.
  static Rect RectOf(const std::string& path) {
    GameObject* go = GameObject::Find(path);
    EXPECT_NE(go, nullptr) << path;
    auto* rt = go ? dynamic_cast<RectTransform*>(go->transform()) : nullptr;
    return rt ? UILayout::ScreenRect(*rt, Screen::width(), Screen::height()) : Rect{};
  }
  static Vector2 Centre(Rect r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

  // The left mouse button, at a point in pixels (events carry window units); a frame after each.
  void Mouse(Uint32 type, Vector2 at) {
    const float scale = display->gui().pointerScale();
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = static_cast<int>(at.x / scale);
      e.motion.y = static_cast<int>(at.y / scale);
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = static_cast<int>(at.x / scale);
      e.button.y = static_cast<int>(at.y / scale);
    }
    Push(e);
    engine.RunFrames(1);
  }
  void Click(Vector2 at) {
    Mouse(SDL_MOUSEBUTTONDOWN, at);
    Mouse(SDL_MOUSEBUTTONUP, at);
  }
  // A finger of a touch screen (events carry fractions of the window).
  void Finger(Uint32 type, Vector2 at, SDL_FingerID finger = 7) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = finger;
    e.tfinger.x = at.x / static_cast<float>(Screen::width());
    e.tfinger.y = at.y / static_cast<float>(Screen::height());
    Push(e);
    engine.RunFrames(1);
  }
  void Tap(Vector2 at) {
    Finger(SDL_FINGERDOWN, at);
    Finger(SDL_FINGERUP, at);
  }
  void Type(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text.c_str(), sizeof e.text.text);
    Push(e);
    engine.RunFrames(1);
  }
  void Compose(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, text.c_str(), sizeof e.edit.text);
    Push(e);
    engine.RunFrames(1);
  }
  void Press(SDL_Scancode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = key;
    Push(e);
    e.type = SDL_KEYUP;
    Push(e);
    engine.RunFrames(1);
  }

  std::unique_ptr<app::Display> display;
};

}  // namespace hotshell
