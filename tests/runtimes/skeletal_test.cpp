/*
 * Checks sprite-frame animation from the JSON text up to the component that shows it. Each test
 * starts with a small asset and its images written to the resources. The asset is parsed into
 * animations with timed frames, AnimationState plays them on numbered tracks and reports
 * completions to handlers, and SkeletalView drives such a state from the engine's frames. Frames
 * are told apart by colour, so a test reads one pixel to learn which one is current.
 */
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "runtimes/skeletal.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "support/images.h"

namespace hotshell::skeletal {
namespace {

// Two animations over three one-colour frames: "loop" (1 s, frames at 0 and 0.5) and "once"
// (0.25 s, one frame).
const char* kAsset = R"({"format": "hotshell-animation/1", "size": [4, 8], "animations": [
  {"name": "loop", "duration": 1.0, "frames": [{"time": 0, "image": "Frames/a.png"}, {"time": 0.5, "image": "Frames/b.png"}]},
  {"name": "once", "duration": 0.25, "frames": [{"time": 0, "image": "Frames/c.png"}]}]})";

// Every frame image is filled with a single colour, so the pixel at (0, 0) is enough to identify
// it.
class Skeletal : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Red and green belong to "loop" and blue to "once", so a frame taken from the wrong animation
    // shows up as the wrong colour.
    const std::pair<const char*, Color> frames[] = {{"a", Color::Red()}, {"b", Color::Green()}, {"c", {0, 0, 1, 1}}};
    for (const auto& [name, color] : frames)
      resources.Write(std::string("Anim/Frames/") + name + ".png",
                      testing::AsText(testing::EncodePng(4, 8, [c = color](int, int) { return c; })));
    // The asset lies in Anim and names its images relative to that folder: "Frames/a.png" is the
    // resource Anim/Frames/a.png written above.
    resources.Write("Anim/bg.json", kAsset);
  }

  std::shared_ptr<AnimationAsset> Asset() { return AnimationAsset::Load("Anim/bg.json"); }
  // A null sprite gives the clear colour, which none of the frames has, so a missing image fails
  // the comparison instead of crashing the test.
  static Color FrameColor(const std::shared_ptr<Sprite>& sprite) {
    return sprite ? sprite->texture()->GetPixel(0, 0) : Color::Clear();
  }
};

TEST_F(Skeletal, AssetListsAnimationsWithTheirFramesAndImages) {
  auto asset = Asset();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->size(), (Vector2{4, 8}));
  ASSERT_EQ(asset->animations().size(), 2u);
  const Animation* loop = asset->FindAnimation("loop");
  ASSERT_TRUE(loop);
  EXPECT_FLOAT_EQ(loop->duration, 1.0f);
  // A frame lasts until the next one starts, and its start time belongs to it: 0.49 still gives
  // the red frame from 0, while 0.5 already gives the green one.
  EXPECT_EQ(FrameColor(loop->FrameAt(0.49f)->sprite), Color::Red());
  EXPECT_EQ(FrameColor(loop->FrameAt(0.5f)->sprite), Color::Green());
  EXPECT_EQ(loop->frames[1].sprite->rect(), (Rect{0, 0, 4, 8}));
  EXPECT_EQ(asset->FindAnimation("missing"), nullptr);
  EXPECT_EQ(Asset(), asset);  // shared while held
  // Load answers a missing asset with null, whereas Parse throws an AssetError for bad text.
  EXPECT_EQ(AnimationAsset::Load("Anim/none.json"), nullptr);
}

TEST_F(Skeletal, MalformedAssetsNameTheirMember) {
  // Some texts have more than one fault, and the expected message fixes which is reported first:
  // the format before the empty animations, and a bad name or duration before the empty frames.
  // Reordering the checks in the parser would change these results.
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "expected a JSON object"},
      {R"({"format": "other/2", "animations": []})", "format: expected \"hotshell-animation/1\""},
      {R"({"format": "hotshell-animation/1", "animations": []})", "animations: expected a non-empty array"},
      {R"({"format": "hotshell-animation/1", "animations": [{"name": "", "duration": 1, "frames": []}]})",
       "animations[0].name: expected a non-empty string"},
      {R"({"format": "hotshell-animation/1", "animations": [{"name": "a", "duration": -1, "frames": []}]})",
       "animations[0].duration: expected a number of seconds"},
      {R"({"format": "hotshell-animation/1", "animations": [{"name": "a", "duration": 1,
           "frames": [{"time": 0.1, "image": "Frames/a.png"}]}]})",
       "animations[0].frames[0].time: the first frame starts at 0"},
      {R"({"format": "hotshell-animation/1", "animations": [{"name": "a", "duration": 1,
           "frames": [{"time": 0, "image": "Frames/a.png"}, {"time": 2, "image": "Frames/a.png"}]}]})",
       "animations[0].frames[1].time: after the end of the animation"},
      {R"({"format": "hotshell-animation/1", "animations": [{"name": "a", "duration": 1,
           "frames": [{"time": 0, "image": "Frames/zz.png"}]}]})",
       "animations[0].frames[0].image: no PNG or JPEG image Anim/Frames/zz.png"},
      {R"({"format": "hotshell-animation/1", "animations": [
           {"name": "a", "duration": 1, "frames": [{"time": 0, "image": "Frames/a.png"}]},
           {"name": "a", "duration": 1, "frames": [{"time": 0, "image": "Frames/a.png"}]}]})",
       "animations[1].name: duplicate animation a"},
  };
  for (const auto& [text, error] : cases) {
    try {
      // The last argument is the folder that image names are resolved against, which is why the
      // missing image is reported as Anim/Frames/zz.png.
      AnimationAsset::Parse(text, "bad.json", "Anim");
      ADD_FAILURE() << "no error for " << text;
    } catch (const AssetError& e) {
      // The message may hold more than the member and its reason, so it is searched for the
      // expected part and not compared whole.
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

TEST_F(Skeletal, CompletionComesOnceForAOneShotAndAtEveryLoopOfALoopingEntry) {
  AnimationState state(Asset());
  std::vector<std::string> completed;
  state.AddCompleteHandler([&](TrackEntry& e) { completed.push_back(e.animation().name); });

  auto once = state.SetAnimation(0, "once", false);
  // The track stands at 0.2 here, short of the 0.25 s duration. The next update takes it to 0.3,
  // which completes it, and the long one after that must not complete it again.
  state.Update(0.2f);
  EXPECT_TRUE(completed.empty());
  state.Update(0.1f);  // passes 0.25
  state.Update(1.0f);  // stays at its end
  EXPECT_EQ(completed, (std::vector<std::string>{"once"}));
  // 1.3 s have been played, but the animation time of an entry that does not loop is held at the
  // duration.
  EXPECT_FLOAT_EQ(once->AnimationTime(), 0.25f);

  completed.clear();
  auto loop = state.SetAnimation(0, "loop", true);
  EXPECT_NE(state.Current(0), once);
  // Steps of 0.25 are exact in binary, so the ends at 1.0 and 2.0 are met exactly by the fourth
  // and eighth updates, with no rounding to shift a completion.
  for (int i = 0; i < 10; ++i) state.Update(0.25f);  // 2.5 loops
  EXPECT_EQ(completed, (std::vector<std::string>{"loop", "loop"}));
  // 2.5 s played less two whole loops of 1 s leaves 0.5, exactly where the green frame starts.
  EXPECT_FLOAT_EQ(loop->AnimationTime(), 0.5f);
  EXPECT_EQ(FrameColor(loop->CurrentFrame()->sprite), Color::Green());
}

TEST_F(Skeletal, HandlersMaySetAnimationsAndRemoveThemselvesWhileTheyRun) {
  AnimationState state(Asset());
  int id = 0, second = 0;
  // The lambda captures id by reference because the number is known only after AddCompleteHandler
  // returns. By the time the handler runs, id has its value.
  id = state.AddCompleteHandler([&](TrackEntry& e) {
    EXPECT_EQ(e.animation().name, "once");
    state.SetAnimation(0, "loop", true);
    state.RemoveCompleteHandler(id);
    // This counts on handler ids being handed out one after another: the handler added next has id
    // + 1.
    state.RemoveCompleteHandler(id + 1);  // removed before its turn: not called for this completion
  });
  state.AddCompleteHandler([&](TrackEntry&) { ++second; });
  state.SetAnimation(0, "once", false);
  state.Update(0.3f);
  EXPECT_EQ(state.Current(0)->animation().name, "loop");
  // The update of 0.3 overshoots the end of "once" by 0.05. That remainder is not passed on to the
  // entry set by the handler.
  EXPECT_FLOAT_EQ(state.Current(0)->trackTime(), 0);  // the new entry starts with the next update
  EXPECT_EQ(state.CompleteHandlerCount(), 0u);
  EXPECT_EQ(second, 0);
}

TEST_F(Skeletal, AnUnknownNameLeavesTheTrackAsItWas) {
  AnimationState state(Asset());
  auto loop = state.SetAnimation(0, "loop", true);
  // The failed call returns null and logs an error, and the entry that was playing stays current,
  // being the same object as before.
  EXPECT_EQ(state.SetAnimation(0, "walk", true), nullptr);
  EXPECT_EQ(state.Current(0), loop);
  ASSERT_EQ(Logged(LogType::Error).size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(Logged(LogType::Error)[0].rfind("Animation not found: walk", 0), 0u);
}

TEST_F(Skeletal, TheViewAdvancesWithTheFramesAndShowsTheCurrentImage) {
  GameObject* go = GameObject::Create("View", true);
  // The object is switched off before the component is added, so that Awake waits until asset and
  // startingAnimation are set.
  go->SetActive(false);
  auto* view = go->AddComponent<SkeletalView>();
  view->asset = "Anim/bg.json";
  view->startingAnimation = "loop";
  go->SetActive(true);  // Awake sets the starting animation
  EXPECT_EQ(FrameColor(view->currentSprite()), Color::Red());
  // 31 steps of 1/60 s make about 0.517 s, just past the change to the green frame at 0.5. One
  // step fewer would land on the boundary, where rounding could decide the result.
  engine.RunFrames(32);  // the first frame has no time step; then 31 of 1/60 s
  EXPECT_EQ(FrameColor(view->currentSprite()), Color::Green());

  // A missing asset is one error and an empty state, never none.
  auto* broken = GameObject::Create("Broken", true)->AddComponent<SkeletalView>();
  broken->asset = "Anim/none.json";
  ASSERT_NE(broken->animationState(), nullptr);
  EXPECT_EQ(broken->animationState()->SetAnimation(0, "loop", true), nullptr);
  EXPECT_EQ(broken->currentSprite(), nullptr);
  const auto errors = Logged(LogType::Error);
  // One error is for the missing asset and one for "loop", which the empty state cannot find.
  // Asking for the state again and for the sprite must add no more.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("no animation asset \"Anim/none.json\""), std::string::npos);
}

}  // namespace
}  // namespace hotshell::skeletal
