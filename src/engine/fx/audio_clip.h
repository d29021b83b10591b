#pragma once
// Audio clips: decoded sound, 16-bit samples interleaved by channel. Clips come from downloaded
// bytes, so decoding is bounded: the input's size, the channels, the rate and the length are
// checked from the header before any sample is decoded. WAV (PCM 8/16/24/32-bit or 32-bit float)
// is read by our own RIFF reader; OGG Vorbis through libvorbisfile, reading from memory. Neither
// needs an audio device.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/bytes.h"
#include "engine/object.h"

namespace hotshell {

struct AudioClipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct AudioLimits {
  static constexpr size_t kMaxInputBytes = 64u << 20;
  static constexpr int kMaxChannels = 2;
  static constexpr int kMinFrequency = 8000, kMaxFrequency = 192000;
  static constexpr double kMaxSeconds = 600;
  static constexpr size_t kMaxClipBytes = 64u << 20;     // one clip's decoded samples
  static constexpr size_t kMaxLoadedBytes = 256u << 20;  // all named clips together
};

class AudioClip : public Object, public std::enable_shared_from_this<AudioClip> {
 public:
  // Decodes WAV or OGG Vorbis bytes, told apart by their signature. Throws AudioClipError with
  // the reason.
  static std::shared_ptr<AudioClip> Decode(std::string name, ByteView bytes);
  // A clip from samples already in memory (tests, generated sounds).
  static std::shared_ptr<AudioClip> FromSamples(std::string name, int channels, int frequency,
                                                std::vector<int16_t> samples);

  // Clips that game code decodes live in one library by name until released, since scripts hold
  // only weak references. A new clip of a name replaces the old one; the library refuses clips
  // past AudioLimits::kMaxLoadedBytes in all.
  static AudioClip* Keep(std::shared_ptr<AudioClip> clip);
  static AudioClip* Find(const std::string& name);
  static void Release(const std::string& name);
  static void ReleaseAll();

  int channels() const { return _channels; }
  int frequency() const { return _frequency; }
  int samples() const { return static_cast<int>(_data.size() / static_cast<size_t>(_channels)); }  // frames
  float length() const { return static_cast<float>(samples()) / static_cast<float>(_frequency); }
  const std::vector<int16_t>& data() const { return _data; }
  // The decoded samples of every clip alive, in bytes (for memory reports).
  static int64_t liveBytes();

  ~AudioClip() override;

 private:
  AudioClip() = default;
  void Count();  // adds the decoded samples to liveBytes, once they are in
  int _channels = 1, _frequency = 44100;
  std::vector<int16_t> _data;
  int64_t _counted = 0;  // what Count added
};

}  // namespace hotshell
