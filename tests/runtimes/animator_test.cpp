/*
 * Plays a one-frame animation through an Animator and a SkeletalView on the same object, and
 * checks that the animator's speed and enabled state govern the time of the view's track 0. It
 * also sets the speed by reflection, where a negative value must throw.
 */
#include <gtest/gtest.h>

#include "engine/game_object.h"
#include "engine/registry.h"
#include "runtimes/skeletal.h"
#include "runtimes/skeletal/animator.h"
#include "support/engine_fixture.h"
#include "support/images.h"

namespace hotshell::skeletal {
namespace {

class Animators : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    resources.Write("Anim/Frames/a.png", testing::AsText(testing::EncodePng(2, 2, [](int, int) { return Color::Red(); })));
    // The image path is relative to the folder of the JSON file, so Frames/a.png names the file
    // written to Anim/Frames.
    resources.Write("Anim/bg.json", R"({"format": "hotshell-animation/1", "size": [2, 2], "animations": [
      {"name": "idle", "duration": 10, "frames": [{"time": 0, "image": "Frames/a.png"}]}]})");
  }
  // A view playing "idle", driven by an animator of the given speed.
  std::pair<SkeletalView*, Animator*> Make(float speed) {
    GameObject* go = GameObject::Create("Animated", true);
    auto* view = go->AddComponent<SkeletalView>();
    view->asset = "Anim/bg.json";
    auto* animator = go->AddComponent<Animator>();
    animator->speed(speed);
    animator->Play("idle", true);
    return {view, animator};
  }
};

TEST_F(Animators, SpeedScalesTheStateTime) {
  // Pairs of speed and expected track time after 30 frames of 1/60 s: speed 2 gives 2 * 0.5 = 1.0,
  // and speed 0 stays at the start.
  const std::pair<float, float> cases[] = {{1, 0.5f}, {2, 1.0f}, {0, 0}, {0.5f, 0.25f}};
  std::vector<std::pair<SkeletalView*, Animator*>> made;
  for (const auto& [speed, expected] : cases) made.push_back(Make(speed));
  engine.RunFrames(1);  // the first frame has no time step
  engine.RunFrames(30);
  for (size_t i = 0; i < made.size(); ++i) {
    const auto& [view, animator] = made[i];
    EXPECT_NEAR(view->animationState()->Current(0)->trackTime(), cases[i].second, 1e-4f) << "speed " << cases[i].first;
    EXPECT_FLOAT_EQ(animator->time(), view->animationState()->Current(0)->trackTime());
  }

  // A disabled animator holds its view too; enabled again, it goes on.
  auto [view, animator] = made[0];
  animator->enabled(false);
  engine.RunFrames(30);
  EXPECT_NEAR(animator->time(), 0.5f, 1e-4f);
  animator->enabled(true);
  engine.RunFrames(30);
  // The time goes on from 0.5 to 1.0, not to 1.5: the half second spent disabled is not made up.
  EXPECT_NEAR(animator->time(), 1.0f, 1e-4f);

  const FieldInfo* speed = Registry::Main().Find("Hotshell.Engine.Animator")->FindField("speed");
  EXPECT_THROW(speed->set(*animator, -1.0), ReflectionError);
  speed->set(*animator, 3.0);
  EXPECT_FLOAT_EQ(animator->speed(), 3);
}

}  // namespace
}  // namespace hotshell::skeletal
