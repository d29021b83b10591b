#pragma once
// The audio mixer: the playing voices of every AudioSource, summed into the output device's
// buffer. Mix runs on the device's own thread (the one part of the shell off the main thread);
// the main thread hands voices over and reads positions back under one mutex, held only for a
// copy or one buffer's mix, so neither side waits long. Clips are shared, never copied.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace hotshell {

class AudioClip;

struct AudioVoice {
  std::shared_ptr<const AudioClip> clip;
  float volume = 1;
  bool mute = false, loop = false, paused = false;
  double frame = 0;    // the playback position in the clip's frames
  bool ended = false;  // a one-shot voice that reached the clip's end
};

class AudioMixer {
 public:
  static AudioMixer& Main();

  // Main thread: starts a voice anew (or replaces it), changes what plays, reads where it is.
  void Start(int64_t id, AudioVoice voice);
  void Configure(int64_t id, float volume, bool mute, bool loop);
  void SetPaused(int64_t id, bool paused);
  void Seek(int64_t id, double frame);
  void Remove(int64_t id);
  std::optional<AudioVoice> Voice(int64_t id) const;
  size_t voiceCount() const;

  // Device thread: writes `frames` interleaved frames of `channels` (1 or 2) at `rate` Hz,
  // summed and clamped to -1..1. Voices resample linearly to the device's rate. The answer is
  // whether a voice played: false, the buffer is silence and stays so until a voice changes.
  bool Mix(float* out, int frames, int channels, int rate);
  // Called (under the mixer's lock, so briefly) whenever a voice starts, resumes or moves: an
  // output that rests while nothing plays wakes from it. One listener; empty to remove it.
  void OnVoiceChange(std::function<void()> listener);

 private:
  void Changed();  // under _mutex
  mutable std::mutex _mutex;
  std::map<int64_t, AudioVoice> _voices;
  std::function<void()> _listener;
};

}  // namespace hotshell
