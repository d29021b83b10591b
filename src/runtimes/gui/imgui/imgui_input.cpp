// [SECTION] Key map
// [SECTION] Synthetic input
// [SECTION] SDL events and the clipboard
//
// Input for the next pass: from tests and offscreen runs directly, from an SDL window through
// ProcessEvent. Mouse presses are latched so that a press and release between two passes still
// counts as a click; keys and text wait in a queue that each pass takes one change per key from,
// so a quick tap (a phone's soft keyboard sends nothing else) is seen as a press, then a release.
#include <SDL.h>

#include <bitset>
#include <cfloat>

#include "runtimes/gui/imgui/imgui_backend_internal.h"

namespace hotshell::gui {

// [SECTION] Key map

void SetKeyMap(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

// [SECTION] Synthetic input

void ImGuiBackend::MouseMove(Vector2 p) {
  ImGui::SetCurrentContext(_context);
  ImGui::GetIO().MousePos = ImVec2(p.x, p.y);
}

void ImGuiBackend::MouseButton(int button, bool down) {
  if (button < 0 || button >= 5) return;
  _impl->mouseDown[button] = down;
  if (down) _impl->mouseLatch[button] = true;
}

void ImGuiBackend::MouseWheel(float dx, float dy) {
  ImGui::SetCurrentContext(_context);
  ImGui::GetIO().MouseWheelH += dx;
  ImGui::GetIO().MouseWheel += dy;
}

namespace {

// What a queue of key changes and text may hold: far more than a person types in one frame.
constexpr size_t kMaxPendingInput = 1024;

}  // namespace

void ImGuiBackend::TextInput(const std::string& utf8) {
  _fonts.NoteText(utf8);
  if (_impl->pendingInput.size() >= kMaxPendingInput) return;
  _impl->pendingInput.push_back({-1, false, false, false, utf8});
}

void ImGuiBackend::Key(int scancode, bool down, bool ctrl, bool shift) {
  if (scancode < 0 || scancode >= static_cast<int>(IM_ARRAYSIZE(ImGuiIO{}.KeysDown))) return;
  if (_impl->pendingInput.size() >= kMaxPendingInput) return;
  _impl->pendingInput.push_back({scancode, down, ctrl, shift, {}});
}

// In arrival order until a key would change a second time; the rest waits for the next pass.
// A change to the state a key already has (a held key's repeats) is no change.
void ApplyPendingInput(ImGuiIO& io, std::deque<ImGuiBackend::Impl::PendingInput>& pending) {
  std::bitset<IM_ARRAYSIZE(ImGuiIO{}.KeysDown)> changed;
  while (!pending.empty()) {
    const ImGuiBackend::Impl::PendingInput& in = pending.front();
    if (in.scancode < 0) {
      io.AddInputCharactersUTF8(in.text.c_str());
    } else if (io.KeysDown[in.scancode] != in.down) {
      if (changed[static_cast<size_t>(in.scancode)]) break;
      changed[static_cast<size_t>(in.scancode)] = true;
      io.KeysDown[in.scancode] = in.down;
      io.KeyCtrl = in.ctrl;
      io.KeyShift = in.shift;
    } else {
      io.KeyCtrl = in.ctrl;
      io.KeyShift = in.shift;
    }
    pending.pop_front();
  }
}

bool ImGuiBackend::wantsTextInput() const {
  ImGui::SetCurrentContext(_context);
  return ImGui::GetIO().WantTextInput;
}

bool ImGuiBackend::wantsPointerAt(Vector2 p) const {
  ImGui::SetCurrentContext(_context);
  // Between passes a window is active when the last pass drew it (the implicit fallback window
  // only when something was drawn into it).
  for (const ImGuiWindow* window : _context->Windows) {
    if (!window->Active || window->Hidden || (window->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
    if (window->OuterRectClipped.Contains(ImVec2(p.x, p.y))) return true;
  }
  return false;
}

// [SECTION] SDL events and the clipboard

void ImGuiBackend::ProcessEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      MouseMove({static_cast<float>(e.motion.x) * _pointerScale, static_cast<float>(e.motion.y) * _pointerScale});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                  : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      MouseMove({static_cast<float>(e.button.x) * _pointerScale, static_cast<float>(e.button.y) * _pointerScale});
      MouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_MOUSEWHEEL:
      MouseWheel(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y));
      break;
    case SDL_TEXTINPUT:
      TextInput(e.text.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const Uint16 mod = e.key.keysym.mod;
      Key(e.key.keysym.scancode, e.type == SDL_KEYDOWN, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0);
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) MouseMove({-FLT_MAX, -FLT_MAX});
      break;
    default: break;
  }
}

void ImGuiBackend::UseSystemClipboard() {
  ImGui::SetCurrentContext(_context);
  ImGuiIO& io = ImGui::GetIO();
  io.SetClipboardTextFn = [](void*, const char* text) { SDL_SetClipboardText(text); };
  io.GetClipboardTextFn = [](void*) -> const char* {
    static std::string kept;  // ImGui reads it before asking again
    char* text = SDL_GetClipboardText();
    kept = text ? text : "";
    SDL_free(text);
    return kept.c_str();
  };
}

}  // namespace hotshell::gui
