// Particle systems drawn offscreen: each particle a quad of its size where the system put it.
#include <gtest/gtest.h>

#include "app/display.h"
#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

using app::Rgba;

class ParticleDrawing : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(540, 960);  // half the reference canvas: one canvas unit is half a pixel
    display = std::make_unique<app::Display>(app::DisplayOptions{.headless = true, .offscreen = true});
    display->Open();
  }
  void TearDown() override {
    display.reset();
    EngineTest::TearDown();
  }
  Rgba At(int x, int y) const { return display->offscreen()->At(x, y); }
  std::unique_ptr<app::Display> display;
};

TEST_F(ParticleDrawing, EachParticleIsAQuadOfItsSizeWhereItIs) {
  // One particle, straight up at 300 canvas units a second from the middle of the screen.
  auto* ps = GameObject::Create("Fx", true)->AddComponent<ParticleSystem>();
  ps->shapeType = ParticleSystemShapeType::Cone;
  ps->shapeAngle(0);
  ps->shapeRadius(0);
  ps->startSpeed(300);
  ps->startSize(40);
  ps->startLifetime(100);
  ps->maxParticles(1);
  ps->emissionRate(1000);
  ps->fadeOut = false;
  ps->startColor = Color::Red();
  engine.RunFrames(2);  // born at the end of a frame of time
  engine.RunFrames(60);
  ASSERT_EQ(ps->particleCount(), 1);
  display->DrawLastFrame();
  const float y = 480 - ps->particles().py[0] / 2;  // about 150 px above the middle
  EXPECT_NEAR(y, 330, 3);
  EXPECT_EQ(At(270, static_cast<int>(y)), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(270 + 8, static_cast<int>(y) + 8), (Rgba{255, 0, 0, 255}));  // 20 px across
  EXPECT_NE(At(270 + 12, static_cast<int>(y)), (Rgba{255, 0, 0, 255}));
  EXPECT_NE(At(270, 480), (Rgba{255, 0, 0, 255}));  // nothing left where it was born

  ps->Stop(true);
  engine.RunFrames(1);
  display->DrawLastFrame();
  EXPECT_NE(At(270, static_cast<int>(y)), (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace hotshell
