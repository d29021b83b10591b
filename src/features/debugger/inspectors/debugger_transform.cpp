/*
 * Edits a transform through the shared placement rows and moves it with held buttons; the child
 * count is the one OnEnable read.
 */
#include "features/debugger/inspectors/debugger_transform.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerTransform, Transform);

void DebuggerTransform::OnEnable() {
  _target = Target.As<Transform>();
  _childCount = _target ? _target->childCount() : 0;
}

void DebuggerTransform::OnDebuggerGUI() {
  gui::BeginHorizontal();
  gui::Label("ChildCount: " + std::to_string(_childCount));
  gui::EndHorizontal();

  inspectors::PlacementRows(*_target);

  // One step per report of a held button: the speed follows the pass rate.
  static constexpr struct {
    const char* text;
    Vector3 step;
  } kNudges[] = {
      {"x-", {-0.1f, 0, 0}}, {"x+", {0.1f, 0, 0}}, {"y-", {0, -0.1f, 0}},
      {"y+", {0, 0.1f, 0}},  {"z-", {0, 0, -0.1f}}, {"z+", {0, 0, 0.1f}},
  };
  gui::BeginHorizontal();
  // Nudges come after the placement rows, whose write-back would otherwise use values read before
  // the move. Ten passes with "x+" held move the object 1 unit, and the fields show each step on
  // the next pass.
  for (const auto& nudge : kNudges)
    if (gui::RepeatButton(nudge.text)) _target->Translate(nudge.step, Space::Self);
  gui::EndHorizontal();
}

}  // namespace hotshell
