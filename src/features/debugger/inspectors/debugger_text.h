#pragma once
// DebuggerText: a UI text's text, style, size, spacing and flags.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/ui/text.h"

namespace hotshell {

class DebuggerText final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Text> _target;
};

}  // namespace hotshell
