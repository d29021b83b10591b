#include "engine/time.h"

#include <chrono>

namespace hotshell {
namespace {

struct Clock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool isVirtual = false;
  double virtualNow = 0;
  double step = 1.0 / 60.0;
  double lastFrameReal = 0;
  float delta = 0, unscaledDelta = 0, scale = 1, scaledTime = 0;
  int64_t frames = 0;
};

Clock& clock() {
  static Clock c;
  return c;
}

}  // namespace

double Time::realtimeSinceStartup() {
  const Clock& c = clock();
  if (c.isVirtual) return c.virtualNow;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
}

float Time::deltaTime() { return clock().delta; }
float Time::unscaledDeltaTime() { return clock().unscaledDelta; }
float Time::time() { return clock().scaledTime; }
float Time::timeScale() { return clock().scale; }
void Time::timeScale(float value) { clock().scale = value < 0 ? 0 : value; }
int64_t Time::frameCount() { return clock().frames; }

void Time::UseVirtualClock(double frameStepSeconds) {
  Clock& c = clock();
  c.isVirtual = true;
  c.virtualNow = 0;
  c.lastFrameReal = 0;
  c.step = frameStepSeconds;
}

void Time::UseRealClock() {
  Clock& c = clock();
  c.isVirtual = false;
  c.lastFrameReal = realtimeSinceStartup();
}

bool Time::IsVirtual() { return clock().isVirtual; }
void Time::VirtualFrameStep(double seconds) { clock().step = seconds; }
void Time::Advance(double seconds) { clock().virtualNow += seconds; }

void Time::BeginFrame() {
  Clock& c = clock();
  if (c.isVirtual && c.frames > 0) c.virtualNow += c.step;
  const double now = realtimeSinceStartup();
  c.unscaledDelta = c.frames == 0 ? 0.0f : static_cast<float>(now - c.lastFrameReal);
  c.lastFrameReal = now;
  c.delta = c.unscaledDelta * c.scale;
  c.scaledTime += c.delta;
  ++c.frames;
}

void Time::Reset() {
  Clock& c = clock();
  const bool wasVirtual = c.isVirtual;
  const double step = c.step;
  c = Clock{};
  if (wasVirtual) {
    c.isVirtual = true;
    c.step = step;
  }
}

}  // namespace hotshell
