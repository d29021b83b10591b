#pragma once
// An engine over the shipped resources, on the virtual clock, with an offscreen display of the
// given size: for tests that look at the pixels a frame draws.
#include <gtest/gtest.h>

#include <memory>

#include "app/display.h"
#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "support/temp_dir.h"

namespace hotshell::testing {

template <int Width, int Height>
class OffscreenTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = Width, kHeight = Height;
  void SetUp() override {
    EngineConfig config;
    config.resources = HOTSHELL_SOURCE_RESOURCES;
    config.packageData = package.path();
    config.writableData = data.path();
    config.virtualClock = true;
    config.echoLog = false;
    engine.Start(config);
    Screen::SetSize(kWidth, kHeight);
    display = std::make_unique<app::Display>(app::DisplayOptions{.headless = true, .offscreen = true});
    display->Open();
  }
  void TearDown() override {
    display.reset();
    engine.Shutdown();
  }

  TempDir package{"hotshell-pkg"}, data{"hotshell-data"};
  Engine& engine = Engine::Main();
  std::unique_ptr<app::Display> display;
};

}  // namespace hotshell::testing
