// [SECTION] Styles
// [SECTION] The window
// [SECTION] Shrunk and expanded contents
#include <fmt/format.h>

#include "features/debugger/debugger.h"

#include "engine/application.h"

namespace hotshell {

namespace {

constexpr Rect kDragArea{0, 0, 10000, 20};  // the top 20 units, across the whole width

Color Grey(bool bright) {
  const float g = bright ? 1.0f : 0.5f;
  return {g, g, g, 1};
}

}  // namespace

// [SECTION] Styles

void Debugger::MakeStyles() {
  const gui::Skin& skin = gui::skin();
  labelStyle = skin.label;
  labelStyle.fontSize = 24;
  labelStyle.alignment = gui::TextAnchor::MiddleLeft;
  textFieldStyle = skin.textField;
  textFieldStyle.fontSize = 24;
  textFieldStyle.alignment = gui::TextAnchor::MiddleLeft;
  btnStyle = skin.button;
  btnStyle.fontSize = 24;
  btnStyle.alignment = gui::TextAnchor::MiddleCenter;
  togStyle = skin.toggle;
  togStyle.fontSize = 26;
  togStyle.alignment = gui::TextAnchor::MiddleLeft;
  biggerFontStyle = gui::Style();
  biggerFontStyle.fontSize = 32;
  biggerFontStyle.alignment = gui::TextAnchor::MiddleLeft;
}

// [SECTION] The window

void Debugger::OnGUI() {
  if (!AllowDebugging) return;
  const Rect given = _windowRect;
  const Rect returned = gui::Window(
      0, given,
      [this](int windowId) {
        if (_expansion) ExpansionGUIWindow(windowId);
        else ShrinkGUIWindow(windowId);
      },
      "DEBUGGER");
  // The window draws its contents during the call, so a frame-rate click has already resized
  // _windowRect when the moved rectangle comes back: the answer brings the position, and the
  // size unless the contents just changed it.
  const bool resized = _windowRect.width != given.width || _windowRect.height != given.height;
  _windowRect.x = returned.x;
  _windowRect.y = returned.y;
  if (!resized) {
    _windowRect.width = returned.width;
    _windowRect.height = returned.height;
  }
}

// The screen size of this moment; a later resize leaves the window as it is.
void Debugger::Expand() {
  _expansion = true;
  _windowRect.width = static_cast<float>(Screen::width() - 60);
  _windowRect.height = static_cast<float>(Screen::height() / 2);
}

// [SECTION] Shrunk and expanded contents

void Debugger::ShrinkGUIWindow(int) {
  if (!AllowDebugging) return;
  gui::DragWindow(kDragArea);
  gui::contentColor(_fpsColor);
  if (gui::Button(fmt::format("FPS:{0}", _fps), {gui::Width(80), gui::Height(30)})) Expand();
  gui::contentColor(Color::White());
}

void Debugger::ExpansionGUIWindow(int) {
  if (!AllowDebugging) return;
  gui::DragWindow(kDragArea);

  gui::BeginHorizontal();
  gui::contentColor(_fpsColor);
  if (gui::Button(fmt::format("FPS:{0}", _fps), btnStyle, {gui::Height(30)})) {
    _expansion = false;
    _windowRect.width = 100;
    _windowRect.height = 60;
  }
  for (DebugType tab : kDebugTypes) {
    gui::contentColor(Grey(_debugType == tab));
    if (gui::Button(DebugTypeLabel(tab), btnStyle, {gui::Height(30)})) {
      _debugType = tab;
      if (tab == DebugType::Scene && _debuggerScene) _debuggerScene->Refresh();
    }
  }
  gui::contentColor(Color::White());
  gui::EndHorizontal();

  switch (_debugType) {
    case DebugType::Console: ConsoleGUI(); break;
    case DebugType::Memory: MemoryGUI(); break;
    case DebugType::DrawCall: DrawCallGUI(); break;
    case DebugType::System: SystemGUI(); break;
    case DebugType::Screen: ScreenGUI(); break;
    case DebugType::Quality: QualityGUI(); break;
    case DebugType::Environment: EnvironmentGUI(); break;
    case DebugType::Scene: SceneGUI(); break;
    case DebugType::Time: break;  // the tab row alone
  }
}

}  // namespace hotshell
