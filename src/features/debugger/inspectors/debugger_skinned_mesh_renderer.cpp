/*
 * Draws the shared renderer rows, then a read-only bone count.
 */
#include "features/debugger/inspectors/debugger_skinned_mesh_renderer.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerSkinnedMeshRenderer, SkinnedMeshRenderer);

void DebuggerSkinnedMeshRenderer::OnEnable() { _target = Target.As<SkinnedMeshRenderer>(); }

void DebuggerSkinnedMeshRenderer::OnDebuggerGUI() {
  // This also sets the content colour, so the bone count below is dimmed while the renderer is
  // disabled.
  inspectors::RendererRows(*_target);
  gui::BeginHorizontal();
  gui::Label("Bones: " + std::to_string(_target->boneCount()));
  gui::EndHorizontal();
}

}  // namespace hotshell
