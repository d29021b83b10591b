/*
 * Controls a particle system's playback and loop flag; OnEnable fetches the main module that the
 * loop toggle later reads and writes.
 */
#include "features/debugger/inspectors/debugger_particle_system.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerParticleSystem, ParticleSystem);

void DebuggerParticleSystem::OnEnable() {
  _target = Target.As<ParticleSystem>();
  if (_target) _mainModule = _target->main();
}

void DebuggerParticleSystem::OnDebuggerGUI() {
  // Play also serves as resume: "Play" calls it alone, while "Restart" calls Stop first.
  inspectors::PlaybackRow(*_target, &ParticleSystem::Play, "Restart");

  gui::BeginHorizontal();
  gui::Label("Particles: " + std::to_string(_target->particleCount()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  _mainModule->loop(gui::Toggle(_mainModule->loop(), "Loop"));
  gui::EndHorizontal();
}

}  // namespace hotshell
