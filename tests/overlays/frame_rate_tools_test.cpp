/*
 * Checks the smoothed frame rate that FPSUtils keeps between static calls, and the removal of an
 * EditorStatsTips component in its first frame, with frames run by hand through the engine
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "overlays/editor_stats_tips.h"
#include "overlays/fps_utils.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

class FrameRateTools : public testing::EngineTest {};

TEST_F(FrameRateTools, FPSUtilsSmoothsTowardTheFrameRateAndHoldsWhileTimeStands) {
  engine.RunFrames(1);  // the first frame has no frame time
  // At 60 frames a second each update leaves 30/31 of the gap to 60, so 600 updates shrink it to
  // about 3e-9 of its size and the starting value no longer matters.
  for (int i = 0; i < 600; ++i) {
    engine.RunFrames(1);
    FPSUtils::Update();
  }
  EXPECT_NEAR(FPSUtils::FPS(), 60.0f, 0.01f);

  Time::VirtualFrameStep(1.0 / 30.0);
  engine.RunFrames(1);
  const float before = FPSUtils::FPS();
  FPSUtils::Update();
  // One frame of 1/30 s moves the value by k = dt / (dt + 0.5) of the way to 30.
  const float k = (1.0f / 30) / (1.0f / 30 + 0.5f);
  // Here k is 1/16, so from 60 the value goes to about 58.125.
  EXPECT_NEAR(FPSUtils::FPS(), before + k * (30 - before), 1e-3f);

  Time::timeScale(0);
  const float held = FPSUtils::FPS();
  for (int i = 0; i < 5; ++i) {
    engine.RunFrames(1);
    FPSUtils::Update();
  }
  EXPECT_EQ(FPSUtils::FPS(), held);
}

TEST_F(FrameRateTools, EditorStatsTipsRemovesOnlyItselfWhenItStarts) {
  GameObject* go = GameObject::Create("Stats");
  Ref<EditorStatsTips> tips = go->AddComponent<EditorStatsTips>();
  GameObject* child = GameObject::Create("Child");
  child->transform()->SetParent(go->transform());
  engine.RunFrames(1);
  EXPECT_FALSE(tips);
  EXPECT_TRUE(IsLive(go));
  EXPECT_TRUE(IsLive(child));
  EXPECT_TRUE(go->activeSelf());
  EXPECT_EQ(go->GetComponents().size(), 1u);  // the transform
}

}  // namespace
}  // namespace hotshell
