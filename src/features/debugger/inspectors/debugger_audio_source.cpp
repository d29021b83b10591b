/*
 * Draws an audio source's settings and writes the answers back through the typed reference taken
 * in OnEnable, which must run first. The clip is shown by name only.
 */
#include "features/debugger/inspectors/debugger_audio_source.h"

#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"

namespace hotshell {

HOTSHELL_CUSTOM_DEBUGGER(DebuggerAudioSource, AudioSource);

void DebuggerAudioSource::OnEnable() { _target = Target.As<AudioSource>(); }

void DebuggerAudioSource::OnDebuggerGUI() {
  inspectors::EnabledOpening(*_target);

  gui::BeginHorizontal();
  gui::Label("Clip: ");
  gui::Label(_target->clip() ? _target->clip()->name() : "None");
  gui::EndHorizontal();

  // "Play" only resumes a pause: a stopped source stays stopped.
  inspectors::PlaybackRow(*_target, &AudioSource::UnPause, "Replay");

  gui::BeginHorizontal();
  _target->mute(gui::Toggle(_target->mute(), "Mute"));
  gui::EndHorizontal();
  gui::BeginHorizontal();
  _target->loop(gui::Toggle(_target->loop(), "Loop"));
  gui::EndHorizontal();

  // Volume has two widgets. The slider below reads it again, so a number just typed in this row is
  // not written over by the older value.
  inspectors::FloatRow("Volume: ", _target->volume(), [&](float v) { _target->volume(v); });
  gui::BeginHorizontal();
  _target->volume(gui::HorizontalSlider(_target->volume(), 0, 1));
  gui::EndHorizontal();
}

}  // namespace hotshell
