#pragma once
// Audio sources: a component that plays one clip through the mixer (engine/fx/audio_mixer.h).
// The source keeps its settings; the mixer keeps the position, which moves on the device's
// thread, so isPlaying and time are read back from it. With no audio device nothing moves, and
// a source plays "silently" from its start.
#include <memory>

#include "engine/component.h"
#include "engine/fx/audio_clip.h"

namespace hotshell {

class AudioSource : public Behaviour {
 public:
  ~AudioSource() override;

  const std::shared_ptr<AudioClip>& clip() const { return _clip; }
  void clip(std::shared_ptr<AudioClip> clip);  // stops what played
  bool mute() const { return _mute; }
  void mute(bool value);
  bool loop() const { return _loop; }
  void loop(bool value);
  float volume() const { return _volume; }
  void volume(float value);  // clamped to 0..1; not a number is refused (ReflectionError)
  bool playOnAwake = true;

  void Play();     // from the start
  void Pause();    // holds the position
  void UnPause();  // resumes a paused playback; a stopped source stays stopped
  void Stop();     // back to the start, silent
  bool isPlaying() const;
  bool isPaused() const;
  float time() const;  // seconds into the clip; 0 when stopped
  void time(float seconds);

  void OnEnable() override;
  void OnDisable() override;

 protected:
  void OnRemoved() override;

 private:
  void Configure();
  std::shared_ptr<AudioClip> _clip;
  bool _mute = false, _loop = false;
  float _volume = 1;
};

}  // namespace hotshell
