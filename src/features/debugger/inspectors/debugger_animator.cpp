/*
 * Shows an animator's playback speed for editing below its enabled flag. OnEnable must run first,
 * since drawing goes through the typed reference it takes.
 */
#include "features/debugger/inspectors/debugger_animator.h"

#include "features/debugger/inspectors/inspector_rows.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerAnimator, skeletal::Animator);

void DebuggerAnimator::OnEnable() { _target = Target.As<skeletal::Animator>(); }

void DebuggerAnimator::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  inspectors::FloatRow("Speed: ", _target->speed(), [&](float v) { _target->speed(v); });
}

}  // namespace hotshell
