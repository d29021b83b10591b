/*
 * Forwards playback to the animation state of the SkeletalView on the same object, looking the
 * view up afresh on each call, so without a view Play and Update do nothing.
 */
#include "runtimes/skeletal/animator.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/time.h"
#include "runtimes/skeletal.h"

namespace hotshell::skeletal {

void Animator::speed(float value) {
  _speed = CheckedRange(value, 0.0f);
}

SkeletalView* Animator::View() const { return gameObject() ? gameObject()->GetComponent<SkeletalView>() : nullptr; }

AnimationState* Animator::animationState() const {
  SkeletalView* view = View();
  return view ? view->animationState() : nullptr;
}

void Animator::Play(const std::string& name, bool loop) {
  if (AnimationState* state = animationState()) state->SetAnimation(0, name, loop);
}

// Not wrapped for loops: 4 s into a looping 1.6 s animation this gives 4, not 0.8.
float Animator::time() const {
  const AnimationState* state = animationState();
  const auto entry = state ? state->Current(0) : nullptr;
  return entry ? entry->trackTime() : 0;
}

void Animator::Update() {
  SkeletalView* view = View();
  // The state needs no null check, as a view with a bad asset supplies an empty one. A 0.02 s
  // frame at timeScale 0.5 and speed 3 passes on 0.03 s.
  if (view && _speed > 0) view->animationState()->Update(Time::deltaTime() * view->timeScale * _speed);
}

HOTSHELL_REGISTER_TYPES(AnimatorTypes) {
  // Play with a name alone loops.
  registry.Component<Animator, Behaviour>("Hotshell.Engine.Animator", modules::kEngine)
      .Property<float>("speed", &Animator::speed, &Animator::speed)
      .ReadOnly("time", &Animator::time)
      .Method("Play", +[](Animator& a, std::string name) { a.Play(name, true); })
      .Method("Play", &Animator::Play);
}

}  // namespace hotshell::skeletal
