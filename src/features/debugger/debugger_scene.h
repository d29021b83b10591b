#pragma once
// DebuggerScene: the model behind the debugger's Scene tab. It holds a snapshot of the hierarchy
// of all loaded scenes, rebuilt at the end of the frame in which Refresh is called (never per
// frame), the selected node and component, the inspector of the selected component, and the
// inspector registry: exact component type → declared inspector class.
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/component.h"
#include "engine/registry.h"
#include "features/debugger/debugger_game_object.h"
#include "features/debugger/inspectors/debugger_component_base.h"

namespace hotshell {

class Debugger;

class DebuggerScene {
 public:
  // Rebuilds run as routines of `host` (the debugger).
  explicit DebuggerScene(Behaviour& host);
  ~DebuggerScene();
  DebuggerScene(const DebuggerScene&) = delete;
  DebuggerScene& operator=(const DebuggerScene&) = delete;

  const std::vector<DebuggerNode>& GameObjectRoots() const { return _gameObjectRoots; }
  const DebuggerNode& CurrentGameObject() const { return _currentGameObject; }
  void CurrentGameObject(DebuggerNode node);  // and collects the node's components
  const std::vector<Ref<Component>>& Components() const { return _components; }
  Component* CurrentComponent() const { return _currentComponent.get(); }  // none once destroyed
  void CurrentComponent(Component* component);  // and replaces the inspector
  DebuggerComponentBase* CurrentDebuggerComponent() const { return _currentDebuggerComponent.get(); }

  bool IsReadyAddComponent = false;       // the inspector column lists types to add
  bool IsShowGameObjectFiltrate = false;  // the hierarchy shows search results, not the tree
  std::string GameObjectFiltrate;         // search text of the hierarchy
  std::string ComponentFiltrate;          // search text of the add-component list

  void Refresh();  // a rebuild at the end of this frame
  void ExecuteGameObjectFiltrate(std::vector<DebuggerNode>& result);
  void ExecuteComponentFiltrate(std::vector<const TypeInfo*>& result);

  // Every node of the snapshot in pre-order, and how many rebuilds have run.
  const std::vector<DebuggerNode>& Nodes() const { return _gameObjects; }
  int Rebuilds() const { return _rebuilds; }

 private:
  friend class Debugger;  // recollects after deleting or adding a component; deletes objects
  class NodeArena;

  Routine CollectDebuggerGameObjects();
  void CollectDebuggerGameObject(Transform* transform, const DebuggerNode& parent);
  void CollectDebuggerGameObject(GameObject* object, const DebuggerNode& parent);
  void CollectDebuggerComponents();
  void KeepShape(const std::vector<const GameObject*>& expanded);
  static void DropSnapshot(std::vector<DebuggerNode>& nodes, std::vector<DebuggerNode>& roots);
  // An object the tab deleted leaves the next snapshot although it is removed after the rebuild.
  void Deleted(GameObject* object) { _deleted.emplace_back(object); }

  std::map<std::type_index, const InspectorClass*> _debuggerComponents;
  std::vector<const TypeInfo*> _componentTypes;
  std::vector<DebuggerNode> _gameObjects;
  DebuggerNode _currentGameObject;
  Ref<Component> _currentComponent;
  std::vector<GameObject*> _gameObjectCaches;

  std::vector<DebuggerNode> _gameObjectRoots;
  std::vector<Ref<Component>> _components;
  std::unique_ptr<DebuggerComponentBase> _currentDebuggerComponent;
  Behaviour& _host;
  std::vector<Ref<GameObject>> _deleted;
  NodeArena* _arena = nullptr;  // the current snapshot's nodes are made from it
  int _rebuilds = 0;
};

}  // namespace hotshell
