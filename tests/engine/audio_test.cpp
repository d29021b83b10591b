#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

#include "engine/fx/audio_clip.h"
#include "engine/fx/audio_mixer.h"
#include "engine/fx/audio_source.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/value.h"
#include "services/fs.h"

namespace hotshell {
namespace {

// [SECTION] Clips

void Put(Bytes& b, const void* p, size_t n) { b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
void Put32(Bytes& b, uint32_t v) { Put(b, &v, 4); }
void Put16(Bytes& b, uint16_t v) { Put(b, &v, 2); }

// A WAV file of the given format whose data is `data`; dataSize overrides the declared length.
Bytes Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
          int64_t dataSize = -1) {
  Bytes b;
  Put(b, "RIFF", 4);
  Put32(b, static_cast<uint32_t>(36 + data.size()));
  Put(b, "WAVEfmt ", 8);
  Put32(b, 16);
  Put16(b, format);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, static_cast<uint16_t>(channels * bits / 8));
  Put16(b, bits);
  Put(b, "data", 4);
  Put32(b, static_cast<uint32_t>(dataSize < 0 ? static_cast<int64_t>(data.size()) : dataSize));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Pcm16(std::vector<int16_t> samples) {
  Bytes b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

TEST(AudioClipDecode, ReadsWavFormsAndVorbis) {
  const float half = 0.5f;
  Bytes f32(8);
  std::memcpy(f32.data(), &half, 4);
  std::memcpy(f32.data() + 4, &half, 4);
  struct Case {
    const char* what;
    Bytes bytes;
    int channels, frequency, frames;
    int16_t first;
  } cases[] = {
      {"16-bit stereo", Wav(1, 2, 22050, 16, Pcm16({100, -100, 200, -200})), 2, 22050, 2, 100},
      {"8-bit mono", Wav(1, 1, 8000, 8, Bytes{128 + 64, 128, 0}), 1, 8000, 3, 64 << 8},
      {"24-bit mono", Wav(1, 1, 48000, 24, Bytes{0x00, 0x34, 0x12}), 1, 48000, 1, 0x1234},
      {"float mono", Wav(3, 1, 44100, 32, f32), 1, 44100, 2, 16384},
      {"truncated data chunk", Wav(1, 1, 44100, 16, Pcm16({7, 8, 9}), 1000), 1, 44100, 3, 7},
  };
  for (const Case& c : cases) {
    auto clip = AudioClip::Decode(c.what, c.bytes);
    EXPECT_EQ(clip->channels(), c.channels) << c.what;
    EXPECT_EQ(clip->frequency(), c.frequency) << c.what;
    EXPECT_EQ(clip->samples(), c.frames) << c.what;
    EXPECT_EQ(clip->data()[0], c.first) << c.what;
    EXPECT_EQ(clip->name(), c.what);
  }
  // 0.25 s of a 440 Hz tone at about half scale, made by a Vorbis encoder.
  auto tone = AudioClip::Decode("tone", fs::ReadAll(std::string(HOTSHELL_TEST_FIXTURES) + "/audio/tone.ogg"));
  EXPECT_EQ(tone->channels(), 1);
  EXPECT_EQ(tone->frequency(), 22050);
  EXPECT_NEAR(tone->length(), 0.25f, 0.01f);
  int16_t peak = 0;
  for (int16_t s : tone->data()) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
  EXPECT_NEAR(peak, 16000, 2500);
}

TEST(AudioClipDecode, RefusesWhatItCannotPlayOrBound) {
  const Bytes ok = Pcm16({1, 2});
  Bytes longest(8000 * 601, 128);  // 601 s of 8-bit mono at 8 kHz
  Bytes ogg = fs::ReadAll(std::string(HOTSHELL_TEST_FIXTURES) + "/audio/tone.ogg");
  ogg.resize(ogg.size() / 3);
  Bytes chunkPastEnd = Wav(1, 1, 44100, 16, ok);
  chunkPastEnd[16] = 0xFF;  // the fmt chunk claims more than the file holds
  const std::pair<const char*, Bytes> cases[] = {
      {"neither WAV nor OGG Vorbis", Bytes{'M', 'T', 'h', 'd'}},
      {"3 channels", Wav(1, 3, 44100, 16, Pcm16({1, 2, 3}))},
      {"a rate of 1000 Hz", Wav(1, 1, 1000, 16, ok)},
      {"format 2 with 4 bits", Wav(2, 1, 44100, 4, ok)},
      {"no samples", Wav(1, 1, 44100, 16, Bytes{})},
      {"longer than 600 s", Wav(1, 1, 8000, 8, longest)},
      {"a chunk runs past the end", chunkPastEnd},
      {"no WAVE form", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}},
      // A comment header that claims 4 GiB of comments (a decoder that trusts it writes past its buffer).
      {"not an OGG Vorbis stream",
       fs::ReadAll(std::string(HOTSHELL_TEST_FIXTURES) + "/audio/comment_count_overflow.ogg")},
  };
  for (const auto& [error, bytes] : cases) {
    try {
      AudioClip::Decode("x", bytes);
      ADD_FAILURE() << "no error for " << error;
    } catch (const AudioClipError& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
  // A cut stream decodes what it holds or is refused; it never reads past its bytes.
  try {
    AudioClip::Decode("cut", ogg);
  } catch (const AudioClipError&) {
  }
}

// [SECTION] Sources through the mixer

constexpr int kRate = 16000;

class Audio : public testing::EngineTest {
 protected:
  void TearDown() override {
    AudioClip::ReleaseAll();
    EngineTest::TearDown();
  }
  // A source on a new object playing a clip of `frames` frames at a steady quarter of full scale.
  AudioSource* Source(int frames, bool loop) {
    auto* source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    source->clip(AudioClip::FromSamples("steady", 1, kRate, std::vector<int16_t>(static_cast<size_t>(frames), 8192)));
    source->loop(loop);
    return source;
  }
  // What the device would get next: `frames` stereo frames at the clip's rate.
  static std::vector<float> Mix(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    AudioMixer::Main().Mix(out.data(), frames, 2, kRate);
    return out;
  }
  static float Peak(const std::vector<float>& v, size_t from = 0) {
    float peak = 0;
    for (size_t i = from; i < v.size(); ++i) peak = std::max(peak, std::abs(v[i]));
    return peak;
  }
};

TEST_F(Audio, VolumeMuteStopPauseAndLoop) {
  struct Case {
    const char* what;
    void (*act)(AudioSource&);
    float peak;
  } cases[] = {
      {"full volume", [](AudioSource&) {}, 0.25f},
      {"half volume", [](AudioSource& s) { s.volume(0.5f); }, 0.125f},
      {"volume clamped", [](AudioSource& s) { s.volume(7); }, 0.25f},
      {"mute", [](AudioSource& s) { s.mute(true); }, 0},
      {"stop", [](AudioSource& s) { s.Stop(); }, 0},
      {"pause", [](AudioSource& s) { s.Pause(); }, 0},
      {"pause then unpause", [](AudioSource& s) { s.Pause(), s.UnPause(); }, 0.25f},
      {"disabled", [](AudioSource& s) { s.enabled(false); }, 0},
  };
  for (const Case& c : cases) {
    AudioSource* s = Source(kRate, true);
    s->Play();
    c.act(*s);
    EXPECT_NEAR(Peak(Mix(256)), c.peak, 1e-4f) << c.what;
    Destroy(s->gameObject());
    engine.RunFrames(1);
  }
  EXPECT_EQ(AudioMixer::Main().voiceCount(), 0u);  // destroyed sources leave the mixer
}

// Voices are keyed by the sources' 64-bit instance ids: ids 2^32 apart are two voices.
TEST_F(Audio, VoicesOfIdsPastThirtyTwoBitsStayApart) {
  auto clip = AudioClip::FromSamples("steady", 1, kRate, std::vector<int16_t>(64, 8192));
  const int64_t low = 7, high = (int64_t{1} << 32) + 7;
  AudioMixer::Main().Start(low, {.clip = clip});
  AudioMixer::Main().Start(high, {.clip = clip, .volume = 0.5f});
  EXPECT_EQ(AudioMixer::Main().voiceCount(), 2u);
  EXPECT_FLOAT_EQ(AudioMixer::Main().Voice(low)->volume, 1);
  AudioMixer::Main().Remove(high);
  EXPECT_EQ(AudioMixer::Main().voiceCount(), 1u);
  AudioMixer::Main().Remove(low);
}

TEST_F(Audio, PositionsLoopingAndTheEnd) {
  AudioSource* once = Source(100, false);
  once->Play();
  EXPECT_TRUE(once->isPlaying());
  std::vector<float> out = Mix(250);
  EXPECT_NEAR(out[2 * 99], 0.25f, 1e-4f);  // both channels of the last frame
  EXPECT_NEAR(out[2 * 99 + 1], 0.25f, 1e-4f);
  EXPECT_EQ(Peak(out, 2 * 100), 0);  // then silence
  EXPECT_FALSE(once->isPlaying());
  EXPECT_EQ(once->time(), 0);
  once->Stop();

  AudioSource* looping = Source(100, true);
  looping->Play();
  out = Mix(250);
  EXPECT_NEAR(out[2 * 249], 0.25f, 1e-4f);  // wrapped twice and still going
  EXPECT_TRUE(looping->isPlaying());
  EXPECT_NEAR(looping->time(), 50.0f / kRate, 1e-6f);

  looping->Pause();  // the position holds while paused
  Mix(100);
  EXPECT_NEAR(looping->time(), 50.0f / kRate, 1e-6f);
  EXPECT_TRUE(looping->isPaused());
  EXPECT_FALSE(looping->isPlaying());
  looping->UnPause();
  Mix(10);
  EXPECT_NEAR(looping->time(), 60.0f / kRate, 1e-6f);
  looping->Stop();
  looping->UnPause();  // a stopped source stays stopped
  EXPECT_FALSE(looping->isPlaying());
  EXPECT_EQ(Peak(Mix(10)), 0);
  looping->Play();  // and plays again from the start
  EXPECT_EQ(looping->time(), 0);

  // A clip at half the device's rate takes twice as long.
  auto* slow = GameObject::Create("Slow")->AddComponent<AudioSource>();
  slow->clip(AudioClip::FromSamples("slow", 1, kRate / 2, std::vector<int16_t>(100, 8192)));
  looping->Stop();
  slow->Play();
  out = Mix(250);
  EXPECT_GT(out[2 * 199], 0.2f);
  EXPECT_EQ(Peak(out, 2 * 201), 0);
}

TEST_F(Audio, SourcesPlayOnAwakeFromTemplates) {
  auto* clip = AudioClip::Keep(AudioClip::FromSamples("chime", 1, kRate, std::vector<int16_t>(50, 4096)));
  EXPECT_EQ(AudioClip::Find("chime"), clip);
  auto* speaker = GameObject::Create("Speaker");
  speaker->SetActive(false);
  auto* s = speaker->AddComponent<AudioSource>();
  s->clip(clip->shared_from_this());
  s->volume(0.5f);
  speaker->SetActive(true);  // play on awake: when the source first becomes active
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(Peak(Mix(10)), 0.0625f, 1e-4f);
  EXPECT_THROW(s->volume(std::nanf("")), ReflectionError);
  AudioClip::Release("chime");
  EXPECT_EQ(AudioClip::Find("chime"), nullptr);
  EXPECT_TRUE(s->clip());  // the source keeps its own clip
}

}  // namespace
}  // namespace hotshell
