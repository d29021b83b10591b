#pragma once
// DebuggerGameObject: one node of the debugger's snapshot of the scene hierarchy. Nodes are
// shared: the selection may keep a node of an older snapshot alive after a rebuild.
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/object.h"

namespace hotshell {

// A node's expanded flag. Every change of any node's flag is counted in one counter, so the tree's
// drawing lists its rows again only after the tree's shape has changed, not on every pass.
class ExpandFlag {
 public:
  ExpandFlag() = default;
  ExpandFlag(const ExpandFlag& other) : _on(other._on) {}
  ExpandFlag& operator=(const ExpandFlag& other) { return *this = static_cast<bool>(other); }
  ExpandFlag& operator=(bool on) {
    if (on != _on) ++s_changes;
    _on = on;
    return *this;
  }
  operator bool() const { return _on; }  // read as the flag it is

  static uint64_t Changes() { return s_changes; }

 private:
  bool _on = false;
  static inline uint64_t s_changes = 0;  // main thread only, as the debugger is
};

struct DebuggerGameObject {
  DebuggerGameObject() = default;
  // With its list of children in `memory`: a rebuild makes its snapshot's nodes in one arena.
  explicit DebuggerGameObject(std::pmr::memory_resource* memory) : Childrens(memory) {}

  Ref<GameObject> Target;  // may be destroyed while the node lives
  std::string Name;        // as when the node was made
  std::string Layer;       // the layer's name then; "" for a layer without one
  ExpandFlag IsExpand;     // false for a new node
  std::weak_ptr<DebuggerGameObject> Parent;  // none for a root
  std::pmr::vector<std::shared_ptr<DebuggerGameObject>> Childrens;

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
