#pragma once
// DebuggerCamera: a camera's clear flags, field of view and depth.
#include "features/debugger/inspectors/debugger_component_base.h"
#include "engine/world/camera.h"

namespace hotshell {

class DebuggerCamera final : public DebuggerComponentBase {
 public:
  void OnEnable() override;
  void OnDebuggerGUI() override;

 private:
  Ref<Camera> _target;
};

}  // namespace hotshell
