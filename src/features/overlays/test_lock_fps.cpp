#include "features/overlays/test_lock_fps.h"

#include <fmt/format.h>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/time.h"

namespace hotshell {

void TestLockFPS::Start() {
  Application::targetFrameRate(FPS);  // stays in force after the component is gone
  m_FpsNextPeriod = static_cast<float>(Time::realtimeSinceStartup()) + fpsMeasurePeriod;
}

void TestLockFPS::Update() {
  ++m_FpsAccumulator;
  // Strictly past the end: a frame exactly on the boundary still counts into this window. The
  // next window follows this one, not the current time, so after a stall each frame closes one
  // overdue window.
  if (static_cast<float>(Time::realtimeSinceStartup()) <= m_FpsNextPeriod) return;
  m_CurrentFps = static_cast<int>(static_cast<float>(m_FpsAccumulator) / fpsMeasurePeriod);
  m_FpsAccumulator = 0;
  m_FpsNextPeriod += fpsMeasurePeriod;
  if (m_Text) {
    m_Text->text(fmt::format(display, m_CurrentFps));
  } else if (!_missingTextReported) {
    Debug::LogError("TestLockFPS on \"" + name() + "\": m_Text is not set");
    _missingTextReported = true;
  }
}

HOTSHELL_REGISTER_TYPES(TestLockFPSTypes) {
  registry.Component<TestLockFPS, Behaviour>("Hotshell.Overlays.TestLockFPS", modules::kOverlays)
      .Field("m_Text", &TestLockFPS::m_Text)
      .Field("FPS", &TestLockFPS::FPS);
}

}  // namespace hotshell
