#pragma once
// DebuggerParticleSystem: playback buttons, the live particle count and the loop flag.
#include <optional>

#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/fx/particle_system.h"

namespace hotshell {

class DebuggerParticleSystem final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<ParticleSystem> _target;
  std::optional<ParticleSystem::MainModule> _mainModule;  // taken at set-up
};

}  // namespace hotshell
