#include "app/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/fx/audio_mixer.h"
#include "engine/log.h"

namespace hotshell::app {

AudioDevice::AudioDevice(bool headless) {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  const bool named = chosen && *chosen;
  if (headless && !named) {
    _mix.assign(static_cast<size_t>(kBufferFrames) * kChannels, 0.0f);
    _driver = "dummy";
    AudioMixer::Main().OnVoiceChange([this] {
      std::lock_guard lock(_stopping);
      _voiceChanged = true;
      _wake.notify_one();
    });
    _silent = std::thread([this] { PullSilently(); });
    return;
  }
  if (OpenWith(named ? chosen : nullptr, headless)) return;
  const std::string reason = SDL_GetError();
  if (!named && !headless && OpenWith("dummy", headless)) {
    Debug::Log("audio: no device (" + reason + "); the mixer runs silent");
    return;
  }
  Debug::Log("audio: no device (" + reason + "); sound is off");
}

// A buffer, then a buffer's time of rest, as a device that plays nothing would take them. A
// silent buffer leaves every voice where it was, so after one the thread sleeps until a voice
// changes: the voices keep the device's pace whenever one plays.
void AudioDevice::PullSilently() {
  const auto period = std::chrono::microseconds(1000000LL * kBufferFrames / kRate);
  std::unique_lock lock(_stopping);
  while (!_stop) {
    _voiceChanged = false;
    lock.unlock();
    const bool played = AudioMixer::Main().Mix(_mix.data(), kBufferFrames, kChannels, kRate);
    ++_pulled;
    lock.lock();
    if (played) _wake.wait_for(lock, period, [this] { return _stop; });
    else _wake.wait(lock, [this] { return _stop || _voiceChanged; });
  }
}

bool AudioDevice::OpenWith(const char* driver, bool headless) {
  if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
  // Headless, nobody reads SDL's events: its handlers would turn Ctrl-C and SIGTERM into a quit
  // event that never arrives, and the run would not stop.
  if (headless) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = kBufferFrames;
  want.callback = &AudioDevice::Callback;
  want.userdata = this;
  _mix.assign(static_cast<size_t>(kBufferFrames) * kChannels, 0.0f);
  _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to what the device takes
  if (_device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  _driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
  SDL_PauseAudioDevice(_device, 0);
  return true;
}

AudioDevice::~AudioDevice() {
  if (_silent.joinable()) {
    AudioMixer::Main().OnVoiceChange(nullptr);
    {
      std::lock_guard lock(_stopping);
      _stop = true;
    }
    _wake.notify_one();
    _silent.join();
  }
  if (!_device) return;
  SDL_CloseAudioDevice(_device);  // waits for a callback in progress
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Callback(void* self, unsigned char* stream, int bytes) {
  auto& device = *static_cast<AudioDevice*>(self);
  auto* out = reinterpret_cast<int16_t*>(stream);
  int frames = bytes / static_cast<int>(sizeof(int16_t) * kChannels);
  while (frames > 0) {
    const int n = std::min(frames, kBufferFrames);
    AudioMixer::Main().Mix(device._mix.data(), n, kChannels, kRate);
    for (int i = 0; i < n * kChannels; ++i) out[i] = static_cast<int16_t>(std::lround(device._mix[static_cast<size_t>(i)] * 32767));
    out += n * kChannels;
    frames -= n;
  }
}

}  // namespace hotshell::app
