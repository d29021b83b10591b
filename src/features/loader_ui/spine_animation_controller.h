#pragma once
// SpineAnimationController: drives the animated background. It loops a default animation and, on
// request, plays one animation once before falling back to the default loop. Every request goes
// to track 0 of the view's animation state and replaces what plays there.
#include <string>
#include <vector>

#include "engine/component.h"
#include "runtimes/skeletal.h"

namespace hotshell {

class SpineAnimationController : public Behaviour {
 public:
  Ref<skeletal::SkeletalView> spineAnimation;  // renders the skeleton and owns its animation state
  std::string defaultAnimation;                // loops by default

  void StartTransitionAniamtion();  // the default animation, looping
  // onceAniName once; when it completes the default loops again and the handler goes away.
  void StartPlayInitAniamtion(const std::string& onceAniName);

  void OnEnable() override;
  void OnDestroy() override;

 private:
  void OnFirstAnimationComplete(skeletal::TrackEntry& trackEntry);
  skeletal::AnimationState* State() const;  // none, with an error in the log, without a view
  // One registration per StartPlayInitAniamtion; each completion removes the latest, as the
  // handler unregisters itself once per registration.
  std::vector<int> _registrations;
};

}  // namespace hotshell
