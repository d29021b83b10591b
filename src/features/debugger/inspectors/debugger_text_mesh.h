#pragma once
// DebuggerTextMesh: a text mesh's text, depth offset, sizes and spacing.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/world/text_mesh.h"

namespace hotshell {

class DebuggerTextMesh final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<TextMesh> _target;
};

}  // namespace hotshell
