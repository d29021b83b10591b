#pragma once
// Frame timing. Real time since start-up is never scaled; the frame delta is scaled by the time
// scale. Tests switch to a virtual clock that advances by a fixed step each frame. Real time is the
// start-up clock (services/clock.h) that the log and the trace also read; a virtual clock moves
// only what Time reports, never their `t`.
#include <cstdint>

namespace hotshell {

class Time {
 public:
  static double realtimeSinceStartup();
  static float deltaTime();          // scaled frame delta; zero while the time scale is zero
  static float unscaledDeltaTime();
  static float time();               // scaled time since start-up at the start of this frame
  static float timeScale();
  static void timeScale(float value);
  static int64_t frameCount();

  // Virtual clock: real time starts at 0 and moves only by the step of each frame or Advance().
  static void UseVirtualClock(double frameStepSeconds);
  static void UseRealClock();
  static bool IsVirtual();
  static void VirtualFrameStep(double seconds);
  static void Advance(double seconds);  // moves the virtual clock without a frame

  // Called by the frame loop at the start of each frame.
  static void BeginFrame();
  static void Reset();
};

}  // namespace hotshell
