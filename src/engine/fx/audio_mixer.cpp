/*
 * Sums the current voices into a float buffer for the output device. Game code edits a map of
 * voices keyed by id, while the device thread calls Mix, which advances each playing voice's
 * position and marks one-shots that have run out. One mutex guards the map and the listener, so a
 * position read through Voice comes from between two buffers. Starting, resuming or seeking also
 * calls the listener, which lets a resting output begin calling Mix again.
 */
#include "engine/fx/audio_mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/audio_clip.h"

namespace hotshell {

AudioMixer& AudioMixer::Main() {
  static AudioMixer mixer;
  return mixer;
}

void AudioMixer::OnVoiceChange(std::function<void()> listener) {
  std::lock_guard lock(_mutex);
  _listener = std::move(listener);
}

// The listener runs with the mutex held and the mutex isn't recursive, so a listener that calls
// back into the mixer would deadlock.
void AudioMixer::Changed() {
  if (_listener) _listener();
}

void AudioMixer::Start(int64_t id, AudioVoice voice) {
  std::lock_guard lock(_mutex);
  _voices[id] = std::move(voice);
  Changed();
}

void AudioMixer::Configure(int64_t id, float volume, bool mute, bool loop) {
  std::lock_guard lock(_mutex);
  auto it = _voices.find(id);
  if (it == _voices.end()) return;
  it->second.volume = volume;
  it->second.mute = mute;
  it->second.loop = loop;  // a voice that plays on, or stays ended: nothing to wake for
}

void AudioMixer::SetPaused(int64_t id, bool paused) {
  std::lock_guard lock(_mutex);
  if (auto it = _voices.find(id); it != _voices.end()) it->second.paused = paused;
  if (!paused) Changed();
}

void AudioMixer::Seek(int64_t id, double frame) {
  std::lock_guard lock(_mutex);
  if (auto it = _voices.find(id); it != _voices.end()) {
    it->second.frame = frame;
    // An ended voice stays in the map but Mix skips it; clearing the flag lets a finished one-shot
    // play again from the new position.
    it->second.ended = false;
  }
  Changed();
}

void AudioMixer::Remove(int64_t id) {
  // Declared before the guard because locals are destroyed in reverse order: the mutex is released
  // first, then the samples may be freed without holding up the device thread.
  std::shared_ptr<const AudioClip> last;  // a clip's last owner lets go outside the lock
  std::lock_guard lock(_mutex);
  if (auto it = _voices.find(id); it != _voices.end()) {
    last = std::move(it->second.clip);
    _voices.erase(it);
  }
}

std::optional<AudioVoice> AudioMixer::Voice(int64_t id) const {
  std::lock_guard lock(_mutex);
  auto it = _voices.find(id);
  if (it == _voices.end()) return std::nullopt;
  return it->second;
}

size_t AudioMixer::voiceCount() const {
  std::lock_guard lock(_mutex);
  return _voices.size();
}

namespace {

// One voice into the buffer; false once a one-shot voice has ended.
void MixVoice(AudioVoice& v, float* out, int frames, int channels, int rate) {
  const AudioClip& clip = *v.clip;
  const std::vector<int16_t>& data = clip.data();
  const int cc = clip.channels();
  const int64_t length = clip.samples();
  // Clip frames per output frame: a 22050 Hz clip on a 44100 Hz device steps by 0.5, so every
  // second output frame falls between two samples.
  const double step = static_cast<double>(clip.frequency()) / rate;
  // Muting only zeroes the gain; the position still advances, so unmuting comes in where the sound
  // would have been.
  const float gain = v.mute ? 0.0f : v.volume / 32768.0f;
  for (int i = 0; i < frames; ++i) {
    if (v.frame >= static_cast<double>(length)) {
      if (!v.loop) {
        v.ended = true;
        return;
      }
      // Keeps the overshoot so a loop doesn't drift: with 100 frames and a step of 1.5, position
      // 100.5 wraps to 0.5.
      v.frame = std::fmod(v.frame, static_cast<double>(length));
    }
    const int64_t at = static_cast<int64_t>(v.frame);
    const float t = static_cast<float>(v.frame - static_cast<double>(at));
    // Past the last frame a loop blends towards its first frame, while a one-shot holds its last
    // one; neither reads beyond the data.
    const int64_t next = at + 1 < length ? at + 1 : (v.loop ? 0 : at);
    float s[2] = {0, 0};
    for (int c = 0; c < cc; ++c) {
      const float a = data[static_cast<size_t>(at * cc + c)], b = data[static_cast<size_t>(next * cc + c)];
      s[c] = (a + (b - a) * t) * gain;
    }
    if (channels == 1) {
      out[i] += cc == 1 ? s[0] : (s[0] + s[1]) / 2;
    } else {
      out[i * 2] += s[0];
      out[i * 2 + 1] += cc == 1 ? s[0] : s[1];
    }
    v.frame += step;
  }
}

}  // namespace

bool AudioMixer::Mix(float* out, int frames, int channels, int rate) {
  // Voices add to the buffer, so it must start at zero; filling before the check also leaves
  // silence when the format is refused.
  std::fill(out, out + static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
  if (rate <= 0 || (channels != 1 && channels != 2)) return false;
  bool mixed = false;
  {
    std::lock_guard lock(_mutex);
    for (auto& [id, voice] : _voices) {
      if (!voice.clip || voice.paused || voice.ended) continue;
      MixVoice(voice, out, frames, channels, rate);
      // A muted voice counts as mixed too, so the output keeps running and its position keeps
      // moving.
      mixed = true;
    }
  }
  if (!mixed) return false;  // silence needs no clamping: an idle game's device wakes to no work
  for (size_t i = 0; i < static_cast<size_t>(frames) * static_cast<size_t>(channels); ++i)
    out[i] = std::clamp(out[i], -1.0f, 1.0f);
  return true;
}

}  // namespace hotshell
