#pragma once
// DebuggerButton: the enabled and interactable flags, the click event's stored listeners as at set-up,
// and a button that runs the click event.
#include <string>
#include <vector>

#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/ui/button.h"

namespace hotshell {

class DebuggerButton final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Button> _target;
  int _onClickEventCount = 0;
  std::vector<std::string> _onClickEvents;
};

}  // namespace hotshell
