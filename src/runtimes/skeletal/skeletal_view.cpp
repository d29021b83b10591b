// The view component and its registry entry.
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/time.h"
#include "runtimes/skeletal.h"
#include "runtimes/skeletal/animator.h"

namespace hotshell::skeletal {

AnimationState* SkeletalView::animationState() {
  if (_state) return _state.get();
  std::shared_ptr<AnimationAsset> data;
  try {
    data = AnimationAsset::Load(asset);
    if (!data) Debug::LogError("SkeletalView \"" + name() + "\": no animation asset \"" + asset + "\" in the resources");
  } catch (const std::exception& e) {
    Debug::LogError("SkeletalView \"" + name() + "\": " + e.what());
  }
  // Made even when loading failed, with no asset inside, so later calls return early and the error
  // is not logged again. It also means that changing the asset path afterwards has no effect.
  _state = std::make_unique<AnimationState>(std::move(data));
  return _state.get();
}

std::shared_ptr<Sprite> SkeletalView::currentSprite() const {
  if (!_state) return nullptr;
  const auto& tracks = _state->tracks();
  // The map is ordered by track index, so walking it backwards tries the highest track first.
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
    if (const Frame* frame = it->second->CurrentFrame()) return frame->sprite;
  return nullptr;
}

void SkeletalView::Awake() {
  // Without a starting animation the asset is not loaded here but on the first call to
  // animationState.
  if (!startingAnimation.empty()) animationState()->SetAnimation(0, startingAnimation, startingLoop);
}

void SkeletalView::Update() {
  // Tests only that an Animator is present, not that it is enabled, which is how a disabled one
  // holds the frame.
  if (gameObject()->GetComponent<Animator>()) return;  // the animator drives this view's state
  if (_state) _state->Update(Time::deltaTime() * timeScale);
}

HOTSHELL_REGISTER_TYPES(SkeletalTypes) {
  registry.Component<SkeletalView, Widget>("Hotshell.Skeletal.SkeletalView", modules::kEngineUI)
      .Field("asset", &SkeletalView::asset)
      .Field("startingAnimation", &SkeletalView::startingAnimation)
      .Field("startingLoop", &SkeletalView::startingLoop)
      .Field("timeScale", &SkeletalView::timeScale);
}

}  // namespace hotshell::skeletal
