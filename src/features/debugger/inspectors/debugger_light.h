#pragma once
// DebuggerLight: a light's type (read only), intensity, range, spot angle and shadows.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/world/light.h"

namespace hotshell {

class DebuggerLight final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Light> _target;
};

}  // namespace hotshell
