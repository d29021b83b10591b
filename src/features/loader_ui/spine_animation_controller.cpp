/*
 * Plays skeletal animations on track 0 of a view's animation state: a looping default, and
 * one-shots that hand back to it. Enabling starts the loop; a one-shot replaces it and adds a
 * completion handler, which restores the loop and removes a registration. Handler ids still
 * pending at destruction are removed from the state.
 */
#include "features/loader_ui/spine_animation_controller.h"

#include <fmt/format.h>

#include "engine/component.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"

namespace hotshell {

// Callers must test for null: a missing view then costs one logged error per request and nothing
// plays.
skeletal::AnimationState* SpineAnimationController::State() const {
  if (!spineAnimation) {
    Debug::LogError(fmt::format("SpineAnimationController \"{0}\": spineAnimation is not set", name()));
    return nullptr;
  }
  return spineAnimation->animationState();
}

void SpineAnimationController::OnEnable() { StartTransitionAniamtion(); }

void SpineAnimationController::StartTransitionAniamtion() {
  if (skeletal::AnimationState* state = State()) state->SetAnimation(0, defaultAnimation, true);
}

void SpineAnimationController::StartPlayInitAniamtion(const std::string& onceAniName) {
  skeletal::AnimationState* state = State();
  if (!state) return;
  state->SetAnimation(0, onceAniName, false);
  const Ref<SpineAnimationController> self(this);
  // The state holds this handler, so it captures a Ref and tests it before the call, instead of
  // relying on a raw this.
  _registrations.push_back(state->AddCompleteHandler([self](skeletal::TrackEntry& entry) {
    if (self) self->OnFirstAnimationComplete(entry);
  }));
}

void SpineAnimationController::OnFirstAnimationComplete(skeletal::TrackEntry&) {
  skeletal::AnimationState* state = State();
  if (!state) return;
  state->SetAnimation(0, defaultAnimation, true);
  // A handler left registered would run at the next completion on this state and set the default
  // animation again.
  if (!_registrations.empty()) {
    state->RemoveCompleteHandler(_registrations.back());
    _registrations.pop_back();
  }
}

void SpineAnimationController::OnDestroy() {
  // The view may outlive this controller: take the handlers off its state.
  if (!spineAnimation) return;
  for (int id : _registrations) spineAnimation->animationState()->RemoveCompleteHandler(id);
  _registrations.clear();
}

HOTSHELL_REGISTER_TYPES(SpineAnimationControllerTypes) {
  registry.Component<SpineAnimationController, Behaviour>("Hotshell.LoaderUI.SpineAnimationController",
                                                          modules::kLauncher)
      .Field("spineAnimation", &SpineAnimationController::spineAnimation)
      .Field("defaultAnimation", &SpineAnimationController::defaultAnimation)
      .Method("StartTransitionAniamtion", &SpineAnimationController::StartTransitionAniamtion)
      .Method("StartPlayInitAniamtion", &SpineAnimationController::StartPlayInitAniamtion);
}

}  // namespace hotshell
