#pragma once
// DebuggerImage: an image's enabled, pointer-hit, fill amount and fill-centre settings.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/ui/image.h"

namespace hotshell {

class DebuggerImage final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Image> _target;
};

}  // namespace hotshell
