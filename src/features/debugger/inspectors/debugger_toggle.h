#pragma once
// DebuggerToggle: the button inspector's twin for a toggle's value-changed event, plus its on state.
#include <string>
#include <vector>

#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/ui/toggle.h"

namespace hotshell {

class DebuggerToggle final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Toggle> _target;
  int _onValueChangedEventCount = 0;
  std::vector<std::string> _onValueChangedEvents;
};

}  // namespace hotshell
