// Audio clip bytes (WAV or OGG Vorbis that game code hands over): a clip within the limits, or a
// refusal with its reason.
#include "engine/fx/audio_clip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  try {
    auto clip = AudioClip::Decode("fuzz", fuzz::View(data, size));
    fuzz::Require(clip->channels() >= 1 && clip->channels() <= AudioLimits::kMaxChannels, "channels in range");
    fuzz::Require(clip->samples() > 0, "a clip has samples");
    fuzz::Require(clip->data().size() == size_t(clip->samples()) * size_t(clip->channels()), "whole frames");
    fuzz::Require(clip->length() <= AudioLimits::kMaxSeconds + 1, "length in range");
  } catch (const AudioClipError&) {
  }
  return 0;
}
