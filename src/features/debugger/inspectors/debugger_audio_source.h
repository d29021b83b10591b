#pragma once
// DebuggerAudioSource: an audio source's clip, playback buttons, mute, loop and volume.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/fx/audio_source.h"

namespace hotshell {

class DebuggerAudioSource final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<AudioSource> _target;
};

}  // namespace hotshell
