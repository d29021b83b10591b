/*
 * Turns pointer phases, typed text and editing keys into actions on the controls of the loaded
 * scenes. A press finds its control by walking the layout and records it in _held under the
 * pointer's id; moves and the release then act on that record, not on whatever lies under the
 * pointer. A click on an input field sets _focused, and from then on text, composition and keys
 * reach that field through Editing until EndEditing clears it.
 */
#include "engine/ui/ui_input.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/type_dispatch.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/widget.h"

namespace hotshell {
namespace {

bool IsRaycastTarget(const GameObject& object) {
  for (Component* c : object.GetComponents())
    if (auto* widget = dynamic_cast<Widget*>(c); widget && widget->enabled() && widget->raycastTarget()) return true;
  return false;
}

// The first enabled control in component order wins; a disabled one is passed over, so ControlAt
// goes on to the parents.
Control* ControlOn(const GameObject& object) {
  for (Component* c : object.GetComponents())
    if (auto* control = dynamic_cast<Control*>(c); control && control->enabled()) return control;
  return nullptr;
}

// The rectangle a slider's value runs across: the area its handle (or fill) moves in, else its own.
const RectTransform* TrackOf(const Slider& slider) {
  for (const RectTransform* part : {slider.handleRect.get(), slider.fillRect.get()})
    if (part)
      if (const auto* area = dynamic_cast<const RectTransform*>(part->parent())) return area;
  // Null when the slider has no RectTransform of its own, which Drag checks for.
  return dynamic_cast<const RectTransform*>(slider.transform());
}

}  // namespace

int UIInput::width() const { return _width > 0 ? _width : Screen::width(); }
int UIInput::height() const { return _height > 0 ? _height : Screen::height(); }

Control* UIInput::ControlAt(Vector2 position) const {
  GameObject* top = nullptr;
  UILayout::Walk(width(), height(), [&](GameObject& object, const UILayout::Placement& placement) {
    if (placement.Contains(position) && IsRaycastTarget(object)) top = &object;  // later is on top
  });
  // Interactability is not tested here: a control that is not interactable is still returned, so
  // it blocks whatever lies behind it.
  for (Transform* t = top ? top->transform() : nullptr; t; t = t->parent())
    if (Control* control = ControlOn(*t->gameObject())) return control;
  return nullptr;
}

void UIInput::Pointer(const PointerEvent& event) {
  switch (event.phase) {
    case PointerPhase::Down: Press(event.id, event.position); break;
    case PointerPhase::Move: Drag(event.id, event.position); break;
    case PointerPhase::Up: Release(event.id, event.position, false); break;
    case PointerPhase::Cancel: Release(event.id, event.position, true); break;
  }
}

void UIInput::Press(int64_t id, Vector2 position) {
  Release(id, position, true);  // a pointer that never reported its release
  Control* control = ControlAt(position);
  // Comes before the interactable check, so a press on empty space or on a disabled control ends
  // editing too, while one on the focused field keeps it.
  if (_focused && _focused.get() != control) EndEditing();
  if (!control || !control->IsInteractable()) return;
  _held[id] = Ref<Control>(control);
  control->pressed(true);
  // Moves a slider to the pressed point at once, without waiting for a move.
  Drag(id, position);
}

void UIInput::Drag(int64_t id, Vector2 position) {
  const auto held = _held.find(id);
  if (held == _held.end()) return;
  Control* control = held->second.get();
  if (!control) return;
  if (auto* slider = dynamic_cast<Slider*>(control)) {
    const RectTransform* track = TrackOf(*slider);
    if (!track || !slider->IsInteractable()) return;
    // Along the track as it is drawn: a turned slider runs along its own turned axis.
    const UILayout::Placement placed = UILayout::Place(*track, width(), height());
    const Rect area = placed.screen;
    const float x = placed.turned() ? placed.Unturn(position).x : position.x;
    // With the track at x 100 and 200 wide, a pointer at 150 gives 0.25, which on a range of 0 to
    // 10 is 2.5. NaN, from a track turned edge-on, is tested first because clamp would pass it
    // through.
    const float at = area.width > 0 && !std::isnan(x) ? std::clamp((x - area.x) / area.width, 0.0f, 1.0f) : 0.0f;
    slider->value(slider->minValue() + at * (slider->maxValue() - slider->minValue()));
    return;
  }
  control->pressed(ControlAt(position) == control);  // pressed only while the pointer is over it
}

void UIInput::Release(int64_t id, Vector2 position, bool cancelled) {
  const auto held = _held.find(id);
  if (held == _held.end()) return;
  Control* control = held->second.get();
  // The control is read before this, since erasing invalidates the iterator.
  _held.erase(held);
  if (!control) return;
  control->pressed(false);
  if (cancelled || ControlAt(position) != control || !control->IsInteractable()) return;
  Clicks()(*control, *this);
}

// What a click that ends on the control it began on does, by the control's type.
const TypeDispatch<UIInput&>& UIInput::Clicks() {
  static const auto clicks = TypeDispatch<UIInput&>()
                                 .On<Button>([](Button& button, UIInput&) { button.Click(); })
                                 .On<Toggle>([](Toggle& toggle, UIInput&) { toggle.Click(); })
                                 .On<InputField>([](InputField& field, UIInput& input) { input.Focus(&field); });
  return clicks;
}

void UIInput::Focus(InputField* field) {
  // Clicking the focused field again must not replace _textWhenFocused, or Escape would restore a
  // half-edited text.
  if (_focused.get() == field) return;
  EndEditing();
  _focused = Ref<InputField>(field);
  _textWhenFocused = field->text();
}

void UIInput::EndEditing(bool restore) {
  InputField* field = _focused.get();
  // Cleared before any event runs, so a handler that calls EndEditing again finds no field and
  // onEndEdit is not repeated.
  _focused.reset();
  if (!field) return;
  field->composition("");
  // Precedes the event, so onEndEdit receives the restored text.
  if (restore) field->text(_textWhenFocused);
  field->onEndEdit.Invoke(field->text());
}

InputField* UIInput::Editing() {
  InputField* field = _focused.get();
  // A field that stops being interactable while focused loses the focus only here, at the next
  // text, composition or key; its text is kept.
  if (field && !field->IsInteractable()) {
    EndEditing();
    return nullptr;
  }
  return field;
}

void UIInput::Text(const std::string& utf8) {
  if (InputField* field = Editing()) {
    // The committed text takes the place of the composition, which would otherwise still show
    // after it.
    field->composition("");
    field->Type(utf8);
  }
}

void UIInput::Composition(const std::string& utf8) {
  if (InputField* field = Editing()) field->composition(utf8);
}

void UIInput::Key(EditKey key) {
  InputField* field = Editing();
  // While the input method composes, the keys are its own.
  if (!field || !field->composition().empty()) return;
  switch (key) {
    case EditKey::Backspace: field->DeleteBack(); break;
    case EditKey::Enter:
      if (field->lineType() == LineType::MultiLineNewline) field->Type("\n");
      else EndEditing();
      break;
    case EditKey::Escape: EndEditing(true); break;
  }
}

}  // namespace hotshell
