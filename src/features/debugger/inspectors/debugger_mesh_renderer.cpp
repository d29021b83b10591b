/*
 * Hands the renderer that OnEnable casts from Target to RendererRows, which draws and writes back
 * all the settings.
 */
#include "features/debugger/inspectors/debugger_mesh_renderer.h"

#include "features/debugger/inspectors/inspector_rows.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerMeshRenderer, MeshRenderer);

void DebuggerMeshRenderer::OnEnable() { _target = Target.As<MeshRenderer>(); }

void DebuggerMeshRenderer::OnDebuggerGUI() { inspectors::RendererRows(*_target); }

}  // namespace hotshell
