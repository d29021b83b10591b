#pragma once
// DebuggerGameObject: one node of the debugger's snapshot of the scene hierarchy. Nodes are
// shared: the selection may keep a node of an older snapshot alive after a rebuild.
#include <memory>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/object.h"

namespace hotshell {

struct DebuggerGameObject {
  Ref<GameObject> Target;  // may be destroyed while the node lives
  std::string Name;        // as when the node was made
  std::string Layer;       // the layer's name then; "" for a layer without one
  bool IsExpand = false;
  std::weak_ptr<DebuggerGameObject> Parent;  // none for a root
  std::vector<std::shared_ptr<DebuggerGameObject>> Childrens;

  // Name and Layer keep their texts.
  void Reset() {
    Target.reset();
    Parent.reset();
    IsExpand = false;
    Childrens.clear();
  }
};

using DebuggerNode = std::shared_ptr<DebuggerGameObject>;

}  // namespace hotshell
