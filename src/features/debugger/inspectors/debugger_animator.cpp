/*
 * Draws an animator's enabled flag and speed field, writing the speed back on every draw; OnEnable
 * binds the typed reference that drawing dereferences.
 */
#include "features/debugger/inspectors/debugger_animator.h"

#include "features/debugger/inspectors/inspector_rows.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerAnimator, skeletal::Animator);

void DebuggerAnimator::OnEnable() { _target = Target.As<skeletal::Animator>(); }

void DebuggerAnimator::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  _target->speed(inspectors::FloatRow("Speed: ", _target->speed()));
}

}  // namespace hotshell
