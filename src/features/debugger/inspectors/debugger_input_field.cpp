/*
 * Edits an input field's text and the settings that govern typing, through the typed reference
 * OnEnable takes before the first pass.
 */
#include "features/debugger/inspectors/debugger_input_field.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerInputField, InputField);

void DebuggerInputField::OnEnable() { _target = Target.As<InputField>(); }

void DebuggerInputField::OnDebuggerGUI() {
  inspectors::ControlOpening(*_target);
  _target->readOnly(gui::Toggle(_target->readOnly(), "Read Only"));

  _target->text(inspectors::TextAreaRow("Text: ", _target->text()));

  inspectors::IntRow("Character Limit: ", _target->characterLimit(), [&](int32_t v) { _target->characterLimit(v); });

  // The two choices stack one toggle per line: they are drawn outside any row.
  gui::BeginHorizontal();
  gui::Label("Content Type: ");
  gui::EndHorizontal();
  // If the registry does not know this name, EnumField hands back the value it was given, so the
  // assignment leaves the content type as it was.
  _target->contentType(EnumField(_target->contentType(), "Hotshell.UI.ContentType"));

  gui::BeginHorizontal();
  gui::Label("Line Type: ");
  gui::EndHorizontal();
  _target->lineType(EnumField(_target->lineType(), "Hotshell.UI.LineType"));
}

}  // namespace hotshell
