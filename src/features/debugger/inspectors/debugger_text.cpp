#include "features/debugger/inspectors/debugger_text.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerText, Text);

void DebuggerText::OnEnable() { _target = Target.As<Text>(); }

void DebuggerText::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  _target->raycastTarget(gui::Toggle(_target->raycastTarget(), "Raycast Target"));

  gui::BeginHorizontal();
  gui::Label("Text: ");
  _target->text(gui::TextArea(_target->text()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Font Style: ");
  gui::EndHorizontal();
  gui::BeginHorizontal();
  _target->fontStyle(EnumField(_target->fontStyle(), "Hotshell.UI.FontStyle"));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Font Size: ");
  _target->fontSize(IntField(_target->fontSize()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("Line Spacing: ");
  _target->lineSpacing(FloatField(_target->lineSpacing()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  _target->supportRichText(gui::Toggle(_target->supportRichText(), "Rich Text"));
  gui::EndHorizontal();
  inspectors::ColorRow("Color: ", _target->color(), [&](Color c) { _target->color(c); });
}

}  // namespace hotshell
