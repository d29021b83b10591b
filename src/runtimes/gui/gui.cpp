// [SECTION] The skin
// [SECTION] State
// [SECTION] The null backend
// [SECTION] Calls
#include "runtimes/gui.h"

#include <algorithm>
#include <cctype>

#include "engine/log.h"

namespace hotshell::gui {

// [SECTION] The skin

Skin Skin::Default() {
  // The member initialisers in Skin already give each style its name and look, so only metrics are
  // set here. What is left out keeps the Style default: fontSize stays 0, for instance, which
  // FontSizeOf resolves to the skin's 16.
  Skin s;
  s.box.padding = {6, 6, 6, 6};
  s.box.alignment = TextAnchor::UpperCenter;
  // The order is left, right, top, bottom, not clockwise: 6 at each side and 3 above and below, so
  // horizontal() is 12 and vertical() is 6.
  s.button.padding = {6, 6, 3, 3};
  s.button.alignment = TextAnchor::MiddleCenter;
  s.button.stretchWidth = true;  // a row of buttons fills its group, as a tab bar wants
  s.toggle.padding = {2, 2, 2, 2};
  s.toggle.alignment = TextAnchor::MiddleLeft;
  s.label.padding = {2, 2, 3, 3};
  s.label.wordWrap = true;
  s.textField.padding = {4, 4, 3, 3};
  s.textArea.padding = {4, 4, 3, 3};
  s.textArea.wordWrap = true;
  s.window.padding = {8, 8, 8, 8};
  s.window.alignment = TextAnchor::UpperCenter;
  s.horizontalSlider.fixedHeight = 12;
  s.horizontalSliderThumb.fixedWidth = 12;
  // A scrollbar fixes only its thickness, height when horizontal and width when vertical; its
  // length stays 0, which means not fixed.
  s.horizontalScrollbar.fixedHeight = 14;
  s.horizontalScrollbarThumb.fixedHeight = 14;
  s.verticalScrollbar.fixedWidth = 14;
  s.verticalScrollbarThumb.fixedWidth = 14;
  return s;
}

namespace {

// Names of different length are never equal. The cast to unsigned char is needed because tolower
// is undefined for negative values, which a plain char can hold for bytes above 127.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// S deduces to Skin or const Skin, so one list serves both Find overloads and the returned pointer
// is const exactly when the skin is.
template <class S>
auto* FindIn(S& skin, std::string_view name) {
  // A style added to Skin must also be listed here, or Find will miss it. The match is on the
  // style's name field, not its member: assigning a whole Style over skin.box replaces the name
  // too, and "Box" is then found only if the new style carries that name.
  for (auto* style : {&skin.box, &skin.button, &skin.toggle, &skin.label, &skin.textField, &skin.textArea,
                      &skin.window, &skin.horizontalSlider, &skin.horizontalSliderThumb, &skin.horizontalScrollbar,
                      &skin.horizontalScrollbarThumb, &skin.verticalScrollbar, &skin.verticalScrollbarThumb})
    if (SameName(style->name, name)) return style;
  // The cast gives this return the same type as the one in the loop; with a bare nullptr the
  // deduction of auto* would fail.
  return static_cast<decltype(&skin.box)>(nullptr);
}

}  // namespace

Style* Skin::Find(std::string_view name) { return FindIn(*this, name); }
const Style* Skin::Find(std::string_view name) const { return FindIn(*this, name); }

const Style& Skin::Get(std::string_view name) const {
  if (const Style* s = Find(name)) return *s;
  // Nothing remembers a failed lookup, so a wrong name asked for on every pass logs on every pass.
  Debug::LogWarning("Unable to find style '" + std::string(name) + "' in skin");
  return label;
}

Skin& skin() {
  // Built on the first call and shared from then on, so a change made through the returned
  // reference lasts for later passes.
  static Skin s = Skin::Default();
  return s;
}

// [SECTION] State

namespace {

// ResetState assigns a fresh State, so these initialisers are the reset values and a field added
// here is reset with the others.
struct State {
  Color contentColor = Color::White();
  bool enabled = true;
  Matrix4x4 matrix;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

Color contentColor() { return state().contentColor; }
void contentColor(Color value) { state().contentColor = value; }
bool enabled() { return state().enabled; }
void enabled(bool value) { state().enabled = value; }
// This refers to the live state, not a snapshot: code that wants to restore the matrix later must
// copy it before setting another.
const Matrix4x4& matrix() { return state().matrix; }
void matrix(const Matrix4x4& value) { state().matrix = value; }
void ResetState() { state() = State{}; }

// [SECTION] The null backend

namespace {

// Draws nothing and reports no input; window functions still run, so their logic does.
class NullBackend final : public Backend {
 public:
  Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string&, const Style&) override {
    // Calling an empty std::function throws, hence the test. The contents run before Window
    // returns, as part of the call.
    if (draw) draw(id);
    return rect;
  }
  void DragWindow(Rect) override {}
  void BeginGroup(bool, const Style*, Options) override {}
  void EndGroup(bool) override {}
  Vector2 BeginScrollView(Vector2 position, const Style*, Options) override { return position; }
  void EndScrollView() override {}
  void FlexibleSpace() override {}
  // Rows is not overridden, so the base class version calls drawRow for every index: 1000 rows
  // mean 1000 calls here, even though nothing is visible.
  void Space(float) override {}
  void Label(const std::string&, const Style&, Options) override {}
  void LabelAt(Rect, const std::string&, const Style&) override {}
  void BoxAt(Rect, const std::string&, const Style&) override {}
  bool Button(const std::string&, const Style&, Options, bool) override { return false; }
  bool Toggle(bool value, const std::string&, const Style&, Options) override { return value; }
  std::string TextField(const std::string& text, const Style&, Options, bool) override { return text; }
  float HorizontalSlider(float value, float, float, const Style&, const Style&, Options) override { return value; }
};

NullBackend& nullBackend() {
  static NullBackend b;
  return b;
}

// Returns a reference to the pointer itself so that SetBackend can assign through it; null stands
// for the null backend.
Backend*& current() {
  static Backend* b = nullptr;
  return b;
}

}  // namespace

// Looked up on every call, so a change of backend takes effect from the very next GUI call, even
// in the middle of a pass.
Backend& backend() { return current() ? *current() : nullBackend(); }

// The pointer is not owned, so a backend must be replaced here before it is destroyed. The result
// is null, not the null backend's address, when none was set; passing it back therefore restores
// the earlier state exactly.
Backend* SetBackend(Backend* value) {
  Backend* previous = current();
  current() = value;
  return previous;
}

// [SECTION] Calls

Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string& title) {
  // The skin's style is read at call time, so edits to the skin show from the next call.
  return backend().Window(id, rect, draw, title, skin().window);
}
Rect Window(int id, Rect rect, const WindowFunction& draw, const std::string& title, const Style& style) {
  return backend().Window(id, rect, draw, title, style);
}
void DragWindow(Rect area) { backend().DragWindow(area); }

// A null style tells the backend that the group has none, as no skin style stands in for it. The
// options are an initializer_list whose array may die with the caller's expression, so a backend
// that needs them later must copy the elements.
void BeginHorizontal(Options options) { backend().BeginGroup(true, nullptr, options); }
void BeginHorizontal(const Style& style, Options options) { backend().BeginGroup(true, &style, options); }
void EndHorizontal() { backend().EndGroup(true); }
void BeginVertical(Options options) { backend().BeginGroup(false, nullptr, options); }
void BeginVertical(const Style& style, Options options) { backend().BeginGroup(false, &style, options); }
void EndVertical() { backend().EndGroup(false); }

Vector2 BeginScrollView(Vector2 position, Options options) {
  return backend().BeginScrollView(position, nullptr, options);
}
Vector2 BeginScrollView(Vector2 position, const Style& style, Options options) {
  return backend().BeginScrollView(position, &style, options);
}
void EndScrollView() { backend().EndScrollView(); }

void FlexibleSpace() { backend().FlexibleSpace(); }
void Space(float pixels) { backend().Space(pixels); }
void Rows(int count, float rowHeight, const std::function<void(int)>& drawRow) {
  // A zero or negative count or an empty function stops here, so through this call a backend gets
  // at least one row and a callable drawRow.
  if (count > 0 && drawRow) backend().Rows(count, rowHeight, drawRow);
}
void ScrollIntoView() { backend().ScrollIntoView(); }

void Label(const std::string& text, Options options) { backend().Label(text, skin().label, options); }
void Label(const std::string& text, const Style& style, Options options) { backend().Label(text, style, options); }
void Label(Rect rect, const std::string& text) { backend().LabelAt(rect, text, skin().label); }
void Label(Rect rect, const std::string& text, const Style& style) { backend().LabelAt(rect, text, style); }
void Box(Rect rect, const std::string& text) { backend().BoxAt(rect, text, skin().box); }
void Box(Rect rect, const std::string& text, const Style& style) { backend().BoxAt(rect, text, style); }

bool Button(const std::string& text, Options options) { return backend().Button(text, skin().button, options, false); }
bool Button(const std::string& text, const Style& style, Options options) {
  return backend().Button(text, style, options, false);
}
// Both button kinds share one backend method; the last argument selects reporting while held
// instead of on the click.
bool RepeatButton(const std::string& text, Options options) {
  return backend().Button(text, skin().button, options, true);
}
bool RepeatButton(const std::string& text, const Style& style, Options options) {
  return backend().Button(text, style, options, true);
}
bool Toggle(bool value, const std::string& text, Options options) {
  return backend().Toggle(value, text, skin().toggle, options);
}
bool Toggle(bool value, const std::string& text, const Style& style, Options options) {
  return backend().Toggle(value, text, style, options);
}

std::string TextField(const std::string& text, Options options) {
  return backend().TextField(text, skin().textField, options, false);
}
std::string TextField(const std::string& text, const Style& style, Options options) {
  return backend().TextField(text, style, options, false);
}
// Shares the backend's TextField with the single-line form: the final true asks for several lines,
// and the skin's textArea style adds word wrap.
std::string TextArea(const std::string& text, Options options) {
  return backend().TextField(text, skin().textArea, options, true);
}
std::string TextArea(const std::string& text, const Style& style, Options options) {
  return backend().TextField(text, style, options, true);
}

float HorizontalSlider(float value, float left, float right, Options options) {
  // The value is passed on without clamping to left and right, so any limiting is up to the
  // backend; the null one returns 5 for a 0 to 1 slider given 5.
  return backend().HorizontalSlider(value, left, right, skin().horizontalSlider, skin().horizontalSliderThumb,
                                    options);
}

}  // namespace hotshell::gui
