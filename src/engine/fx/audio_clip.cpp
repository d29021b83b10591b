// [SECTION] WAV
// [SECTION] OGG Vorbis
// [SECTION] The clip library
// [SECTION] Registry entries
#include "engine/fx/audio_clip.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/modules.h"
#include "engine/registry.h"

#include <vorbis/vorbisfile.h>

namespace hotshell {

namespace {

// The top byte is cast to unsigned before its shift, since a promoted int would take a value from
// 0x80 up into its sign bit. Bytes 44 AC 00 00 read as 0xAC44, which is 44100.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Both decoders and FromSamples pass through here. The order matters: the rate is checked before
// it divides, and the length is bounded before frames enters the byte product.
void CheckFormat(int channels, int frequency, uint64_t frames) {
  if (channels < 1 || channels > AudioLimits::kMaxChannels)
    throw AudioClipError(std::to_string(channels) + " channels; a clip has 1 or 2");
  if (frequency < AudioLimits::kMinFrequency || frequency > AudioLimits::kMaxFrequency)
    throw AudioClipError("a rate of " + std::to_string(frequency) + " Hz; a clip has 8000 to 192000");
  if (frames == 0) throw AudioClipError("no samples");
  if (static_cast<double>(frames) / frequency > AudioLimits::kMaxSeconds)
    throw AudioClipError("longer than " + std::to_string(static_cast<int>(AudioLimits::kMaxSeconds)) + " s");
  // Measures the decoded 16-bit size, not the input's: an 8-bit WAV doubles on decoding.
  if (frames * static_cast<uint64_t>(channels) * sizeof(int16_t) > AudioLimits::kMaxClipBytes)
    throw AudioClipError("more than 64 MiB of samples");
}

// [SECTION] WAV

struct WavFormat {
  // A format of 0 doubles as "no fmt chunk seen yet" in ReadWav.
  int format = 0, channels = 0, frequency = 0, bits = 0;
};

// Reads bits / 8 bytes at p. Float is tested first because its 32 bits would otherwise fall into
// the integer default below.
int16_t WavSample(const uint8_t* p, const WavFormat& f) {
  if (f.format == 3) {  // 32-bit float
    float v;
    std::memcpy(&v, p, 4);
    // NaN would pass through the clamp, and lround has no defined result for it. Infinities become
    // silence too, not full scale.
    if (!std::isfinite(v)) return 0;
    // Scaling by 32767 keeps both ends in range: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives
    // 16383.5, rounded to 16384.
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
  }
  switch (f.bits) {
    // 8-bit WAV samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    case 8: return static_cast<int16_t>((p[0] - 128) << 8);
    case 16: return static_cast<int16_t>(Le16(p));
    // Samples are little-endian, so skipping the low bytes keeps the top 16 bits; the rest is cut
    // off, not rounded.
    case 24: return static_cast<int16_t>(Le16(p + 1));
    default: return static_cast<int16_t>(Le16(p + 2));  // 32
  }
}

// Walks the chunks up to the data, then converts every sample to 16 bits. Decode has already
// matched "RIFF"; the size field after it is ignored, and the buffer's own size is the bound.
void ReadWav(ByteView b, int& channels, int& frequency, std::vector<int16_t>& out) {
  if (b.size() < 12 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) throw AudioClipError("no WAVE form");
  WavFormat f;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  // The condition guarantees a whole 8-byte chunk header, so b.size() - body below cannot wrap.
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint8_t* chunk = b.data() + at;
    const size_t size = Le32(chunk + 4), body = at + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      data = b.data() + body;
      dataSize = std::min(size, b.size() - body);  // a truncated data chunk plays what it has
      // The walk ends at the data, so a fmt chunk placed after it is never seen and the file is
      // refused.
      break;
    }
    if (size > b.size() - body) throw AudioClipError("a chunk runs past the end");
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) throw AudioClipError("a short fmt chunk");
      f.format = Le16(chunk + 8);
      f.channels = Le16(chunk + 10);
      // The cap keeps the cast to int positive; CheckFormat then refuses a rate that large.
      f.frequency = static_cast<int>(std::min<uint32_t>(Le32(chunk + 12), 1u << 30));
      f.bits = Le16(chunk + 22);
      if (f.format == 0xFFFE && size >= 40) f.format = Le16(chunk + 32);  // the extensible form's sub-format
    }
    // Chunks are padded to an even length: a 5-byte body starting at 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  if (!f.format) throw AudioClipError("no fmt chunk before the data");
  if (!data) throw AudioClipError("no data chunk");
  const bool pcm = f.format == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  if (!pcm && !(f.format == 3 && f.bits == 32))
    throw AudioClipError("format " + std::to_string(f.format) + " with " + std::to_string(f.bits) +
                         " bits; WAV clips are PCM or 32-bit float");
  // CheckFormat has not run yet, so max() keeps zero channels from making the divisor zero. For
  // 16-bit stereo a frame is 4 bytes, and 10 bytes of data give 2 frames with the last 2 bytes
  // dropped.
  const size_t frameBytes = static_cast<size_t>(f.bits / 8) * static_cast<size_t>(std::max(f.channels, 1));
  const size_t frames = dataSize / frameBytes;
  // Must come before the resize, so that refused sizes are never allocated.
  CheckFormat(f.channels, f.frequency, frames);
  channels = f.channels;
  frequency = f.frequency;
  out.resize(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < out.size(); ++i) out[i] = WavSample(data + i * (f.bits / 8), f);
}

// [SECTION] OGG Vorbis

// The stream is read from memory through these callbacks; it is seekable, so the length is known.
struct MemoryStream {
  ByteView bytes;
  size_t at = 0;
};

// Follows fread: copies whole items only and returns their number, 0 at the end. The subtraction
// relies on the position never passing the end, which StreamSeek also keeps.
size_t StreamRead(void* out, size_t size, size_t count, void* source) {
  auto& m = *static_cast<MemoryStream*>(source);
  if (size == 0) return 0;
  const size_t n = std::min(size * count, m.bytes.size() - m.at) / size;
  std::memcpy(out, m.bytes.data() + m.at, n * size);
  m.at += n * size;
  return n;
}

// A target outside the buffer fails and leaves the position alone. The end itself is allowed, as
// the library seeks there to find the length.
int StreamSeek(void* source, ogg_int64_t offset, int whence) {
  auto& m = *static_cast<MemoryStream*>(source);
  const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m.at)
                                                                        : static_cast<ogg_int64_t>(m.bytes.size());
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(m.bytes.size())) return -1;
  m.at = static_cast<size_t>(to);
  return 0;
}

long StreamTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

void ReadVorbis(ByteView b, int& channels, int& frequency, std::vector<int16_t>& out) {
  MemoryStream stream{b};
  OggVorbis_File file;
  // No close callback: the bytes belong to the caller.
  const ov_callbacks callbacks{&StreamRead, &StreamSeek, nullptr, &StreamTell};
  if (const int error = ov_open_callbacks(&stream, &file, nullptr, 0, callbacks); error != 0)
    throw AudioClipError("not an OGG Vorbis stream (error " + std::to_string(error) + ")");
  // Declared only after a successful open, so that each later throw still frees the decoder's
  // state.
  struct Closer {
    OggVorbis_File* file;
    ~Closer() { ov_clear(file); }
  } closer{&file};
  const vorbis_info* info = ov_info(&file, -1);
  if (!info) throw AudioClipError("not an OGG Vorbis stream");
  // The total is negative when the library cannot tell it. CheckFormat then gets 1 frame, so
  // channels and rate are still checked, and an empty stream is caught after decoding.
  const ogg_int64_t declared = ov_pcm_total(&file, -1);
  CheckFormat(info->channels, static_cast<int>(std::min<long>(info->rate, 1L << 30)),
              declared > 0 ? static_cast<uint64_t>(declared) : 1);
  channels = info->channels;
  frequency = static_cast<int>(info->rate);
  // Counts samples across all channels. It bounds both the reservation and the decoding loop, so a
  // wrong declared length cannot make the clip outgrow the limits.
  const size_t cap = std::min(static_cast<size_t>(AudioLimits::kMaxSeconds * frequency) * static_cast<size_t>(channels),
                              AudioLimits::kMaxClipBytes / sizeof(int16_t));
  out.reserve(std::min<size_t>(static_cast<size_t>(std::max<ogg_int64_t>(declared, 0)) * static_cast<size_t>(channels), cap));
  constexpr int kBigEndian = std::endian::native == std::endian::big ? 1 : 0;
  int16_t chunk[4096];
  for (;;) {
    int section = 0;
    // Asks for signed 16-bit words in native byte order, so chunk can be used directly. The result
    // is a byte count, often less than the buffer holds, hence the loop.
    const long got = ov_read(&file, reinterpret_cast<char*>(chunk), sizeof chunk, kBigEndian, 2, 1, &section);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the stream: what follows still plays
    if (got < 0) throw AudioClipError("a damaged OGG Vorbis stream (error " + std::to_string(got) + ")");
    // A chained stream may change format between sections, but a clip has one channel count and
    // one rate. Sections that match are simply joined.
    const vorbis_info* now = ov_info(&file, section);
    if (!now || now->channels != channels || now->rate != info->rate)
      throw AudioClipError("a chained stream that changes its channels or rate");
    const size_t n = static_cast<size_t>(got) / sizeof(int16_t);
    if (out.size() + n > cap) throw AudioClipError("longer than its header says");
    out.insert(out.end(), chunk, chunk + n);
  }
  if (out.size() < static_cast<size_t>(channels)) throw AudioClipError("no samples");
  out.resize(out.size() - out.size() % static_cast<size_t>(channels));
}

// [SECTION] The clip library

struct Library {
  // The bytes field must equal the sum of BytesOf over the clips; Keep, Release and ReleaseAll
  // maintain it.
  std::map<std::string, std::shared_ptr<AudioClip>> clips;
  size_t bytes = 0;
};
Library& TheLibrary() {
  static Library library;
  return library;
}
// Keep adds this figure and Release subtracts it, so a clip's samples must not change size while
// it is in the library.
size_t BytesOf(const AudioClip& c) { return c.data().size() * sizeof(int16_t); }

std::atomic<int64_t> liveClipBytes{0};  // a clip's last owner may let go on the audio thread

}  // namespace

int64_t AudioClip::liveBytes() { return liveClipBytes.load(); }
// Call once, after the samples are final. The amount is stored so that the destructor takes back
// exactly what was added.
void AudioClip::Count() {
  _counted = static_cast<int64_t>(BytesOf(*this));
  liveClipBytes += _counted;
}
AudioClip::~AudioClip() { liveClipBytes -= _counted; }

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
  clip->Count();
  return clip;
}

// Drops a trailing partial frame: 5 stereo samples count as 2 frames and are cut to 4.
std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, int channels, int frequency,
                                                  std::vector<int16_t> samples) {
  CheckFormat(channels, frequency, samples.size() / static_cast<size_t>(std::max(channels, 1)));
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name(std::move(name));
  clip->_channels = channels;
  clip->_frequency = frequency;
  samples.resize(samples.size() - samples.size() % static_cast<size_t>(channels));
  clip->_data = std::move(samples);
  clip->Count();
  return clip;
}

// The library takes shared ownership and replaces a clip of the same name. The budget is checked
// first with the old clip's bytes taken off, so a refusal leaves the old clip in place: with 250
// MiB loaded, swapping 20 for 30 would make 260 and throws. The returned pointer doesn't keep the
// clip alive.
AudioClip* AudioClip::Keep(std::shared_ptr<AudioClip> clip) {
  Library& lib = TheLibrary();
  const AudioClip* replaced = Find(clip->name());
  if (lib.bytes - (replaced ? BytesOf(*replaced) : 0) + BytesOf(*clip) > AudioLimits::kMaxLoadedBytes)
    throw AudioClipError("the loaded clips would pass 256 MiB");
  Release(clip->name());
  lib.bytes += BytesOf(*clip);
  NativeMemory::Charge(NativeKind::Audio, static_cast<int64_t>(BytesOf(*clip)));
  AudioClip* raw = clip.get();
  // The index can still read clip->name(), because std::move is only a cast and the pointer is
  // emptied by the assignment itself.
  lib.clips[clip->name()] = std::move(clip);
  return raw;
}

AudioClip* AudioClip::Find(const std::string& name) {
  auto it = TheLibrary().clips.find(name);
  return it == TheLibrary().clips.end() ? nullptr : it->second.get();
}

// An unknown name is ignored. Other owners keep the clip alive, so liveBytes falls only when the
// last one lets go, while the library's total falls here.
void AudioClip::Release(const std::string& name) {
  Library& lib = TheLibrary();
  auto it = lib.clips.find(name);
  if (it == lib.clips.end()) return;
  lib.bytes -= BytesOf(*it->second);
  NativeMemory::Charge(NativeKind::Audio, -static_cast<int64_t>(BytesOf(*it->second)));
  lib.clips.erase(it);
}

void AudioClip::ReleaseAll() {
  TheLibrary().clips.clear();
  // Needs the old total, so the total is zeroed only afterwards.
  NativeMemory::Charge(NativeKind::Audio, -static_cast<int64_t>(TheLibrary().bytes));
  TheLibrary().bytes = 0;
}

// [SECTION] Registry entries

namespace {

// The decoded clip goes into the library under its name, replacing any namesake. Decoding and
// budget errors alike reach scripts as a ReflectionError.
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
