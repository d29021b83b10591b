#pragma once
// DebuggerComponentBase: the base of the component inspectors the debugger's Scene tab shows
// under the selected component. The host makes an inspector with its parameterless constructor,
// sets Target, calls OnEnable once, then OnDebuggerGUI on every GUI pass while it is shown.
// OnDebuggerGUI reads each property, passes it through a widget and writes the answer back at
// once, on every pass.
//
// The widgets draw text fields (or toggles) with the default styles and no size options, into
// whatever group the caller has open, and never a label of their own. A text that does not parse
// (or names no finite number) leaves the value as it was; the next pass shows the value's text
// again. A number field reports an edit once: while its text stays as typed, later passes give back
// the value they were handed, so a setter that refuses the value is asked once, not on every pass.
//
// Numbers are shown in their shortest round-trip form ("0.1", "1e+20", "-3"), which the same
// widget reads back to the same number (NumberText and ParseFloat / ParseInt below).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/registry.h"
#include "features/debugger/inspectors/custom_debugger_attribute.h"
#include "services/math.h"

namespace hotshell {

class DebuggerComponentBase {
 public:
  virtual ~DebuggerComponentBase() = default;
  DebuggerComponentBase(const DebuggerComponentBase&) = delete;
  DebuggerComponentBase& operator=(const DebuggerComponentBase&) = delete;

  Ref<Component> Target;  // the inspected component; its object owns it

  virtual void OnEnable() = 0;       // set-up, once, after Target is set
  virtual void OnDebuggerGUI() = 0;  // draw, on every GUI pass while shown
  virtual void Reset() { Target.reset(); }

  // What the host calls on every pass: OnDebuggerGUI, with the number fields counted from the
  // first, which is how a field's edit is known again on the next pass.
  void DrawGUI();

 protected:
  DebuggerComponentBase() = default;

  static Vector3 Vector3Field(Vector3 value);
  static Vector2 Vector2Field(Vector2 value);
  static float FloatField(float value);
  // A swatch of the colour (opaque, so a clear one still shows) and its four numbers.
  static Color ColorField(Color value);
  static int32_t IntField(int32_t value);
  // One toggle per value the enumeration defines, in ascending order, named as the registry
  // names them: a radio group. An enumeration the registry lacks draws nothing.
  template <class E>
  static E EnumField(E value, const char* enumName) {
    return static_cast<E>(EnumField(static_cast<int64_t>(value), enumName));
  }
  static int64_t EnumField(int64_t value, const char* enumName);

  // True when the text a number field returned is an edit not reported before: it differs from
  // the shown text and is not the same typing the same field reported on an earlier pass.
  static bool NewEdit(const std::string& shown, const std::string& edited);
};

// The text forms the widgets show and read back.
std::string NumberText(float value);
std::string NumberText(int32_t value);
std::optional<float> ParseFloat(std::string_view text);   // the whole text as a finite number, or nothing
std::optional<int32_t> ParseInt(std::string_view text);   // the whole text in 32 bits, or nothing

}  // namespace hotshell
