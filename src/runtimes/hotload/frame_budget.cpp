#include "runtimes/hotload/frame_budget.h"

#include <cstdio>

#include "engine/component.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/time.h"

namespace hotshell::hotload {

namespace {
double Seconds(FrameBudget::Duration d) { return std::chrono::duration<double>(d).count(); }

std::string Describe(const Behaviour& b) {
  return b.name() + " (" + (b.type() ? b.type()->fullName : std::string("component")) + ")";
}

std::string SecondsText(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g s", s);
  return text;
}
}  // namespace

void FrameBudget::Roll() {
  const int64_t frame = Time::frameCount();
  if (frame == _frame) return;
  if (_frame >= 0) {
    const bool over = Seconds(_spent) > _limits.frameSeconds;
    if (!over) _strikes.clear();  // a frame within budget ends every row
    else if (_costliestId != 0) ++_strikes[_costliestId];
  }
  _frame = frame;
  _spent = {};
  _warned = false;
  _costliestId = 0;
  _costliest.clear();
  _costliestSpent = {};
}

bool FrameBudget::Admits(Behaviour& component) {
  Roll();
  if (auto it = _strikes.find(component.GetInstanceID()); it != _strikes.end() && it->second >= kStrikes) {
    _strikes.erase(it);
    component.enabled(false);
    Debug::LogError(Describe(component) + " disabled: it was the costliest script of " + std::to_string(kStrikes) +
                    " frames in a row past the frame budget of " + SecondsText(_limits.frameSeconds));
    return false;
  }
  if (Seconds(_spent) <= _limits.frameSeconds) return true;
  if (!_warned) {
    _warned = true;
    Debug::LogWarning("scripts passed the frame budget of " + SecondsText(_limits.frameSeconds) + " in frame " +
                      std::to_string(_frame) + ": its remaining Update and OnGUI hooks are skipped (costliest: " +
                      _costliest + ", " + SecondsText(Seconds(_costliestSpent)) + ")");
  }
  return false;
}

void FrameBudget::Spend(Duration spent) {
  Roll();
  _spent += spent;
}

void FrameBudget::Charge(const Behaviour& component, Duration spent) {
  Roll();
  if (spent <= _costliestSpent) return;
  _costliestSpent = spent;
  _costliestId = component.GetInstanceID();
  _costliest = Describe(component);
}

}  // namespace hotshell::hotload
