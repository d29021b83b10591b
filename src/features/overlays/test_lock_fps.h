#pragma once
// TestLockFPS: caps the frame rate once, when it starts, and shows the number of frames per half
// second of real time, doubled, in a UI text.
#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/text.h"

namespace hotshell {

class TestLockFPS : public Behaviour {
 public:
  static constexpr float fpsMeasurePeriod = 0.5f;  // seconds of real time per window
  static constexpr const char* display = "{0} FPS";

  Ref<Text> m_Text;  // set in the scene
  int FPS = 0;       // the frame-rate cap, set in the scene

  void Start() override;
  void Update() override;

  int currentFps() const { return m_CurrentFps; }

 private:
  int m_FpsAccumulator = 0;
  float m_FpsNextPeriod = 0;  // real time at which the current window ends
  int m_CurrentFps = 0;
  bool _missingTextReported = false;
};

}  // namespace hotshell
