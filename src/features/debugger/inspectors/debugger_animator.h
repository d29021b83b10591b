#pragma once
// DebuggerAnimator: an animator's enabled flag and playback speed.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "runtimes/skeletal/animator.h"

namespace hotshell {

class DebuggerAnimator final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<skeletal::Animator> _target;
};

}  // namespace hotshell
