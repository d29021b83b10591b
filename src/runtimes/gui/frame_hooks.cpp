// The one place where a GUI backend meets the engine's frame: the GUI pass brackets the OnGUI
// calls, and every behaviour's OnGUI starts from a reset state.
#include <algorithm>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/time.h"
#include "runtimes/gui.h"

namespace hotshell::gui {
namespace {
Backend* installed = nullptr;
}

PassInfo CurrentPass() {
  return {.width = std::max(1, Screen::width()),
          .height = std::max(1, Screen::height()),
          .deltaTime = Time::unscaledDeltaTime(),
          .frame = Time::frameCount()};
}

Backend* InstallFrameHooks(Backend& b) {
  FrameHooks& hooks = Engine::Main().hooks();
  hooks.beginGui = [&b] { b.BeginPass(CurrentPass()); };
  hooks.endGui = [&b] { b.EndPass(); };
  hooks.behaviourGui = [&b] {
    ResetState();
    b.BeginBehaviour();
  };
  installed = &b;
  return SetBackend(&b);
}

void UninstallFrameHooks(Backend& b, Backend* previous) {
  if (installed != &b) return;
  FrameHooks& hooks = Engine::Main().hooks();
  hooks.beginGui = nullptr;
  hooks.endGui = nullptr;
  hooks.behaviourGui = nullptr;
  installed = nullptr;
  if (&backend() == &b) SetBackend(previous);
}

}  // namespace hotshell::gui
