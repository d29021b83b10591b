/*
 * Edits a UI rectangle's placement, then its anchored position and size, through the typed
 * reference OnEnable takes before the first pass.
 */
#include "features/debugger/inspectors/debugger_rect_transform.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerRectTransform, RectTransform);

void DebuggerRectTransform::OnEnable() { _target = Target.As<RectTransform>(); }

void DebuggerRectTransform::OnDebuggerGUI() {
  gui::BeginHorizontal();
  gui::Label("ChildCount: " + std::to_string(_target->childCount()));  // live, unlike the transform's
  gui::EndHorizontal();

  inspectors::PlacementRows(*_target);

  gui::BeginHorizontal();
  gui::Label("AnchoredPosition:", {gui::MinWidth(60)});
  // Read only after PlacementRows has run, so a move made there is picked up here instead of being
  // written over by an older position.
  _target->anchoredPosition3D(Vector3Field(_target->anchoredPosition3D()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  gui::Label("SizeDelta:", {gui::MinWidth(60)});
  _target->sizeDelta(Vector2Field(_target->sizeDelta()));
  gui::EndHorizontal();
}

}  // namespace hotshell
