#pragma once
// DebuggerInputField: an input field's flags, text, limit, content type and line type.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/ui/input_field.h"

namespace hotshell {

class DebuggerInputField final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<InputField> _target;
};

}  // namespace hotshell
