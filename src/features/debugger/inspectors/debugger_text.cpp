/*
 * Edits a text component's wording and look through the typed reference OnEnable takes before the
 * first pass. Each setting is read from the live component as its row is drawn.
 */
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
  // The label's row is closed first, so the style toggles share a line of their own below it.
  // Exactly the value EnumField returns is written back, changed or not.
  _target->fontStyle(EnumField(_target->fontStyle(), "Hotshell.UI.FontStyle"));
  gui::EndHorizontal();

  inspectors::IntRow("Font Size: ", _target->fontSize(), [&](int32_t v) { _target->fontSize(v); });

  inspectors::FloatRow("Line Spacing: ", _target->lineSpacing(), [&](float v) { _target->lineSpacing(v); });

  gui::BeginHorizontal();
  _target->supportRichText(gui::Toggle(_target->supportRichText(), "Rich Text"));
  gui::EndHorizontal();
  inspectors::ColorRow("Color: ", _target->color(), [&](Color c) { _target->color(c); });
}

}  // namespace hotshell
