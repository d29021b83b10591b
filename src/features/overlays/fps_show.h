#pragma once
// FPSShow: shows a smoothed frame rate in a UI text every frame, on the scaled frame time; "0"
// while time stands still.
#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/text.h"

namespace hotshell {

class FPSShow : public Behaviour {
 public:
  Ref<Text> fpsText;  // set in the scene
  float fps = 90;     // the smoothed rate; a scene may store another start value
  static constexpr const char* FPS_S_0 = "0";

  void Update() override;

 private:
  bool _missingTextReported = false;
};

// A number with one decimal, halves rounded away from zero (59.94 → "59.9", 60.25 → "60.3").
std::string FormatF1(float value);

}  // namespace hotshell
