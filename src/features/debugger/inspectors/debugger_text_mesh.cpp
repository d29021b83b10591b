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

  inspectors::FloatRow("Offset Z: ", _target->offsetZ(), [&](float v) { _target->offsetZ(v); });
  inspectors::FloatRow("Character Size: ", _target->characterSize(), [&](float v) { _target->characterSize(v); });
  inspectors::FloatRow("Line Spacing: ", _target->lineSpacing(), [&](float v) { _target->lineSpacing(v); });
  inspectors::FloatRow("Tab Size: ", _target->tabSize(), [&](float v) { _target->tabSize(v); });
  inspectors::IntRow("Font Size: ", _target->fontSize(), [&](int32_t v) { _target->fontSize(v); });
}

}  // namespace hotshell
