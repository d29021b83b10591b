#pragma once
// The animator: drives the skeletal animation state of the SkeletalView on its object at its own
// speed. While an object has an animator, its view no longer advances itself: speed 2 plays
// twice as fast, speed 0 or a disabled animator holds the current frame.
#include <string>

#include "engine/component.h"

namespace hotshell::skeletal {

class AnimationState;
class SkeletalView;

class Animator : public Behaviour {
 public:
  float speed() const { return _speed; }
  void speed(float value);  // finite; negative speeds are refused (ReflectionError)

  // The state it drives: the view's on this object; none without a view.
  AnimationState* animationState() const;
  // Plays a named animation on track 0 from its start.
  void Play(const std::string& name, bool loop);
  // Seconds the animation on track 0 has played; 0 when nothing plays.
  float time() const;

  void Update() override;

 private:
  SkeletalView* View() const;
  float _speed = 1;
};

}  // namespace hotshell::skeletal
