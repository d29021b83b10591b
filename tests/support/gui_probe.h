#pragma once
// A behaviour whose OnGUI runs what the test gives it: GUI calls made in the frame loop's GUI
// pass, as a game's own behaviours make them.
#include <functional>
#include <utility>

#include "engine/component.h"
#include "engine/game_object.h"

namespace hotshell::testing {

class GuiProbe : public Behaviour {
 public:
  // On a new object named "Probe".
  static GuiProbe* Create(std::function<void()> draw = {}) {
    auto* probe = GameObject::Create("Probe")->AddComponent<GuiProbe>();
    probe->draw = std::move(draw);
    return probe;
  }

  std::function<void()> draw;
  void OnGUI() override {
    if (draw) draw();
  }
};

}  // namespace hotshell::testing
