/*
 * Keeps one process-wide frame rate, which each Update call moves a step towards 1/dt.
 */
#include "features/overlays/fps_utils.h"

#include <algorithm>

#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/time.h"

namespace hotshell {

float FPSUtils::fps = 0;

float SmoothFps(float fps, float dt) {
  // With fps 60 and dt 0.5, k is 0.5 and 1/dt is 2, so the result is 31.
  const float k = std::clamp(dt / (dt + 0.5f), 0.0f, 1.0f);
  return fps + k * (1.0f / dt - fps);
}

void FPSUtils::Update() {
  const float dt = Time::deltaTime();
  if (dt <= 0) return;
  fps = SmoothFps(fps, dt);
}

HOTSHELL_REGISTER_TYPES(FPSUtilsTypes) {
  registry.Type<FPSUtils>("Hotshell.Overlays.FPSUtils", modules::kOverlays)
      .Static("Update", &FPSUtils::Update)
      .Static("FPS", &FPSUtils::FPS);
}

}  // namespace hotshell
