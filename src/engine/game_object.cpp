/*
 * Keeps the object tree of a scene: each object owns its components and children through unique
 * pointers, while links up to the parent and scene are raw. Attaching, activating and destroying
 * all funnel into hooks on behaviours, with flags set before each hook so that a hook which
 * re-enters the tree finds the step already taken. Placement is done in steps: the tree links and
 * cached active flags change first, and the activation passes run the hooks afterwards. A
 * file-wide change counter, shared by all objects, lets teardown skip subtrees that have nothing
 * left to disable. The layer-name table at the end stands apart from the tree.
 */
#include "engine/game_object.h"

#include <algorithm>
#include <array>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene.h"

namespace hotshell {
namespace {
uint64_t g_treeChanges = 0;  // see NoteTreeChange
}

void GameObject::NoteTreeChange() { ++g_treeChanges; }

// The Transform goes through Attach like any other component, so it is first in the list. No scene
// is set yet, so nothing wakes here.
GameObject::GameObject(std::string name, bool uiObject) {
  Object::name(std::move(name));
  std::unique_ptr<Transform> t;
  if (uiObject) t = std::make_unique<RectTransform>();
  else t = std::make_unique<Transform>();
  _transform = t.get();
  Attach(std::move(t));
}

// Hooks run only after the object is in the scene's root list, so Awake can already find it there.
// The raw pointer is taken before ownership moves to the scene.
GameObject* GameObject::Create(std::string name, bool uiObject) {
  auto owned = std::make_unique<GameObject>(std::move(name), uiObject);
  GameObject* raw = owned.get();
  Scene* scene = SceneManager::GetActiveScene();
  scene->AddRoot(std::move(owned));
  raw->ActivateTree();
  return raw;
}

GameObject::~GameObject() {
  MarkDestroyed();
  for (auto& c : _components) c->MarkDestroyed();
}

// A parent's flag is updated before its children are pushed, because due() reads it. The walk
// stops where nothing changes: if A is switched off and its child B was already off, B's children
// are not visited.
void GameObject::RefreshActive() {
  const auto due = [](const GameObject* g) { return g->_activeSelf && (!g->_parent || g->_parent->_activeInTree); };
  if (due(this) == _activeInTree) return;
  std::vector<GameObject*> pending{this};
  while (!pending.empty()) {
    GameObject* g = pending.back();
    pending.pop_back();
    if (const bool active = due(g); active != g->_activeInTree) {
      g->_activeInTree = active;
      for (const auto& child : g->_children) pending.push_back(child.get());
    }
  }
}

// The cached flags are refreshed before any hook runs, so hooks see the new state. Under an
// inactive parent only activeSelf changes, and no hook is called.
void GameObject::SetActive(bool value) {
  if (_activeSelf == value) return;
  const bool wasActive = activeInHierarchy();
  _activeSelf = value;
  RefreshActive();
  if (!_scene) return;
  const bool isActive = activeInHierarchy();
  if (!wasActive && isActive) ActivateTree();
  if (wasActive && !isActive) DeactivateTree();
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->_gameObject = this;
  // A type set by AddComponent is kept; otherwise the registry looks it up from the object itself.
  if (!c->_type) c->_type = Registry::Main().FindFor(*c);
  _components.push_back(std::move(component));
  NoteTreeChange();
  if (_scene && activeInHierarchy()) Wake(*c);
}

Component* GameObject::AddComponent(const TypeInfo& type) {
  if (!type.factory || !TakesComponents()) return nullptr;
  // The Transform counts towards the cap: with a cap of 4, three more components fit and the next
  // one throws.
  if (const int64_t cap = Application::limits().componentsPerObject; static_cast<int64_t>(_components.size()) >= cap)
    throw HierarchyError(name() + ": an object holds at most " + std::to_string(cap) +
                         " components (limits.componentsPerObject)");
  std::unique_ptr<Component> c = type.factory();
  c->_type = &type;
  Component* raw = c.get();
  Attach(std::move(c));
  return raw;
}

Component* GameObject::GetComponent(const TypeInfo& type) const {
  for (const auto& c : _components)
    if (c->IsAlive() && c->_type && c->_type->IsA(type)) return c.get();
  return nullptr;
}

std::vector<Component*> GameObject::GetComponents() const {
  std::vector<Component*> out;
  for (const auto& c : _components)
    if (c->IsAlive()) out.push_back(c.get());
  return out;
}

void GameObject::ActivateTree() {
  if (!IsAlive() || !activeInHierarchy()) return;
  _everActivated = true;
  // Index loops: a hook may add components or children while we walk.
  for (size_t i = 0; i < _components.size(); ++i) {
    // The pointer is fetched afresh by index, since a hook that adds a component may reallocate
    // the vector.
    Component* c = _components[i].get();
    if (!c->IsAlive()) continue;
    Wake(*c);
    if (!activeInHierarchy()) return;  // a hook switched us off
  }
  for (size_t i = 0; i < _children.size(); ++i) {
    GameObject* child = _children[i].get();
    if (child->IsAlive() && child->_activeSelf) child->ActivateTree();
  }
}

// One component of an active object wakes: Awake once in its life, then OnEnable when it is
// enabled and its object is still active after Awake.
void GameObject::Wake(Component& c) {
  auto* b = dynamic_cast<Behaviour*>(&c);
  if (!b) {
    c._awoken = true;
    return;
  }
  // Tracking comes before Awake and is repeated at every wake, not just the first.
  Engine::Main().Track(b);
  if (!b->_awoken) {
    b->_awoken = true;
    Guarded([b] { b->Awake(); });
  }
  // Everything is tested again because Awake may have destroyed or disabled the behaviour,
  // switched its object off, or already caused OnEnable through a nested activation.
  if (b->IsAlive() && b->_enabled && !b->_enabledCalled && activeInHierarchy()) {
    b->_enabledCalled = true;
    NoteTreeChange();
    Guarded([b] { b->OnEnable(); });
  }
}

// Children go first, the reverse of ActivateTree. From SetActive the cached flags are already
// false here, so activeSelf is what tells which children had been active.
void GameObject::DeactivateTree() {
  for (size_t i = 0; i < _children.size(); ++i) {
    GameObject* child = _children[i].get();
    if (child->IsAlive() && child->_activeSelf) child->DeactivateTree();
  }
  for (size_t i = 0; i < _components.size(); ++i) {
    auto* b = dynamic_cast<Behaviour*>(_components[i].get());
    if (!b || !b->IsAlive()) continue;
    if (b->_enabledCalled) {
      b->_enabledCalled = false;
      Guarded([b] { b->OnDisable(); });
    }
    Engine::Main().StopRoutines(b);
  }
}

void GameObject::DestroyTree(uint64_t quietAt) {
  if (!IsAlive() || _destroying) return;
  _destroying = true;  // marked first: a hook destroying this object again is a no-op
  // Below the top only hooks that ran since the ancestor's pass can have left anything to
  // disable: without them a deep chain would be walked once per level.
  if (quietAt != g_treeChanges && activeInHierarchy()) DeactivateTree();
  // Example: the count is 7 after this pass, so each child gets 7. The first child skips its own
  // pass; if its OnDestroy enables a behaviour, the count becomes 8 and the next child runs one.
  // The default of UINT64_MAX makes the top object look for itself.
  const uint64_t quiet = g_treeChanges;
  for (size_t i = 0; i < _children.size(); ++i) _children[i]->DestroyTree(quiet);
  for (size_t i = 0; i < _components.size(); ++i) {
    Component* c = _components[i].get();
    if (!c->IsAlive() || c->_destroying) continue;
    c->_destroying = true;
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
      // A behaviour that never had Awake gets no OnDestroy either.
      if (b->_awoken) Guarded([b] { b->OnDestroy(); });
      Engine::Main().StopRoutines(b);
    }
    c->OnRemoved();
    c->MarkDestroyed();
  }
  MarkDestroyed();
}

void GameObject::RemoveComponent(Component* c) {
  if (!c->IsAlive() || c->_destroying) return;
  if (c == _transform) {
    Debug::LogError("Can't destroy the Transform of " + name() + "; destroy the object instead");
    return;
  }
  c->_destroying = true;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->_enabledCalled) {
      b->_enabledCalled = false;
      Guarded([b] { b->OnDisable(); });
    }
    if (b->_awoken) Guarded([b] { b->OnDestroy(); });
    Engine::Main().StopRoutines(b);
  }
  if (!c->IsAlive()) return;  // a hook destroyed it already
  c->OnRemoved();
  c->MarkDestroyed();
  // The list is searched only now, because the hooks above may have changed it. Ownership passes
  // to the engine, so erasing the emptied slot does not delete the component.
  for (auto it = _components.begin(); it != _components.end(); ++it) {
    if (it->get() == c) {
      Engine::Main().Bury(std::move(*it));
      _components.erase(it);
      NoteTreeChange();
      break;
    }
  }
}

std::unique_ptr<GameObject> GameObject::Detach() {
  std::vector<std::unique_ptr<GameObject>>* list = nullptr;
  if (_parent) list = &_parent->_children;
  else if (_scene) list = &_scene->_roots;
  if (!list) return nullptr;
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (it->get() == this) {
      // Ownership is taken out before the erase, which would otherwise delete this object. The
      // scene pointer and cached active flag keep their old values until the object is placed
      // again.
      std::unique_ptr<GameObject> self = std::move(*it);
      list->erase(it);
      _parent = nullptr;
      NoteTreeChange();
      return self;
    }
  }
  return nullptr;
}

// The parent must be set before RefreshActive, which reads it. With three children, index 1
// inserts before the second, while -1 or 7 appends. No hooks run here.
void GameObject::AdoptChild(std::unique_ptr<GameObject> child, int index) {
  child->_parent = this;
  child->RefreshActive();
  child->SetSceneRecursive(_scene);
  if (index < 0 || index > static_cast<int>(_children.size())) index = static_cast<int>(_children.size());
  _children.insert(_children.begin() + index, std::move(child));
  NoteTreeChange();
}

int64_t GameObject::Height() const {
  int64_t height = 0;
  std::vector<std::pair<const GameObject*, int64_t>> pending{{this, 1}};
  while (!pending.empty()) {
    const auto [g, level] = pending.back();
    pending.pop_back();
    height = std::max(height, level);
    for (const auto& child : g->_children) pending.emplace_back(child.get(), level + 1);
  }
  return height;
}

void GameObject::RequireRoom(const GameObject* parent, const GameObject& subtree) {
  const int64_t cap = Application::limits().hierarchyDepth;
  const int64_t height = subtree._children.empty() ? 1 : subtree.Height();
  int64_t depth = height;  // counting up stops at the cap: a chain under it costs no more
  // Example with a cap of 5: a subtree of height 2 under a parent with two ancestors counts 3, 4,
  // 5 and fits; with one more ancestor it reaches 6 and throws.
  for (const GameObject* g = parent; g && depth <= cap; g = g->_parent) ++depth;
  if (depth <= cap)
    return;
  throw HierarchyError(subtree.name() + ": placing it there would make a hierarchy deeper than " +
                       std::to_string(cap) + " levels (limits.hierarchyDepth)");
}

void GameObject::SetSceneRecursive(Scene* scene) {
  _scene = scene;
  for (auto& child : _children) child->SetSceneRecursive(scene);
}

GameObject* GameObject::Find(const std::string& path) {
  const size_t slash = path.find('/');
  const std::string head = path.substr(0, slash);
  for (int i = 0; i < SceneManager::sceneCount(); ++i) {
    for (GameObject* root : SceneManager::GetSceneAt(i)->GetRootGameObjects()) {
      if (slash == std::string::npos) {
        // Depth-first over the whole tree for a plain name.
        std::vector<GameObject*> stack{root};
        while (!stack.empty()) {
          GameObject* g = stack.back();
          stack.pop_back();
          // Skipping an inactive object skips its whole subtree, which is inactive too.
          if (!g->activeInHierarchy()) continue;
          if (g->name() == path) return g;
          // Pushed in reverse so that the first child is popped first.
          for (auto it = g->_children.rbegin(); it != g->_children.rend(); ++it) stack.push_back(it->get());
        }
      } else if (root->name() == head && root->activeInHierarchy()) {
        // For "A/B/C" the root must be named "A" and its Transform looks up "B/C". A missing or
        // inactive result lets the search go on to the next root.
        Transform* t = root->transform()->Find(path.substr(slash + 1));
        if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
      }
    }
  }
  return nullptr;
}

bool GameObject::SendMessage(const std::string& operation, const std::string& text) {
  bool handled = false;
  for (Component* c : GetComponents()) {
    // The search runs from the component's own type up through its bases, and the nearest handler
    // wins, so each component handles a message at most once.
    for (const TypeInfo* t = c->type(); t; t = t->base) {
      auto it = t->messages.find(operation);
      if (it == t->messages.end()) continue;
      handled = true;
      it->second(*c, text);
      break;
    }
  }
  return handled;
}

namespace {
std::array<std::string, Layers::kCount>& layerNames() {
  static std::array<std::string, Layers::kCount> names = [] {
    std::array<std::string, Layers::kCount> n{};
    n[0] = "Default";
    n[5] = "UI";
    return n;
  }();
  return names;
}
}  // namespace

const std::string& Layers::LayerToName(int layer) {
  // Static, so the returned reference stays valid.
  static const std::string none;
  if (layer < 0 || layer >= kCount) return none;
  return layerNames()[layer];
}

int Layers::NameToLayer(const std::string& name) {
  // Unnamed layers hold an empty string, so without this test an empty name would match the first
  // of them. For duplicate names the lowest index wins.
  if (name.empty()) return -1;
  for (int i = 0; i < kCount; ++i)
    if (layerNames()[i] == name) return i;
  return -1;
}

void Layers::SetName(int layer, std::string name) {
  if (layer >= 0 && layer < kCount) layerNames()[layer] = std::move(name);
}

}  // namespace hotshell
