#include <gtest/gtest.h>

#include <cmath>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "engine/ui/text.h"
#include "features/overlays/console_to_screen.h"
#include "features/overlays/editor_stats_tips.h"
#include "features/overlays/fps_show.h"
#include "features/overlays/fps_utils.h"
#include "features/overlays/test_lock_fps.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

class FrameRateTools : public testing::EngineTest {
 protected:
  Text* NewText() { return GameObject::Create("Text", true)->AddComponent<Text>(); }
};

TEST_F(FrameRateTools, FPSShowStartsAt90AndMovesTowardTheRealRate) {
  Text* text = NewText();
  auto* show = GameObject::Create("FPS")->AddComponent<FPSShow>();
  show->fpsText = text;
  engine.RunFrames(1);  // the first frame has no frame time
  EXPECT_EQ(text->text(), "0");
  EXPECT_EQ(show->fps, 90.0f);
  engine.RunFrames(1);
  // At 60 frames a second each frame moves the value by k = (1/60) / (1/60 + 0.5) = 1/31 of what
  // is left: 90 - 30/31 after the first frame with a frame time.
  const float k = 0.03226f;
  EXPECT_NEAR(show->fps, 89.0323f, 1e-3f);
  EXPECT_EQ(text->text(), "89.0");
  float previous = show->fps;
  for (int i = 0; i < 20; ++i) {
    engine.RunFrames(1);
    EXPECT_NEAR(60 - show->fps, (1 - k) * (60 - previous), 1e-3f);
    previous = show->fps;
  }
  engine.RunFrames(600);
  EXPECT_EQ(text->text(), "60.0");
}

TEST_F(FrameRateTools, FPSShowShowsZeroWhileTimeStandsAndResumesFromItsValue) {
  Text* text = NewText();
  auto* show = GameObject::Create("FPS")->AddComponent<FPSShow>();
  show->fpsText = text;
  engine.RunFrames(10);
  const float held = show->fps;
  Time::timeScale(0);
  for (int i = 0; i < 3; ++i) {
    text->text("stale");
    engine.RunFrames(1);
    EXPECT_EQ(text->text(), "0");
    EXPECT_EQ(show->fps, held);
  }
  Time::timeScale(1);
  engine.RunFrames(1);
  // One step on from the held 82.3335 (not from 90, nor from 0): 82.3335 + (60 - 82.3335) / 31.
  EXPECT_NEAR(show->fps, 81.6131f, 1e-4f);
  EXPECT_EQ(text->text(), "81.6");
}

TEST_F(FrameRateTools, FPSShowWithoutItsTextSaysSoOnceAndKeepsCounting) {
  auto* show = GameObject::Create("FPS")->AddComponent<FPSShow>();
  engine.RunFrames(5);
  EXPECT_EQ(Logged(LogType::Error), (std::vector<std::string>{"FPSShow on \"FPS\": fpsText is not set"}));
  EXPECT_LT(show->fps, 90.0f);
}

TEST_F(FrameRateTools, OneDecimalRoundsHalvesAwayFromZero) {
  const struct {
    float value;
    const char* text;
  } cases[] = {{59.94f, "59.9"}, {60.25f, "60.3"}, {59.75f, "59.8"}, {59.95f, "60.0"}, {0, "0.0"}, {90, "90.0"},
               {1234.56f, "1234.6"}};
  for (const auto& c : cases) EXPECT_EQ(FormatF1(c.value), c.text) << c.value;
}

TEST_F(FrameRateTools, TestLockFPSSetsTheCapOnceAndItOutlivesTheComponent) {
  GameObject* go = GameObject::Create("Lock");
  auto* lock = go->AddComponent<TestLockFPS>();
  lock->FPS = 30;
  lock->m_Text = NewText();
  Application::targetFrameRate(60);
  engine.RunFrames(1);
  EXPECT_EQ(Application::targetFrameRate(), 30);
  Application::targetFrameRate(45);
  engine.RunFrames(2);
  EXPECT_EQ(Application::targetFrameRate(), 45);  // set once, never again
  DestroyImmediate(go);
  Application::targetFrameRate(30);
  engine.RunFrames(1);
  EXPECT_EQ(Application::targetFrameRate(), 30);
  Application::targetFrameRate(60);
}

TEST_F(FrameRateTools, ScenesAndTemplatesCarryTheOverlays) {
  WriteResource("Prefab/Overlays.prefab", R"({"objects": [
    {"id": 1, "name": "Overlays", "ui": true,
     "components": [
       {"type": "Hotshell.Overlays.FPSShow", "fields": {"fpsText": {"ref": 11}, "fps": 75}},
       {"type": "Hotshell.Overlays.TestLockFPS", "fields": {"m_Text": {"ref": 11}, "FPS": 24}},
       {"type": "Hotshell.Overlays.ConsoleToScreen", "fields": {"fontSize": 20}},
       {"type": "Hotshell.Overlays.EditorStatsTips"}],
     "children": [{"id": 10, "name": "Label", "ui": true, "components": [{"id": 11, "type": "Hotshell.UI.Text"}]}]}]})");
  GameObject* go = Instantiate(Resources::Load("Prefab/Overlays"));
  ASSERT_NE(go, nullptr);
  auto* show = go->GetComponent<FPSShow>();
  auto* lock = go->GetComponent<TestLockFPS>();
  auto* console = go->GetComponent<ConsoleToScreen>();
  ASSERT_TRUE(show && lock && console && go->GetComponent<EditorStatsTips>());
  Text* label = go->transform()->GetChild(0)->gameObject()->GetComponent<Text>();
  EXPECT_EQ(show->fps, 75.0f);
  EXPECT_EQ(show->fpsText.get(), label);
  EXPECT_EQ(lock->FPS, 24);
  EXPECT_EQ(lock->m_Text.get(), label);
  EXPECT_EQ(console->fontSize, 20);
  Application::targetFrameRate(60);
}

TEST_F(FrameRateTools, TestLockFPSCountsHalfSecondWindowsOfRealTime) {
  Time::VirtualFrameStep(0.125);  // exact in binary, so frames land on window boundaries
  Text* text = NewText();
  auto* lock = GameObject::Create("Lock")->AddComponent<TestLockFPS>();
  lock->m_Text = text;
  lock->FPS = 60;
  std::vector<std::string> shown;
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      engine.RunFrames(1);
      shown.push_back(text->text());
    }
  };
  // Frames at 0, 0.125, ... 0.5: the one exactly at the window's end still counts into it.
  run(5);
  EXPECT_EQ(shown, (std::vector<std::string>(5, "")));
  run(1);  // 0.625: six frames in the window, doubled
  EXPECT_EQ(shown.back(), "12 FPS");
  run(3);  // 0.75, 0.875, 1.0
  EXPECT_EQ(shown.back(), "12 FPS");

  // A stall: the first frame after it closes the open window with the frames before the stall
  // and itself; each next frame closes one overdue window with a count of one, shown as 2.
  shown.clear();
  Time::Advance(2.0);
  run(9);  // 3.125, 3.25, ... 4.125
  EXPECT_EQ(shown, (std::vector<std::string>{"8 FPS", "2 FPS", "2 FPS", "2 FPS", "2 FPS", "2 FPS", "2 FPS",
                                             "2 FPS", "6 FPS"}));
  EXPECT_EQ(lock->currentFps(), 6);
}

TEST_F(FrameRateTools, FPSUtilsSmoothsTowardTheFrameRateAndHoldsWhileTimeStands) {
  engine.RunFrames(1);  // the first frame has no frame time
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
