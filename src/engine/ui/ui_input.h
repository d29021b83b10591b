#pragma once
// Pointer and keyboard input for the scenes' own widgets. The window layer translates its events
// (a mouse is one pointer, each finger of a touch screen another) into these and hands over only
// what its own GUI does not take. Positions are screen pixels, y down, as UILayout places widgets.
//
// A press lands on the topmost widget under the point that is a raycast target (drawing order:
// the last drawn is on top), and goes to the nearest control on that object or above it; a
// raycast target without a control above it (such as a dialog's mask) swallows the press. Only
// interactable controls respond:
//  - a Button clicks when the pointer is released over it, a Toggle then flips;
//  - a Slider follows the pointer from the press until the release;
//  - an InputField takes the keyboard focus; typed text, the input method's composition and the
//    editing keys go to it until Enter (on a single line, or a submitting multi-line field),
//    Escape (which restores the text it had when focused) or a press elsewhere ends editing.
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "engine/object.h"
#include "services/math.h"

namespace hotshell {

class Control;
class InputField;
template <class... Args>
class TypeDispatch;

enum class PointerPhase { Down, Move, Up, Cancel };

struct PointerEvent {
  static constexpr int64_t kMouse = std::numeric_limits<int64_t>::min();  // fingers have their own ids
  int64_t id = kMouse;
  PointerPhase phase = PointerPhase::Down;
  Vector2 position;  // screen pixels, y down
};

enum class EditKey { Backspace, Enter, Escape };

class UIInput {
 public:
  // Screen size in pixels for the layout; 0 reads the Screen's.
  void screenSize(int width, int height) { _width = width, _height = height; }

  void Pointer(const PointerEvent& event);
  void Text(const std::string& utf8);         // typed text (after the input method)
  void Composition(const std::string& utf8);  // the input method's text being composed; "" ends it
  void Key(EditKey key);

  // The control under a point that a press there would reach, or none.
  Control* ControlAt(Vector2 position) const;
  InputField* focused() const { return _focused.get(); }
  bool wantsTextInput() const { return _focused.get() != nullptr; }
  // Ends editing of the focused field (onEndEdit runs); restore puts back the text it had.
  void EndEditing(bool restore = false);

 private:
  void Press(int64_t id, Vector2 position);
  void Drag(int64_t id, Vector2 position);
  void Release(int64_t id, Vector2 position, bool cancelled);
  void Focus(InputField* field);
  static const TypeDispatch<UIInput&>& Clicks();
  InputField* Editing();  // the focused field while it can still take input
  int width() const;
  int height() const;

  std::map<int64_t, Ref<Control>> _held;  // pointers that went down on a control, by id
  Ref<InputField> _focused;
  std::string _textWhenFocused;
  int _width = 0, _height = 0;
};

}  // namespace hotshell
