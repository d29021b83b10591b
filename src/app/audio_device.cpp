#include "app/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/fx/audio_mixer.h"
#include "engine/log.h"

namespace hotshell::app {

AudioDevice::AudioDevice(bool headless) {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  const bool named = chosen && *chosen;
  if (OpenWith(named ? chosen : headless ? "dummy" : nullptr)) return;
  const std::string reason = SDL_GetError();
  if (!named && !headless && OpenWith("dummy")) {
    Debug::Log("audio: no device (" + reason + "); the mixer runs silent");
    return;
  }
  Debug::Log("audio: no device (" + reason + "); sound is off");
}

bool AudioDevice::OpenWith(const char* driver) {
  if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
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
