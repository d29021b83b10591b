#pragma once
// DebuggerMeshFilter: the filter's mesh by name and its vertex count as at set-up.
#include <string>

#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/world/mesh_renderer.h"

namespace hotshell {

class DebuggerMeshFilter final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<MeshFilter> _target;
  std::string _vertexCount = "0";
};

}  // namespace hotshell
