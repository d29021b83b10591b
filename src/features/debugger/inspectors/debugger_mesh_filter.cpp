/*
 * Shows a mesh filter's mesh, read only: the name is looked up on every pass, the vertex count
 * only in OnEnable.
 */
#include "features/debugger/inspectors/debugger_mesh_filter.h"

#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerMeshFilter, MeshFilter);

void DebuggerMeshFilter::OnEnable() {
  _target = Target.As<MeshFilter>();
  // "0" covers both a failed cast and a filter without a mesh.
  _vertexCount = _target && _target->mesh() ? std::to_string(_target->mesh()->vertexCount()) : "0";
}

void DebuggerMeshFilter::OnDebuggerGUI() {
  gui::BeginHorizontal();
  gui::Label("Mesh: " + (_target->mesh() ? _target->mesh()->name() : std::string("None")));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Vertex Count: " + _vertexCount);
  gui::EndHorizontal();
}

}  // namespace hotshell
