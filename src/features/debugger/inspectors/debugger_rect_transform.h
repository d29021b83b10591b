#pragma once
// DebuggerRectTransform: a UI rectangle's placement, live child count, anchored position and size.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/transform.h"

namespace hotshell {

class DebuggerRectTransform final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<RectTransform> _target;
};

}  // namespace hotshell
