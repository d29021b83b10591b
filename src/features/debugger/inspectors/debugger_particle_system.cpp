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
  const bool playing = _target->isPlaying();
  switch (inspectors::PlaybackRow(playing, "Restart")) {
    case inspectors::Playback::PlayOrPause:
      if (playing) _target->Pause();
      else _target->Play();
      break;
    case inspectors::Playback::Again:
      _target->Stop();
      _target->Play();
      break;
    case inspectors::Playback::Stop: _target->Stop(); break;
    case inspectors::Playback::None: break;
  }

  gui::BeginHorizontal();
  gui::Label("Particles: " + std::to_string(_target->particleCount()));
  gui::EndHorizontal();

  gui::BeginHorizontal();
  _mainModule->loop(gui::Toggle(_mainModule->loop(), "Loop"));
  gui::EndHorizontal();
}

}  // namespace hotshell
