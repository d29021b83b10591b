/*
 * Edits how an image is filled, coloured and hit by the pointer. OnEnable narrows Target to an
 * Image once, before the first pass, and drawing then reads and writes through that same
 * reference.
 */
#include "features/debugger/inspectors/debugger_image.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerImage, Image);

void DebuggerImage::OnEnable() { _target = Target.As<Image>(); }

void DebuggerImage::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);
  _target->raycastTarget(gui::Toggle(_target->raycastTarget(), "Raycast Target"));

  inspectors::FloatRow("Fill Amount: ", _target->fillAmount(), [&](float v) { _target->fillAmount(v); });
  _target->fillCenter(inspectors::ToggleRow(_target->fillCenter(), "Fill Center"));
  inspectors::ColorRow("Color: ", _target->color(), [&](Color c) { _target->color(c); });
}

}  // namespace hotshell
