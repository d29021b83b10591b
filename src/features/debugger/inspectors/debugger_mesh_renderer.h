#pragma once
// DebuggerMeshRenderer: a mesh renderer's enabled flag and shadow settings.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/world/mesh_renderer.h"

namespace hotshell {

class DebuggerMeshRenderer final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<MeshRenderer> _target;
};

}  // namespace hotshell
