#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "features/loader_ui/spine_animation_controller.h"

#include <gtest/gtest.h>

#include "loader_fixture.h"

namespace hotshell {
namespace {

// The shipped template: "idle2" (0.4 s) once, then the default "idle" (1.6 s) in a loop.
class SpineAnimationControllerTest : public testing::LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    GameObject* instance = Instantiate(Resources::Load("Prefab/BGAnimation"));
    controller = instance->GetComponent<SpineAnimationController>();
    state = controller->spineAnimation->animationState();
  }
  std::shared_ptr<skeletal::TrackEntry> Current() const { return state->Current(0); }
  // Runs frames until the entry on track 0 is another one.
  bool UntilReplaced() {
    const auto entry = Current();
    return engine.RunUntil([&] { return Current() != entry; }, 200);
  }

  SpineAnimationController* controller = nullptr;
  skeletal::AnimationState* state = nullptr;
};

TEST_F(SpineAnimationControllerTest, LoopsTheDefaultFromTheMomentItIsEnabled) {
  EXPECT_EQ(controller->defaultAnimation, "idle");
  EXPECT_EQ(Current()->animation().name, "idle");
  EXPECT_TRUE(Current()->loop());
  EXPECT_EQ(state->CompleteHandlerCount(), 0u);
  EXPECT_FALSE(UntilReplaced());  // loops go by, nothing sets another entry
}

TEST_F(SpineAnimationControllerTest, PlaysOnceThenLoopsTheDefaultAndLaterLoopsChangeNothing) {
  controller->StartPlayInitAniamtion("idle2");
  EXPECT_EQ(Current()->animation().name, "idle2");
  EXPECT_FALSE(Current()->loop());
  EXPECT_EQ(state->CompleteHandlerCount(), 1u);

  ASSERT_TRUE(UntilReplaced());
  EXPECT_EQ(Current()->animation().name, "idle");
  EXPECT_TRUE(Current()->loop());
  EXPECT_EQ(state->CompleteHandlerCount(), 0u);  // the handler removed itself

  // Several loops of the default complete; the handler is gone, so the entry stays the same.
  const auto loop = Current();
  engine.RunFrames(250);  // over four seconds on the 60 fps virtual clock: two loops and more
  EXPECT_GT(loop->trackTime(), 3.2f);
  EXPECT_EQ(Current(), loop);
}

TEST_F(SpineAnimationControllerTest, EnablingAgainReturnsToTheDefaultButKeepsTheHandler) {
  controller->StartPlayInitAniamtion("idle2");
  controller->enabled(false);
  controller->enabled(true);
  EXPECT_EQ(Current()->animation().name, "idle");
  EXPECT_EQ(state->CompleteHandlerCount(), 1u);
  // The first loop's end runs the handler: the default again (no visible change), then it goes.
  ASSERT_TRUE(UntilReplaced());
  EXPECT_EQ(Current()->animation().name, "idle");
  EXPECT_EQ(state->CompleteHandlerCount(), 0u);
  EXPECT_FALSE(UntilReplaced());
}

TEST_F(SpineAnimationControllerTest, WithoutAViewItSaysSo) {
  auto* lone = GameObject::Create("Lone", true)->AddComponent<SpineAnimationController>();
  lone->StartPlayInitAniamtion("idle2");
  const auto errors = Logged(LogType::Error);
  ASSERT_EQ(errors.size(), 2u);  // once from OnEnable, once from the request
  EXPECT_NE(errors[1].find("spineAnimation is not set"), std::string::npos);
  EXPECT_TRUE(Logged(LogType::Exception).empty());
}

}  // namespace
}  // namespace hotshell
