/*
 * Keeps one shared set of frame timings that BeginFrame updates and the getters read, so the delta
 * and the scaled time hold still between two frames. realtimeSinceStartup is the one place that
 * chooses between the start-up clock and the virtual counter, and BeginFrame measures frames
 * through it in both modes.
 */
#include "engine/time.h"

#include "services/clock.h"

namespace hotshell {
namespace {

struct Clock {
  bool isVirtual = false;
  double virtualNow = 0;
  double step = 1.0 / 60.0;
  double lastFrameReal = 0;
  float delta = 0, unscaledDelta = 0, scale = 1, scaledTime = 0;
  int64_t frames = 0;
};

Clock& frameClock() {
  static Clock c;
  return c;
}

}  // namespace

double Time::realtimeSinceStartup() {
  const Clock& c = frameClock();
  if (c.isVirtual) return c.virtualNow;
  return clock::SecondsSinceStartup();
}

float Time::deltaTime() { return frameClock().delta; }
float Time::unscaledDeltaTime() { return frameClock().unscaledDelta; }
float Time::time() { return frameClock().scaledTime; }
float Time::timeScale() { return frameClock().scale; }
void Time::timeScale(float value) { frameClock().scale = value < 0 ? 0 : value; }
int64_t Time::frameCount() { return frameClock().frames; }

// The frame count is kept: after earlier frames the next BeginFrame moves the clock from 0 to one
// step and reports that step as its delta.
void Time::UseVirtualClock(double frameStepSeconds) {
  Clock& c = frameClock();
  c.isVirtual = true;
  c.virtualNow = 0;
  c.lastFrameReal = 0;
  c.step = frameStepSeconds;
}

void Time::UseRealClock() {
  Clock& c = frameClock();
  c.isVirtual = false;
  // The flag must be cleared first, so that this reads the start-up clock and the next delta does
  // not span the jump between the clocks.
  c.lastFrameReal = realtimeSinceStartup();
}

bool Time::IsVirtual() { return frameClock().isVirtual; }
void Time::VirtualFrameStep(double seconds) { frameClock().step = seconds; }
void Time::Advance(double seconds) { frameClock().virtualNow += seconds; }

void Time::BeginFrame() {
  Clock& c = frameClock();
  // The first frame does not step: with a step of 0.5, frames begin at 0, 0.5 and 1.
  if (c.isVirtual && c.frames > 0) c.virtualNow += c.step;
  const double now = realtimeSinceStartup();
  c.unscaledDelta = c.frames == 0 ? 0.0f : static_cast<float>(now - c.lastFrameReal);
  c.lastFrameReal = now;
  c.delta = c.unscaledDelta * c.scale;
  c.scaledTime += c.delta;
  ++c.frames;
}

// Returns the scale to 1 and the times and frame count to 0, but stays on the virtual clock with
// its step if that was in use.
void Time::Reset() {
  Clock& c = frameClock();
  const bool wasVirtual = c.isVirtual;
  const double step = c.step;
  c = Clock{};
  if (wasVirtual) {
    c.isVirtual = true;
    c.step = step;
  }
}

}  // namespace hotshell
