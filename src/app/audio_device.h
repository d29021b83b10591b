#pragma once
// The desktop's audio output: an SDL audio device whose callback asks the engine's mixer
// (engine/fx/audio_mixer.h) for each buffer. Opening never fails the app: without a device the
// output is SDL's dummy driver, and without that none at all, said once in the log.
// SDL_AUDIODRIVER picks the driver (the tests use "disk" to capture what is mixed). Headless,
// with no driver named, the mixer is pulled at the device's pace by a thread of our own that
// drops what it mixes, as SDL's dummy driver does, so a headless run never needs SDL; while no
// voice plays it rests until one starts, instead of waking for every silent buffer.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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

  bool isOpen() const { return _device != 0 || _silent.joinable(); }
  const std::string& driver() const { return _driver; }
  // Buffers the silent output has asked the mixer for (0 for a device of SDL's).
  size_t buffersPulled() const { return _pulled.load(); }

 private:
  static void Callback(void* self, unsigned char* stream, int bytes);
  bool OpenWith(const char* driver, bool headless);
  void PullSilently();  // the silent output's thread
  unsigned _device = 0;
  std::string _driver;
  std::thread _silent;
  std::mutex _stopping;
  std::condition_variable _wake;
  bool _stop = false;
  bool _voiceChanged = false;  // since the silent output's last buffer
  std::atomic<size_t> _pulled{0};
  std::vector<float> _mix;  // one buffer, made before the device starts: the callback allocates nothing
};

}  // namespace hotshell::app
