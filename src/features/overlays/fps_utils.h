#pragma once
// FPSUtils: a frame-rate sampler with static state only. Whoever uses it calls Update once per
// frame and reads FPS, the smoothed rate on the scaled frame time.
namespace hotshell {

// One step of the smoothing FPSUtils and FPSShow share: an exponential moving average of 1/dt
// whose weight grows with the frame time (a time constant of about half a second). dt > 0.
float SmoothFps(float fps, float dt);

class FPSUtils {
 public:
  FPSUtils() {}

  static void Update();  // a zero frame time (time scale 0) leaves the value as it is
  static float FPS() { return fps; }

 private:
  static float fps;  // for the whole process, never reset
};

}  // namespace hotshell
