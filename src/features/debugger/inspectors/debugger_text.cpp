#include "features/debugger/inspectors/debugger_text.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerText, Text);

void DebuggerText::OnEnable() { _target = Target.As<Text>(); }

void DebuggerText::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  _target->raycastTarget(gui::Toggle(_target->raycastTarget(), "Raycast Target"));

  _target->text(inspectors::TextAreaRow("Text: ", _target->text()));

  gui::BeginHorizontal();
  gui::Label("Font Style: ");
  gui::EndHorizontal();
  gui::BeginHorizontal();
  _target->fontStyle(EnumField(_target->fontStyle(), "Hotshell.UI.FontStyle"));
  gui::EndHorizontal();

  _target->fontSize(inspectors::IntRow("Font Size: ", _target->fontSize()));

  _target->lineSpacing(inspectors::FloatRow("Line Spacing: ", _target->lineSpacing()));

  gui::BeginHorizontal();
  _target->supportRichText(gui::Toggle(_target->supportRichText(), "Rich Text"));
  gui::EndHorizontal();
}

}  // namespace hotshell
