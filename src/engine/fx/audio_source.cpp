/*
 * Links a component to one mixer voice, keyed by the component's instance id. Settings are stored
 * here, copied into a new voice by Play and pushed to an existing one by Configure; position and
 * end state belong to the mixer and are queried each time. Stopping removes the voice, so a
 * stopped source is simply one without a voice.
 */
#include "engine/fx/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/audio_mixer.h"
#include "engine/modules.h"
#include "engine/registry.h"

namespace hotshell {

// Removing an id that has no voice does nothing, so this may follow OnRemoved or Stop.
AudioSource::~AudioSource() { AudioMixer::Main().Remove(GetInstanceID()); }

void AudioSource::OnRemoved() { AudioMixer::Main().Remove(GetInstanceID()); }

// The voice holds its own reference to the old clip and would play on after the swap, so it is
// removed first.
void AudioSource::clip(std::shared_ptr<AudioClip> clip) {
  Stop();
  _clip = std::move(clip);
}

void AudioSource::mute(bool value) {
  _mute = value;
  Configure();
}

void AudioSource::loop(bool value) {
  _loop = value;
  Configure();
}

void AudioSource::volume(float value) {
  // Beyond the range is clamped; only a number that is none is refused.
  _volume = std::clamp(CheckedNumber<float>(value), 0.0f, 1.0f);
  Configure();
}

// Without a voice this changes nothing in the mixer; the stored settings reach the next voice
// through Play.
void AudioSource::Configure() { AudioMixer::Main().Configure(GetInstanceID(), _volume, _mute, _loop); }

// Start replaces any voice under this id, so calling Play again restarts at frame 0 and drops a
// pause.
void AudioSource::Play() {
  if (!_clip) return;
  AudioVoice voice;
  voice.clip = _clip;
  voice.volume = _volume;
  voice.mute = _mute;
  voice.loop = _loop;
  AudioMixer::Main().Start(GetInstanceID(), std::move(voice));
}

void AudioSource::Pause() { AudioMixer::Main().SetPaused(GetInstanceID(), true); }
void AudioSource::UnPause() { AudioMixer::Main().SetPaused(GetInstanceID(), false); }
void AudioSource::Stop() { AudioMixer::Main().Remove(GetInstanceID()); }

// A finished one-shot keeps its voice in the mixer, so finding a voice isn't enough: the ended
// flag must be checked too.
bool AudioSource::isPlaying() const {
  const auto v = AudioMixer::Main().Voice(GetInstanceID());
  return v && !v->paused && !v->ended;
}

bool AudioSource::isPaused() const {
  const auto v = AudioMixer::Main().Voice(GetInstanceID());
  return v && v->paused && !v->ended;
}

float AudioSource::time() const {
  const auto v = AudioMixer::Main().Voice(GetInstanceID());
  if (!v || v->ended || !_clip) return 0;
  // The mixer counts in clip frames: frame 22050 of a 44100 Hz clip reads as 0.5 seconds.
  return static_cast<float>(v->frame / _clip->frequency());
}

// Needs a voice to act on: before Play or after Stop, the Seek finds none and the time is not
// remembered. Times outside the clip are clamped, so 2.5 on a two-second clip becomes 2.
void AudioSource::time(float seconds) {
  if (!_clip || !std::isfinite(seconds)) return;
  const double frame = std::clamp(static_cast<double>(seconds), 0.0, static_cast<double>(_clip->length()));
  AudioMixer::Main().Seek(GetInstanceID(), frame * _clip->frequency());
}

void AudioSource::OnEnable() {
  if (playOnAwake) Play();
}

// Removes the voice rather than pausing it, so enabling again starts from the beginning, and only
// if playOnAwake is set.
void AudioSource::OnDisable() { Stop(); }

namespace {

Ref<AudioClip> ClipOf(AudioSource& s) { return Ref<AudioClip>(s.clip().get()); }
// Turns the script's reference back into shared ownership, which works only for a clip already
// owned by a shared_ptr; otherwise shared_from_this throws.
void SetClip(AudioSource& s, Ref<AudioClip> clip) { s.clip(clip ? clip->shared_from_this() : nullptr); }

}  // namespace

HOTSHELL_REGISTER_TYPES(AudioSourceTypes) {
  registry.Component<AudioSource, Behaviour>("Hotshell.Engine.AudioSource", modules::kEngine)
      .Property("clip", &ClipOf, &SetClip, false)
      .Property<bool>("mute", &AudioSource::mute, &AudioSource::mute)
      .Property<bool>("loop", &AudioSource::loop, &AudioSource::loop)
      .Property<float>("volume", &AudioSource::volume, &AudioSource::volume)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .ReadOnly("isPlaying", &AudioSource::isPlaying)
      .ReadOnly("isPaused", &AudioSource::isPaused)
      .Property<float>("time", &AudioSource::time, &AudioSource::time, false)
      .Method("Play", &AudioSource::Play)
      .Method("Pause", &AudioSource::Pause)
      .Method("UnPause", &AudioSource::UnPause)
      .Method("Stop", &AudioSource::Stop);
}

}  // namespace hotshell
