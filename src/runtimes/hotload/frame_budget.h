#pragma once
// What the scripts of one frame may spend together. The call budget bounds one entry into Lua;
// twenty components each just under it would still make every frame seconds long. Past the
// frame budget the frame's remaining per-frame hooks (Update, OnGUI) are skipped, with one
// warning per frame naming the costliest component; a component that is the costliest of an
// over-budget frame kStrikes times in a row of such frames is disabled with an error entry.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/application.h"

namespace hotshell {
class Behaviour;
}

namespace hotshell::hotload {

class FrameBudget {
 public:
  using Duration = std::chrono::steady_clock::duration;
  static constexpr int kStrikes = 3;

  explicit FrameBudget(const ScriptLimits& limits) : _limits(limits) {}

  // Whether a per-frame hook of component may run now. False when the frame's budget is spent
  // (the first refusal of a frame logs the warning) or when the component has just been disabled
  // for its strikes (logged as an error).
  bool Admits(Behaviour& component);
  // CPU time of one outermost entry into Lua, whatever ran it (CPU time, as the call budget: a
  // loaded device that preempts the scripts does not count against them).
  void Spend(Duration spent);
  // The same time when the entry was a hook of component, for naming the costliest.
  void Charge(const Behaviour& component, Duration spent);

 private:
  void Roll();  // on the first use in a new frame: strikes for the frame before
  const ScriptLimits& _limits;
  int64_t _frame = -1;
  Duration _spent{};
  bool _warned = false;
  int64_t _costliestId = 0;
  std::string _costliest;  // "name (type)"
  Duration _costliestSpent{};
  std::unordered_map<int64_t, int> _strikes;  // by instance id: ids are never reused
};

}  // namespace hotshell::hotload
