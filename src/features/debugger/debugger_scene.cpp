// [SECTION] Construction and the inspector registry
// [SECTION] Rebuilding the snapshot
// [SECTION] Searches
// [SECTION] Selection
#include "features/debugger/debugger_scene.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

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

// [SECTION] Rebuilding the snapshot

void DebuggerScene::Refresh() { _host.StartCoroutine(CollectDebuggerGameObjects()); }

Routine DebuggerScene::CollectDebuggerGameObjects() {
  co_await EndOfFrame{};
  // debugger.keepExpanded: the rows a rebuild makes open as their objects' rows were.
  std::vector<const GameObject*> expanded;
  if (Application::debuggerOptions().keepExpanded)
    for (const DebuggerNode& node : _gameObjects)
      if (node->IsExpand && node->Target) expanded.push_back(node->Target.get());
  _gameObjects.clear();
  _gameObjectRoots.clear();
  Debugger::GetRootGameObjectsInAllScene(_gameObjectCaches);
  for (GameObject* root : _gameObjectCaches) CollectDebuggerGameObject(root->transform(), nullptr);
  for (const DebuggerNode& node : _gameObjects)
    node->IsExpand = std::find(expanded.begin(), expanded.end(), node->Target.get()) != expanded.end();
  std::erase_if(_deleted, [](const Ref<GameObject>& o) { return !o; });
  // The candidates of "Add Component": the addable component types of the debugger's modules,
  // read again on every rebuild so that types registered since are offered too.
  _componentTypes.clear();
  for (const TypeInfo* type : Debugger::GetTypesInRunTimeAssemblies())
    if (type->isComponent && type->factory && !IsSingleInstance(*type)) _componentTypes.push_back(type);
  ++_rebuilds;
}

void DebuggerScene::CollectDebuggerGameObject(Transform* transform, const DebuggerNode& parent) {
  GameObject* object = transform->gameObject();
  for (const Ref<GameObject>& deleted : _deleted)
    if (deleted == object) return;
  auto node = std::make_shared<DebuggerGameObject>();
  node->Target = Ref<GameObject>(object);
  node->Name = object->name();
  node->Layer = Layers::LayerToName(object->layer());
  node->Parent = parent;
  _gameObjects.push_back(node);
  (parent ? parent->Childrens : _gameObjectRoots).push_back(node);
  for (int i = 0, n = transform->childCount(); i < n; ++i) CollectDebuggerGameObject(transform->GetChild(i), node);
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
