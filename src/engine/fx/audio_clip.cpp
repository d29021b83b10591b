// [SECTION] WAV
// [SECTION] OGG Vorbis
// [SECTION] The clip library
// [SECTION] Registry entries
#include "engine/fx/audio_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/modules.h"
#include "engine/registry.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace hotshell {

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void CheckFormat(int channels, int frequency, uint64_t frames) {
  if (channels < 1 || channels > AudioLimits::kMaxChannels)
    throw AudioClipError(std::to_string(channels) + " channels; a clip has 1 or 2");
  if (frequency < AudioLimits::kMinFrequency || frequency > AudioLimits::kMaxFrequency)
    throw AudioClipError("a rate of " + std::to_string(frequency) + " Hz; a clip has 8000 to 192000");
  if (frames == 0) throw AudioClipError("no samples");
  if (static_cast<double>(frames) / frequency > AudioLimits::kMaxSeconds)
    throw AudioClipError("longer than " + std::to_string(static_cast<int>(AudioLimits::kMaxSeconds)) + " s");
}

// [SECTION] WAV

struct WavFormat {
  int format = 0, channels = 0, frequency = 0, bits = 0;
};

int16_t WavSample(const uint8_t* p, const WavFormat& f) {
  if (f.format == 3) {  // 32-bit float
    float v;
    std::memcpy(&v, p, 4);
    if (!std::isfinite(v)) return 0;
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
  }
  switch (f.bits) {
    case 8: return static_cast<int16_t>((p[0] - 128) << 8);
    case 16: return static_cast<int16_t>(Le16(p));
    case 24: return static_cast<int16_t>(Le16(p + 1));
    default: return static_cast<int16_t>(Le16(p + 2));  // 32
  }
}

void ReadWav(ByteView b, int& channels, int& frequency, std::vector<int16_t>& out) {
  if (b.size() < 12 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) throw AudioClipError("no WAVE form");
  WavFormat f;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint8_t* chunk = b.data() + at;
    const size_t size = Le32(chunk + 4), body = at + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      data = b.data() + body;
      dataSize = std::min(size, b.size() - body);  // a truncated data chunk plays what it has
      break;
    }
    if (size > b.size() - body) throw AudioClipError("a chunk runs past the end");
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) throw AudioClipError("a short fmt chunk");
      f.format = Le16(chunk + 8);
      f.channels = Le16(chunk + 10);
      f.frequency = static_cast<int>(std::min<uint32_t>(Le32(chunk + 12), 1u << 30));
      f.bits = Le16(chunk + 22);
      if (f.format == 0xFFFE && size >= 40) f.format = Le16(chunk + 32);  // the extensible form's sub-format
    }
    at = body + size + (size & 1);
  }
  if (!f.format) throw AudioClipError("no fmt chunk before the data");
  if (!data) throw AudioClipError("no data chunk");
  const bool pcm = f.format == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  if (!pcm && !(f.format == 3 && f.bits == 32))
    throw AudioClipError("format " + std::to_string(f.format) + " with " + std::to_string(f.bits) +
                         " bits; WAV clips are PCM or 32-bit float");
  const size_t frameBytes = static_cast<size_t>(f.bits / 8) * static_cast<size_t>(std::max(f.channels, 1));
  const size_t frames = dataSize / frameBytes;
  CheckFormat(f.channels, f.frequency, frames);
  channels = f.channels;
  frequency = f.frequency;
  out.resize(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < out.size(); ++i) out[i] = WavSample(data + i * (f.bits / 8), f);
}

// [SECTION] OGG Vorbis

void ReadVorbis(ByteView b, int& channels, int& frequency, std::vector<int16_t>& out) {
  // The decoder allocates only from this arena: a hostile stream cannot ask for more.
  std::vector<char> arena(2u << 20);
  stb_vorbis_alloc alloc{arena.data(), static_cast<int>(arena.size())};
  int error = 0;
  stb_vorbis* v = stb_vorbis_open_memory(b.data(), static_cast<int>(b.size()), &error, &alloc);
  if (!v) throw AudioClipError("not an OGG Vorbis stream (error " + std::to_string(error) + ")");
  struct Closer {
    stb_vorbis* v;
    ~Closer() { stb_vorbis_close(v); }
  } closer{v};
  const stb_vorbis_info info = stb_vorbis_get_info(v);
  const unsigned declared = stb_vorbis_stream_length_in_samples(v);
  CheckFormat(info.channels, static_cast<int>(info.sample_rate), std::max(declared, 1u));
  channels = info.channels;
  frequency = static_cast<int>(info.sample_rate);
  const size_t cap = static_cast<size_t>(AudioLimits::kMaxSeconds * frequency) * static_cast<size_t>(channels);
  out.reserve(std::min<size_t>(static_cast<size_t>(declared) * static_cast<size_t>(channels), cap));
  short chunk[4096];
  for (;;) {
    const int frames = stb_vorbis_get_samples_short_interleaved(v, channels, chunk, 4096);
    if (frames <= 0) break;
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (out.size() + n > cap) throw AudioClipError("longer than its header says");
    out.insert(out.end(), chunk, chunk + n);
  }
  if (out.empty()) throw AudioClipError("no samples");
}

// [SECTION] The clip library

struct Library {
  std::map<std::string, std::shared_ptr<AudioClip>> clips;
  size_t bytes = 0;
};
Library& TheLibrary() {
  static Library library;
  return library;
}
size_t BytesOf(const AudioClip& c) { return c.data().size() * sizeof(int16_t); }

}  // namespace

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, ByteView bytes) {
  if (bytes.size() > AudioLimits::kMaxInputBytes) throw AudioClipError("more than 64 MiB of input");
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name(std::move(name));
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
    ReadWav(bytes, clip->_channels, clip->_frequency, clip->_data);
  else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0)
    ReadVorbis(bytes, clip->_channels, clip->_frequency, clip->_data);
  else
    throw AudioClipError("neither WAV nor OGG Vorbis");
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, int channels, int frequency,
                                                  std::vector<int16_t> samples) {
  CheckFormat(channels, frequency, samples.size() / static_cast<size_t>(std::max(channels, 1)));
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name(std::move(name));
  clip->_channels = channels;
  clip->_frequency = frequency;
  samples.resize(samples.size() - samples.size() % static_cast<size_t>(channels));
  clip->_data = std::move(samples);
  return clip;
}

AudioClip* AudioClip::Keep(std::shared_ptr<AudioClip> clip) {
  Library& lib = TheLibrary();
  Release(clip->name());
  if (lib.bytes + BytesOf(*clip) > AudioLimits::kMaxLoadedBytes)
    throw AudioClipError("the loaded clips would pass 256 MiB");
  lib.bytes += BytesOf(*clip);
  AudioClip* raw = clip.get();
  lib.clips[clip->name()] = std::move(clip);
  return raw;
}

AudioClip* AudioClip::Find(const std::string& name) {
  auto it = TheLibrary().clips.find(name);
  return it == TheLibrary().clips.end() ? nullptr : it->second.get();
}

void AudioClip::Release(const std::string& name) {
  Library& lib = TheLibrary();
  auto it = lib.clips.find(name);
  if (it == lib.clips.end()) return;
  lib.bytes -= BytesOf(*it->second);
  lib.clips.erase(it);
}

void AudioClip::ReleaseAll() {
  TheLibrary().clips.clear();
  TheLibrary().bytes = 0;
}

// [SECTION] Registry entries

namespace {

Ref<AudioClip> DecodeForScripts(std::string name, Bytes bytes) {
  try {
    return Ref<AudioClip>(AudioClip::Keep(AudioClip::Decode(std::move(name), bytes)));
  } catch (const AudioClipError& e) {
    throw ReflectionError(std::string("AudioClip.Decode: ") + e.what());
  }
}

}  // namespace

HOTSHELL_REGISTER_TYPES(AudioClipTypes) {
  registry.Type<AudioClip, Object>("Hotshell.Engine.AudioClip", modules::kEngine)
      .ReadOnly("length", &AudioClip::length)
      .ReadOnly("channels", &AudioClip::channels)
      .ReadOnly("frequency", &AudioClip::frequency)
      .ReadOnly("samples", &AudioClip::samples)
      .Static("Decode", &DecodeForScripts)
      .Static("Find", +[](std::string name) { return Ref<AudioClip>(AudioClip::Find(name)); })
      .Static("Release", +[](std::string name) { AudioClip::Release(name); });
}

}  // namespace hotshell
