// The desktop's audio output, captured by SDL's disk driver: what the mixer makes is what the
// device writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/audio_device.h"
#include "engine/fx/audio_clip.h"
#include "engine/fx/audio_source.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "services/fs.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace hotshell {
namespace {

using app::AudioDevice;

class AudioOut : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    capture = out.path() + "/mixed.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    EngineTest::TearDown();
  }
  AudioSource* Source(int frames, bool loop, float volume) {
    auto* s = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    s->clip(AudioClip::FromSamples("steady", 1, AudioDevice::kRate, std::vector<int16_t>(static_cast<size_t>(frames), 8192)));
    s->loop(loop);
    s->volume(volume);
    return s;
  }
  // Waits until the device has written at least `frames` frames (stereo, 16-bit).
  size_t WaitForFrames(size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto size = std::filesystem::file_size(capture, ec);
      if (!ec && size >= frames * 4) return size / 4;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the device wrote too little";
    return 0;
  }
  std::vector<int16_t> Captured() {
    const Bytes b = fs::ReadAll(capture);
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }
  // Where the mixed sound starts: SDL's audio thread writes silence while the device is still
  // paused, and under load a buffer or more of it can come before the first one mixed.
  static size_t LeadingSilence(const std::vector<int16_t>& s) {
    const size_t buffer = 2u * AudioDevice::kBufferFrames;
    size_t start = 0;
    while (start + buffer <= s.size() &&
           std::all_of(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(start + buffer),
                       [](int16_t v) { return v == 0; }))
      start += buffer;
    return start;
  }
  testing::TempDir out{"hotshell-audio"};
  std::string capture;
};

TEST_F(AudioOut, TheDiskDriverCapturesWhatIsMixed) {
  struct Case {
    const char* what;
    int frames;
    bool loop, mute;
    float volume;
    int16_t level;     // every sample while the clip plays
    size_t playing;    // frames with the clip; silence after them (0: all of them)
  } cases[] = {
      {"full volume", 4096, true, false, 1, 8192, 0},
      {"half volume, half the amplitude", 4096, true, false, 0.5f, 4096, 0},
      {"muted", 4096, true, true, 1, 0, 0},
      {"a one-shot clip, then silence", 300, false, false, 1, 8192, 300},
  };
  for (const Case& c : cases) {
    AudioSource* s = Source(c.frames, c.loop, c.volume);
    s->mute(c.mute);
    s->Play();
    {
      AudioDevice device(true);
      ASSERT_TRUE(device.isOpen()) << c.what;
      EXPECT_EQ(device.driver(), "disk");
      WaitForFrames(3 * AudioDevice::kBufferFrames);
    }
    const std::vector<int16_t> samples = Captured();
    ASSERT_GE(samples.size(), 6u * AudioDevice::kBufferFrames) << c.what;
    const size_t start = c.level != 0 ? LeadingSilence(samples) : 0;
    ASSERT_LT(start, samples.size()) << c.what << ": nothing but silence";
    for (size_t i = start; i < samples.size(); ++i) {
      const bool within = c.playing == 0 || (i - start) / 2 < c.playing;
      if (samples[i] != (within ? c.level : 0)) {
        ADD_FAILURE() << c.what << ": sample " << i << " is " << samples[i];
        break;
      }
    }
    Destroy(s->gameObject());
    engine.RunFrames(1);
    std::filesystem::remove(capture);
  }
}

TEST_F(AudioOut, StopGivesSilence) {
  AudioSource* s = Source(4096, true, 1);
  s->Play();
  AudioDevice device(true);
  ASSERT_TRUE(device.isOpen());
  WaitForFrames(2 * AudioDevice::kBufferFrames);
  s->Stop();
  // What was written by now, and the one buffer that may have been mixed before the stop and
  // written after, may carry the clip; every buffer after them is silent.
  const size_t atStop = WaitForFrames(0);
  WaitForFrames(atStop + 3 * AudioDevice::kBufferFrames);
  const std::vector<int16_t> samples = Captured();
  ASSERT_LT(LeadingSilence(samples), samples.size());
  EXPECT_EQ(samples[LeadingSilence(samples)], 8192);
  for (size_t i = (atStop + AudioDevice::kBufferFrames) * 2; i < samples.size(); ++i)
    ASSERT_EQ(samples[i], 0) << "sample " << i;
}

// Headless without a driver named, the output is a thread of our own: it rests while nothing
// plays and keeps the device's pace from the moment a voice starts.
TEST_F(AudioOut, TheSilentOutputRestsUntilAVoicePlays) {
  unsetenv("SDL_AUDIODRIVER");
  AudioDevice device(true);
  ASSERT_EQ(device.driver(), "dummy");
  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return device.buffersPulled() >= 1; }));
  const size_t resting = device.buffersPulled();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // six buffers' time
  EXPECT_EQ(device.buffersPulled(), resting) << "the output woke for silence";

  AudioSource* s = Source(AudioDevice::kRate, true, 1);  // a second's clip, looped
  s->Play();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor([&] { return s->time() > 0; })) << "a started voice was not woken for";
  // Pulled at the device's pace: never ahead of the time that passed (one buffer at the start).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LE(s->time(), elapsed + 1.5 * AudioDevice::kBufferFrames / AudioDevice::kRate);
  EXPECT_GT(device.buffersPulled(), resting + 1);

  s->Stop();
  engine.RunFrames(1);
  ASSERT_TRUE(waitFor([&] { return device.buffersPulled() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the buffer in progress ends
  const size_t stopped = device.buffersPulled();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(device.buffersPulled(), stopped) << "the output kept waking after the voice stopped";
}

TEST_F(AudioOut, NoDeviceNeverStopsTheApp) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  AudioDevice device(false);
  EXPECT_FALSE(device.isOpen());
}

}  // namespace
}  // namespace hotshell
