#pragma once
// DebuggerSlider: a slider's flags and its value on a slider over the component's own range.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/ui/slider.h"

namespace hotshell {

class DebuggerSlider final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Slider> _target;
};

}  // namespace hotshell
