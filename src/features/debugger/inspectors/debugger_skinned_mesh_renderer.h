#pragma once
// DebuggerSkinnedMeshRenderer: a skinned renderer's enabled flag, shadow settings and bone count.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/world/skinned_mesh_renderer.h"

namespace hotshell {

class DebuggerSkinnedMeshRenderer final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<SkinnedMeshRenderer> _target;
};

}  // namespace hotshell
