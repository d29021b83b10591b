/*
 * Serves as the GUI backend in tests: it stores drawing calls as GuiControl records and plays
 * queued input back through the controls' return values. Actions wait in _pending, become _active
 * when a pass begins, and are matched against controls as these are drawn. EndPass publishes the
 * record to _last, which the queries read, lists untaken actions in _missed and queues unfinished
 * holds again. So a test queues input, lets a pass run, and then looks at the record.
 */
#include "support/recording_gui.h"

#include "engine/engine.h"

namespace hotshell::testing {

const char* GuiKindName(GuiKind kind) {
  switch (kind) {
    case GuiKind::Window: return "Window";
    case GuiKind::DragArea: return "DragArea";
    case GuiKind::BeginHorizontal: return "BeginHorizontal";
    case GuiKind::EndHorizontal: return "EndHorizontal";
    case GuiKind::BeginVertical: return "BeginVertical";
    case GuiKind::EndVertical: return "EndVertical";
    case GuiKind::BeginScrollView: return "BeginScrollView";
    case GuiKind::EndScrollView: return "EndScrollView";
    case GuiKind::FlexibleSpace: return "FlexibleSpace";
    case GuiKind::Space: return "Space";
    case GuiKind::Label: return "Label";
    case GuiKind::Box: return "Box";
    case GuiKind::Button: return "Button";
    case GuiKind::RepeatButton: return "RepeatButton";
    case GuiKind::Toggle: return "Toggle";
    case GuiKind::TextField: return "TextField";
    case GuiKind::TextArea: return "TextArea";
    case GuiKind::Slider: return "Slider";
  }
  // The switch has no default, so a compiler can warn about a kind without a name; this line
  // covers values outside the enum.
  return "?";
}

// When a kind is given twice the last one wins: values 100 and then 200 yield 200. Empty when the
// kind was not given.
std::optional<float> GuiControl::Option(gui::LayoutOption::Kind k) const {
  std::optional<float> v;
  for (const gui::LayoutOption& o : options)
    if (o.kind == k) v = o.value;
  return v;
}

std::string RecordingGui::Action::Describe() const {
  switch (type) {
    case Type::Click: return "click \"" + text + "\"";
    case Type::ClickNth: return std::string("click ") + GuiKindName(kind) + " #" + std::to_string(index);
    case Type::Hold: return "hold \"" + text + "\"";
    case Type::TypeText: return "type \"" + text + "\" into field #" + std::to_string(index);
    case Type::Drag: return "drag window " + std::to_string(windowId);
    case Type::Scroll: return "scroll view #" + std::to_string(index);
    case Type::Slide: return "slide slider #" + std::to_string(index);
  }
  return "?";
}

RecordingGui::RecordingGui() {
  // The hooks in place before are kept so that the destructor can hand them back.
  _previous = gui::InstallFrameHooks(*this);
}

RecordingGui::~RecordingGui() {
  gui::UninstallFrameHooks(*this, _previous);
  gui::ResetState();
}

// [SECTION] The record

std::vector<const GuiControl*> RecordingGui::All(GuiKind kind) const {
  // The pointers lead into _last, so they go stale when the next pass ends.
  std::vector<const GuiControl*> out;
  for (const GuiControl& c : _last)
    if (c.kind == kind) out.push_back(&c);
  return out;
}

// Gives the first match in drawing order, or null. The pointer lasts no longer than those from
// All.
const GuiControl* RecordingGui::Find(GuiKind kind, const std::string& text) const {
  for (const GuiControl& c : _last)
    if (c.kind == kind && c.text == text) return &c;
  return nullptr;
}

std::vector<std::string> RecordingGui::Texts(GuiKind kind) const {
  std::vector<std::string> out;
  for (const GuiControl& c : _last)
    if (c.kind == kind) out.push_back(c.text);
  return out;
}

// [SECTION] Scripted input

RecordingGui::Action RecordingGui::MakeAction(Action::Type type, std::string text) {
  Action a;
  a.type = type;
  a.text = std::move(text);
  return a;
}

// Like the other input calls, this only queues: the action is played in the next pass to begin,
// even when a pass is open now.
void RecordingGui::Click(const std::string& text) { _pending.push_back(MakeAction(Action::Type::Click, text)); }

void RecordingGui::ClickNth(GuiKind kind, int index) {
  Action a = MakeAction(Action::Type::ClickNth);
  a.kind = kind;
  a.index = index;
  _pending.push_back(a);
}

void RecordingGui::Hold(const std::string& text, int passes) {
  Action a = MakeAction(Action::Type::Hold, text);
  a.passes = passes;
  _pending.push_back(a);
}

void RecordingGui::Type(int fieldIndex, const std::string& text) {
  Action a = MakeAction(Action::Type::TypeText, text);
  a.index = fieldIndex;
  _pending.push_back(a);
}

void RecordingGui::Drag(int windowId, Vector2 from, Vector2 to) {
  Action a = MakeAction(Action::Type::Drag);
  a.windowId = windowId;
  a.from = from;
  a.to = to;
  _pending.push_back(a);
}

void RecordingGui::Scroll(int viewIndex, Vector2 position) {
  Action a = MakeAction(Action::Type::Scroll);
  a.index = viewIndex;
  a.to = position;
  _pending.push_back(a);
}

void RecordingGui::Slide(int sliderIndex, float value) {
  Action a = MakeAction(Action::Type::Slide);
  a.index = sliderIndex;
  a.number = value;
  _pending.push_back(a);
}

// [SECTION] Passes

void RecordingGui::BeginPass(const gui::PassInfo&) {
  // A pass may still be open, for instance one that Record opened for drawing outside the frame
  // loop. Ending it first publishes its record.
  if (_inPass) EndPass();
  _current.clear();
  // Taking the whole queue here leaves actions added during the pass for the following one.
  _active = std::move(_pending);
  _pending.clear();
  for (int& n : _kindCounts) n = 0;
  _depth = 0;
  _windowStack.clear();
  _dragMoves.clear();
  _inPass = true;
}

void RecordingGui::EndPass() {
  // With no pass open, the last record and the missed list stay as they are.
  if (!_inPass) return;
  _last = std::move(_current);
  _current.clear();
  _missed.clear();
  for (Action& a : _active) {
    // A hold is queued again whether or not a button took it, so it can be reported as missed only
    // in its final pass. With passes = 3 it is active in three passes, requeued with 2 and then
    // with 1.
    if (a.type == Action::Type::Hold && a.passes > 1) {  // still held on the next pass
      Action next = a;
      next.used = false;
      --next.passes;
      _pending.push_back(next);
      continue;
    }
    if (!a.used) _missed.push_back(a.Describe());
  }
  _active.clear();
  _inPass = false;
  ++_passes;
}

// The reference points into _current and is good only until the next Record, whose push_back may
// move the elements. Callers must fill in further fields before anything else is drawn.
GuiControl& RecordingGui::Record(GuiKind kind, std::string text, const gui::Style* style, gui::Options options) {
  if (!_inPass) BeginPass();  // drawing called outside the frame loop opens a pass
  GuiControl c;
  c.kind = kind;
  c.text = std::move(text);
  if (style) {
    c.style = *style;
    c.styled = true;
  }
  c.options.assign(options.begin(), options.end());
  // Colour, enabled state and matrix are copied at the moment of the call, as later GUI code may
  // change them.
  c.contentColor = gui::contentColor();
  c.enabled = gui::enabled();
  c.matrix = gui::matrix();
  // The innermost open window, or -1 outside any; Window puts its own id here for its own record.
  c.window = _windowStack.empty() ? -1 : _windowStack.back();
  c.depth = _depth;
  _current.push_back(std::move(c));
  return _current.back();
}

// Returns the index and then advances it: a text field, a text area and another text field get 0,
// 1 and 2. Callers ask for it even when the control is disabled, so disabled controls use up an
// index too.
int RecordingGui::NextIndex(GuiKind kind) {
  const GuiKind slot = kind == GuiKind::TextArea ? GuiKind::TextField : kind;  // fields share one count
  return _kindCounts[static_cast<int>(slot)]++;
}

// Finds the first unused action that fits, in queue order, and marks it used, so one click reaches
// one control even where two share a text. Two queued clicks on "OK" go to the first two enabled
// "OK" controls of the pass; with only one there, the second click ends up in _missed.
RecordingGui::Action* RecordingGui::Take(Action::Type type, GuiKind kind, const std::string& text, int index) {
  if (!gui::enabled()) return nullptr;  // a disabled control takes no input
  for (Action& a : _active) {
    if (a.used || a.type != type) continue;
    bool match = false;
    switch (type) {
      case Action::Type::Click:
      case Action::Type::Hold: match = a.text == text; break;
      case Action::Type::ClickNth: match = a.kind == kind && a.index == index; break;
      case Action::Type::TypeText:
      case Action::Type::Scroll:
      case Action::Type::Slide: match = a.index == index; break;
      // Drags depend on the window and the starting point, so DragWindow matches them itself.
      case Action::Type::Drag: break;
    }
    if (match) {
      a.used = true;
      return &a;
    }
  }
  return nullptr;
}

// [SECTION] Backend

Rect RecordingGui::Window(int id, Rect rect, const gui::WindowFunction& draw, const std::string& title,
                          const gui::Style& style) {
  GuiControl& c = Record(GuiKind::Window, title, &style, {});
  // Both fields are set before draw runs, because recording the window's content can move _current
  // and leave c dangling.
  c.rect = rect;
  c.window = id;
  const int depth = _depth;
  _windowStack.push_back(id);
  // One entry for each open window, which a DragWindow call inside draw fills in; without a drag
  // it adds no movement.
  _dragMoves.push_back({});
  // Restores the depth saved on entry, so a group left open inside the window does not shift the
  // depth of what follows it.
  auto close = [&] {
    const Vector2 move = _dragMoves.back();
    _dragMoves.pop_back();
    _windowStack.pop_back();
    _depth = depth;
    return move;
  };
  Vector2 move;
  try {
    if (draw) draw(id);
    move = close();
  } catch (...) {
    // Without this, an exception from draw would leave the closed window on the stacks, and later
    // controls would be recorded as its content.
    close();
    throw;
  }
  // The size is kept and only the position moves: a window at (10, 20) dragged from (5, 5) to (25,
  // 10) comes back at (30, 25).
  return {rect.x + move.x, rect.y + move.y, rect.width, rect.height};
}

void RecordingGui::DragWindow(Rect area) {
  GuiControl& c = Record(GuiKind::DragArea, {}, nullptr, {});
  c.rect = area;
  // Outside a window the call is still recorded, but there is nothing to move.
  if (_windowStack.empty()) return;
  for (Action& a : _active) {
    if (a.used || a.type != Action::Type::Drag || a.windowId != _windowStack.back()) continue;
    // The starting point is in the same coordinates as the area. A drag that starts elsewhere
    // stays unused, and another drag area of the same window may still take it.
    if (!area.Contains(a.from)) continue;
    a.used = true;
    _dragMoves.back() = a.to - a.from;
    return;
  }
}

void RecordingGui::BeginGroup(bool horizontal, const gui::Style* style, gui::Options options) {
  // Recorded before the depth rises, while EndGroup records after it falls, so a begin and its end
  // share one depth and the content lies one deeper.
  Record(horizontal ? GuiKind::BeginHorizontal : GuiKind::BeginVertical, {}, style, options);
  ++_depth;
}

void RecordingGui::EndGroup(bool horizontal) {
  // An end without a begin leaves the depth at zero.
  if (_depth > 0) --_depth;
  Record(horizontal ? GuiKind::EndHorizontal : GuiKind::EndVertical, {}, nullptr, {});
}

Vector2 RecordingGui::BeginScrollView(Vector2 position, const gui::Style* style, gui::Options options) {
  GuiControl& c = Record(GuiKind::BeginScrollView, {}, style, options);
  c.scroll = position;
  ++_depth;
  // The record keeps the position passed in; the scripted one is only returned, and shows up once
  // the caller passes it back in a later pass.
  if (Action* a = Take(Action::Type::Scroll, GuiKind::BeginScrollView, {}, NextIndex(GuiKind::BeginScrollView)))
    return a->to;
  return position;
}

void RecordingGui::EndScrollView() {
  if (_depth > 0) --_depth;
  Record(GuiKind::EndScrollView, {}, nullptr, {});
}

void RecordingGui::FlexibleSpace() { Record(GuiKind::FlexibleSpace, {}, nullptr, {}); }

void RecordingGui::Space(float pixels) { Record(GuiKind::Space, {}, nullptr, {}).number = pixels; }

void RecordingGui::Label(const std::string& text, const gui::Style& style, gui::Options options) {
  Record(GuiKind::Label, text, &style, options);
}

void RecordingGui::LabelAt(Rect rect, const std::string& text, const gui::Style& style) {
  Record(GuiKind::Label, text, &style, {}).rect = rect;
}

void RecordingGui::BoxAt(Rect rect, const std::string& text, const gui::Style& style) {
  Record(GuiKind::Box, text, &style, {}).rect = rect;
}

bool RecordingGui::Button(const std::string& text, const gui::Style& style, gui::Options options, bool repeat) {
  const GuiKind kind = repeat ? GuiKind::RepeatButton : GuiKind::Button;
  Record(kind, text, &style, options);
  const int index = NextIndex(kind);
  // A repeat button looks for a hold first and then answers to plain clicks. Returning at the
  // first match keeps one draw from using up two actions.
  if (repeat && Take(Action::Type::Hold, kind, text, index)) return true;
  if (Take(Action::Type::Click, kind, text, index)) return true;
  return Take(Action::Type::ClickNth, kind, text, index) != nullptr;
}

bool RecordingGui::Toggle(bool value, const std::string& text, const gui::Style& style, gui::Options options) {
  // Records the value from before any click; a flipped value appears once the caller draws the
  // toggle with it.
  Record(GuiKind::Toggle, text, &style, options).value = value;
  const int index = NextIndex(GuiKind::Toggle);
  if (Take(Action::Type::Click, GuiKind::Toggle, text, index) ||
      Take(Action::Type::ClickNth, GuiKind::Toggle, text, index))
    return !value;
  return value;
}

std::string RecordingGui::TextField(const std::string& text, const gui::Style& style, gui::Options options,
                                    bool multiline) {
  const GuiKind kind = multiline ? GuiKind::TextArea : GuiKind::TextField;
  Record(kind, text, &style, options);
  // The typed text replaces the whole content and is not added to it.
  if (Action* a = Take(Action::Type::TypeText, kind, {}, NextIndex(kind))) return a->text;
  return text;
}

float RecordingGui::HorizontalSlider(float value, float left, float right, const gui::Style& track,
                                     const gui::Style&, gui::Options options) {
  GuiControl& c = Record(GuiKind::Slider, {}, &track, options);
  c.number = value;
  c.low = left;
  c.high = right;
  // The scripted number is returned as queued, without clamping it to left and right.
  if (Action* a = Take(Action::Type::Slide, GuiKind::Slider, {}, NextIndex(GuiKind::Slider))) return a->number;
  return value;
}

}  // namespace hotshell::testing
