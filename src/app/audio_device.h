#pragma once
// The desktop's audio output: an SDL audio device whose callback asks the engine's mixer
// (engine/fx/audio_mixer.h) for each buffer. Opening never fails the app: without a device the
// output is SDL's dummy driver, and without that none at all, said once in the log.
// SDL_AUDIODRIVER picks the driver (the tests use "disk" to capture what is mixed).
#include <string>
#include <vector>

namespace hotshell::app {

class AudioDevice {
 public:
  static constexpr int kRate = 44100, kChannels = 2, kBufferFrames = 1024;

  // headless: no sound is wanted, so SDL's dummy driver serves unless SDL_AUDIODRIVER says otherwise.
  explicit AudioDevice(bool headless);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  bool isOpen() const { return _device != 0; }
  const std::string& driver() const { return _driver; }

 private:
  static void Callback(void* self, unsigned char* stream, int bytes);
  bool OpenWith(const char* driver);
  unsigned _device = 0;
  std::string _driver;
  std::vector<float> _mix;  // one buffer, made before the device starts: the callback allocates nothing
};

}  // namespace hotshell::app
