#pragma once
// EditorStatsTips: a component that removes itself when it starts; its object stays.
#include "engine/component.h"

namespace hotshell {

class EditorStatsTips : public Behaviour {
 public:
  void Start() override;
};

}  // namespace hotshell
