#include "features/overlays/fps_show.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/component.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/time.h"
#include "features/overlays/fps_utils.h"

namespace hotshell {

std::string FormatF1(float value) {
  // The shortest decimal rounding would round an exact half to even; one decimal rounds it away
  // from zero, so a value that is exactly halfway is nudged past the half first.
  const double v = value;
  const double tenths = std::fabs(v) * 10.0;
  if (tenths - std::floor(tenths) == 0.5) return fmt::format("{:.1f}", std::copysign((std::floor(tenths) + 1) / 10.0, v));
  return fmt::format("{:.1f}", v);
}

void FPSShow::Update() {
  if (!fpsText) {
    if (!_missingTextReported) Debug::LogError("FPSShow on \"" + name() + "\": fpsText is not set");
    _missingTextReported = true;
  }
  const float dt = Time::deltaTime();
  if (dt <= 0) {
    if (fpsText) fpsText->text(FPS_S_0);
    return;
  }
  fps = SmoothFps(fps, dt);
  if (fpsText) fpsText->text(FormatF1(fps));
}

HOTSHELL_REGISTER_TYPES(FPSShowTypes) {
  registry.Component<FPSShow, Behaviour>("Hotshell.Overlays.FPSShow", modules::kOverlays)
      .Field("fpsText", &FPSShow::fpsText)
      .Field("fps", &FPSShow::fps);
}

}  // namespace hotshell
