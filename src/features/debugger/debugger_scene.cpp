// [SECTION] Construction and the inspector registry
// [SECTION] Memory for the nodes
// [SECTION] Rebuilding the snapshot
// [SECTION] Searches
// [SECTION] Selection
#include "features/debugger/debugger_scene.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <new>
#include <string_view>
#include <utility>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "features/debugger/debugger.h"
#include "features/debugger/inspectors/debugger_script_fields.h"

namespace hotshell {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The shell's own components that live once: a second debugger draws over the first, a second
// launcher or loading screen runs its boot beside the first. "Add Component" leaves them out.
bool IsSingleInstance(const TypeInfo& type) {
  static constexpr std::string_view kSingleInstance[] = {
      "Hotshell.Debugger.Debugger", "Hotshell.Launcher.LoadDll", "Hotshell.Launcher.ReLoadDll",
      "Hotshell.LoaderUI.UILoader"};
  return std::find(std::begin(kSingleInstance), std::end(kSingleInstance), type.fullName) != std::end(kSingleInstance);
}

}  // namespace

// [SECTION] Construction and the inspector registry

DebuggerScene::DebuggerScene(Behaviour& host) : _host(host) {
  for (const InspectorClass& inspector : InspectorClasses())
    _debuggerComponents[inspector.attribute.InspectedType()] = &inspector;
}

// [SECTION] Memory for the nodes

// A rebuild makes a node for every object and drops the nodes of the rebuild before: made one by
// one from the heap (a node, its count and its list of children), their making and their scattered
// freeing cost more than all the rest of a rebuild. A snapshot's nodes are made one after another
// from blocks of its own, which are freed once the snapshot has been replaced and the last of its
// nodes is gone (a selection or a search result may keep an old node). Main thread only, as the
// debugger is. The blocks of a snapshot that is gone are kept for the next one (up to a bound), so
// a rebuild of a large scene does not map and fault in fresh pages for every node again.
class DebuggerScene::NodeArena final : public std::pmr::memory_resource {
 public:
  void Retire() {
    _retired = true;
    if (_live == 0) Die();
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);  // what plain new gives
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlign);
  static constexpr size_t kFirstBlock = 16 << 10, kLargestBlock = 4 << 20;
  static constexpr size_t kSpareBytes = 64 << 20;
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    size_t size = 0;
  };
  static std::vector<Block>& Spare() {
    static std::vector<Block> spare;
    return spare;
  }

  void* do_allocate(size_t bytes, size_t align) override {
    if (align > kAlign) throw std::bad_alloc();
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (_blocks.empty() || _used + bytes > _blocks.back().size) {
      const size_t size =
          std::max(bytes, _blocks.empty() ? kFirstBlock : std::min(_blocks.back().size * 2, kLargestBlock));
      _blocks.push_back(TakeBlock(size));
      _used = 0;
    }
    ++_live;
    return _blocks.back().bytes.get() + std::exchange(_used, _used + bytes);
  }
  void do_deallocate(void*, size_t, size_t) override {
    if (--_live == 0 && _retired) Die();
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  static Block TakeBlock(size_t size) {
    std::vector<Block>& spare = Spare();
    for (auto it = spare.begin(); it != spare.end(); ++it)
      if (it->size == size) {
        Block block = std::move(*it);
        spare.erase(it);
        return block;
      }
    return {std::make_unique_for_overwrite<std::byte[]>(size), size};
  }
  void Die() {
    std::vector<Block>& spare = Spare();
    size_t kept = 0;
    for (const Block& b : spare) kept += b.size;
    for (Block& b : _blocks)
      if ((kept += b.size) <= kSpareBytes) spare.push_back(std::move(b));
    delete this;
  }

  std::vector<Block> _blocks;
  size_t _used = 0;
  size_t _live = 0;  // allocations not given back
  bool _retired = false;
};

DebuggerScene::~DebuggerScene() {
  if (_arena) _arena->Retire();
}

// [SECTION] Rebuilding the snapshot

void DebuggerScene::Refresh() { _host.StartCoroutine(CollectDebuggerGameObjects()); }

Routine DebuggerScene::CollectDebuggerGameObjects() {
  co_await EndOfFrame{};
  const bool keep = Application::debuggerOptions().keepExpanded;
  // debugger.keepExpanded: the rows a rebuild makes open as their objects' rows were.
  std::vector<const GameObject*> expanded;
  if (keep) {
    for (const DebuggerNode& node : _gameObjects)
      if (node->IsExpand && node->Target) expanded.push_back(node->Target.get());
    std::sort(expanded.begin(), expanded.end());
  }
  // The snapshot before is dropped after the new one is made, while what its nodes refer to
  // (each object's life cell) is still in the cache from making the new ones.
  std::vector<DebuggerNode> before = std::exchange(_gameObjects, {});
  std::vector<DebuggerNode> beforeRoots = std::exchange(_gameObjectRoots, {});
  NodeArena* beforeArena = std::exchange(_arena, new NodeArena);
  _gameObjects.reserve(before.size());
  Debugger::GetRootGameObjectsInAllScene(_gameObjectCaches);
  for (GameObject* root : _gameObjectCaches) CollectDebuggerGameObject(root->transform(), nullptr);
  if (keep) KeepShape(expanded);
  DropSnapshot(before, beforeRoots);
  if (beforeArena) beforeArena->Retire();
  std::erase_if(_deleted, [](const Ref<GameObject>& o) { return !o; });
  // The candidates of "Add Component": the addable component types of the debugger's modules,
  // read again on every rebuild so that types registered since are offered too.
  _componentTypes.clear();
  for (const TypeInfo* type : Debugger::GetTypesInRunTimeAssemblies())
    if (type->isComponent && type->factory && !IsSingleInstance(*type)) _componentTypes.push_back(type);
  ++_rebuilds;
}

// Drops a snapshot node by node in pre-order, the object's life cells (which each dropped reference
// counts down) fetched a few nodes ahead. A node no one else holds lets go of its children first, so
// that it goes at its turn; one that is held (a selection, a search result) keeps its whole tree.
void DebuggerScene::DropSnapshot(std::vector<DebuggerNode>& nodes, std::vector<DebuggerNode>& roots) {
  constexpr size_t kAhead = 16;
  roots.clear();  // every node is still held by `nodes`
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i + kAhead < nodes.size()) __builtin_prefetch(nodes[i + kAhead]->Target.cell(), 1);
    DebuggerNode& node = nodes[i];
    // Held by the list alone: its parent has let go of it already (or it is a root).
    if (node.use_count() == 1) node->Childrens.clear();
    node.reset();
  }
  nodes.clear();
}

// The open rows open again, and the selection on its object's new node (the inspector stays), so
// the tree shows the selected row where it was.
void DebuggerScene::KeepShape(const std::vector<const GameObject*>& expanded) {
  const GameObject* selected = _currentGameObject ? _currentGameObject->Target.get() : nullptr;
  for (const DebuggerNode& node : _gameObjects) {
    const GameObject* target = node->Target.get();
    if (std::binary_search(expanded.begin(), expanded.end(), target)) node->IsExpand = true;
    if (selected && target == selected) _currentGameObject = node;
  }
}

void DebuggerScene::CollectDebuggerGameObject(Transform* transform, const DebuggerNode& parent) {
  CollectDebuggerGameObject(transform->gameObject(), parent);
}

// The object's children straight from the object, in the order its transform gives them.
void DebuggerScene::CollectDebuggerGameObject(GameObject* object, const DebuggerNode& parent) {
  for (const Ref<GameObject>& deleted : _deleted)
    if (deleted == object) return;
  auto node = std::allocate_shared<DebuggerGameObject>(std::pmr::polymorphic_allocator<DebuggerGameObject>(_arena), _arena);
  node->Target = Ref<GameObject>(object);
  node->Name = object->name();
  node->Layer = Layers::LayerToName(object->layer());
  node->Parent = parent;
  _gameObjects.push_back(node);
  node->Childrens.reserve(object->children().size());
  for (const auto& child : object->children()) CollectDebuggerGameObject(child.get(), node);
  if (parent) parent->Childrens.push_back(std::move(node));
  else _gameObjectRoots.push_back(std::move(node));
}

// [SECTION] Searches

void DebuggerScene::ExecuteGameObjectFiltrate(std::vector<DebuggerNode>& result) {
  result.clear();
  if (GameObjectFiltrate.empty()) {
    IsShowGameObjectFiltrate = false;
    return;
  }
  IsShowGameObjectFiltrate = true;
  const std::string needle = Lower(GameObjectFiltrate);
  for (const DebuggerNode& node : _gameObjects)
    if (Lower(node->Name).find(needle) != std::string::npos) result.push_back(node);
}

void DebuggerScene::ExecuteComponentFiltrate(std::vector<const TypeInfo*>& result) {
  result.clear();
  const std::string needle = Lower(ComponentFiltrate);  // the empty needle matches every type
  for (const TypeInfo* type : _componentTypes)
    if (Lower(type->shortName).find(needle) != std::string::npos) result.push_back(type);
}

// [SECTION] Selection

void DebuggerScene::CurrentGameObject(DebuggerNode node) {
  _currentGameObject = std::move(node);
  CollectDebuggerComponents();
}

void DebuggerScene::CollectDebuggerComponents() {
  _components.clear();
  if (_currentGameObject && _currentGameObject->Target)
    for (Component* c : _currentGameObject->Target->GetComponents()) _components.emplace_back(c);
  CurrentComponent(nullptr);
  IsReadyAddComponent = false;
}

void DebuggerScene::CurrentComponent(Component* component) {
  if (!IsLive(component)) component = nullptr;
  if (component == _currentComponent.get()) return;
  _currentComponent = Ref<Component>(component);
  _currentDebuggerComponent.reset();
  if (!component) return;
  // The component's own type: a type derived from an inspected one has no inspector.
  const auto entry = _debuggerComponents.find(std::type_index(typeid(*component)));
  if (entry != _debuggerComponents.end()) {
    _currentDebuggerComponent = entry->second->make();
  } else if (Application::debuggerOptions().scriptFields && component->type() && component->type()->scripted) {
    _currentDebuggerComponent = std::make_unique<DebuggerScriptFields>();  // a game's own component
  } else {
    return;
  }
  _currentDebuggerComponent->Target = Ref<Component>(component);
  _currentDebuggerComponent->OnEnable();
}

}  // namespace hotshell
