#pragma once
// ReLoadDll: the restart trigger. When it first becomes active it runs the boot sequence on the
// live launcher, or loads the boot scene when there is none.
#include "engine/component.h"

namespace hotshell {

class ReLoadDll : public Behaviour {
 public:
  void Start() override;
};

}  // namespace hotshell
