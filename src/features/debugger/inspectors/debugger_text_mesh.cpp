/*
 * Edits a world text mesh. It has no enabled toggle, so it sets no content colour, and most of its
 * rows come from the shared label-and-number helpers.
 */
#include "features/debugger/inspectors/debugger_text_mesh.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerTextMesh, TextMesh);

void DebuggerTextMesh::OnEnable() { _target = Target.As<TextMesh>(); }

void DebuggerTextMesh::OnDebuggerGUI() {
  gui::BeginHorizontal();
  gui::Label("Text: ");
  _target->text(gui::TextArea(_target->text()));
  gui::EndHorizontal();

  _target->offsetZ(inspectors::FloatRow("Offset Z: ", _target->offsetZ()));
  _target->characterSize(inspectors::FloatRow("Character Size: ", _target->characterSize()));
  _target->lineSpacing(inspectors::FloatRow("Line Spacing: ", _target->lineSpacing()));
  _target->tabSize(inspectors::FloatRow("Tab Size: ", _target->tabSize()));
  // The one whole-number row here; a fraction typed into it leaves the size unchanged.
  _target->fontSize(inspectors::IntRow("Font Size: ", _target->fontSize()));
}

}  // namespace hotshell
