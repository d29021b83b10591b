#pragma once
// GameObject: a named node of a scene with its components and ordered children.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/transform.h"

namespace hotshell {

class Scene;
struct TypeInfo;
namespace detail {
class DestroyBatch;
}

// An object tree past its bounds: a hierarchy grown too deep, or an object given more components
// than limits.componentsPerObject.
class HierarchyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GameObject : public Object {
 public:
  // New objects go into the active scene as the last root. uiObject gives a RectTransform.
  explicit GameObject(std::string name = "GameObject", bool uiObject = false);
  static GameObject* Create(std::string name, bool uiObject = false);
  ~GameObject() override;

  Transform* transform() const { return _transform; }
  Scene* scene() const { return _scene; }

  bool activeSelf() const { return _activeSelf; }
  bool activeInHierarchy() const { return _activeInTree && IsAlive(); }
  void SetActive(bool value);

  int layer() const { return _layer; }
  void layer(int value) { _layer = value; }
  const std::string& tag() const { return _tag; }
  void tag(std::string value) { _tag = std::move(value); }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : _components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && t->IsAlive()) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  // An object being destroyed takes no new components (nullptr): one added by its own OnDestroy
  // would be destroyed in the same pass and could add the next, without end.
  template <class T>
  T* AddComponent() {
    if (!TakesComponents()) return nullptr;
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
  }
  // nullptr when the type has no factory; throws HierarchyError past limits.componentsPerObject
  // (each live component may run hooks every frame).
  Component* AddComponent(const TypeInfo& type);
  bool TakesComponents() const { return IsAlive() && !destroying(); }
  Component* GetComponent(const TypeInfo& type) const;
  std::vector<Component*> GetComponents() const;  // live ones, in order, Transform first

  // Finds an active object by name in the loaded scenes (a "/" path searches below a root).
  static GameObject* Find(const std::string& name);

  // Calls the named message handler on every component that has one; false when none had it.
  bool SendMessage(const std::string& operation, const std::string& text);

  // The engine moves objects between parents and scenes through these.
  const std::vector<std::unique_ptr<GameObject>>& children() const { return _children; }
  GameObject* parentObject() const { return _parent; }
  // Counts the changes that can give a teardown pass new work: a behaviour enabled, a routine
  // started, a list of children or components changed. A subtree that an ancestor's pass has
  // disabled needs no pass of its own while the count stands still.
  static void NoteTreeChange();
  // Throws HierarchyError when `subtree` placed under `parent` (nullptr: as a root) would pass
  // limits.hierarchyDepth. The cap keeps every walk of a tree, and the teardown of one, within
  // the stack.
  static void RequireRoom(const GameObject* parent, const GameObject& subtree);
  int64_t Height() const;  // levels in this subtree: 1 for a leaf

 private:
  friend class Transform;
  friend class Scene;
  friend class SceneManager;
  friend void DestroyImmediate(Object* object);
  friend void SurviveSceneChanges(GameObject* object);
  friend class Engine;
  friend class SceneLoader;
  friend class detail::DestroyBatch;
  void Attach(std::unique_ptr<Component> component);
  std::unique_ptr<GameObject> Detach();  // removes this object from its parent or scene
  void AdoptChild(std::unique_ptr<GameObject> child, int index);
  void SetSceneRecursive(Scene* scene);
  // Recomputes the cached activeInHierarchy after activeSelf or the parent changed, going down
  // only as far as the value changes. A detached object is stale until it is placed again.
  void RefreshActive();
  void ActivateTree();    // Awake and OnEnable where due, parents first
  void Wake(Component& c);  // one component of an active object: Awake once, then OnEnable
  void DeactivateTree();  // OnDisable where due, and routines stopped
  // OnDisable, OnDestroy, routines stopped, marked dead. quietAt: the change count at which an
  // ancestor's pass left this subtree with nothing enabled.
  void DestroyTree(uint64_t quietAt = UINT64_MAX);
  void RemoveComponent(Component* component);  // DestroyImmediate of one component

  Transform* _transform = nullptr;
  Scene* _scene = nullptr;
  GameObject* _parent = nullptr;
  std::vector<std::unique_ptr<Component>> _components;
  std::vector<std::unique_ptr<GameObject>> _children;
  bool _activeSelf = true;
  bool _activeInTree = true;     // activeSelf of this object and of every ancestor
  bool _detachPending = false;   // destroyed in a batch that takes it out of its list at the end
  bool _everActivated = false;
  int _layer = 0;
  std::string _tag = "Untagged";
};

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (const auto& child : _children)
    if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

// The layer-name table: index → name ("" for an unnamed layer).
class Layers {
 public:
  static const std::string& LayerToName(int layer);
  static int NameToLayer(const std::string& name);  // -1 when unknown
  static void SetName(int layer, std::string name);
  static constexpr int kCount = 32;
};

}  // namespace hotshell
