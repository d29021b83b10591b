#pragma once
// DebuggerTransform: the placement of a scene object, its child count as at set-up, and nudges of
// 0.1 along its own axes while a nudge button is held.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/transform.h"

namespace hotshell {

class DebuggerTransform final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Transform> _target;
  int _childCount = 0;
};

}  // namespace hotshell
