#pragma once
// DebuggerScriptFields: the generic inspector of a game's own (script) components, shown when
// app.json's "debugger" asks for "scriptFields". One row per declared public field, in the order the
// runtime keeps them (by name): numbers, text, booleans, vectors and colours in the inspector's own widgets and written
// back on an edit; object references by name, and kinds without a widget, read only. A value the
// field refuses is logged once for that edit and the rows below are drawn all the same.
#include "features/debugger/inspectors/debugger_component_base.h"

namespace hotshell {

struct FieldInfo;

class DebuggerScriptFields final : public DebuggerComponentBase {
 public:
  void OnEnable() override {}
  void OnDebuggerGUI() override;

 private:
  void FieldRow(const FieldInfo& field);
};

}  // namespace hotshell
