// The Scene tab: the hierarchy column (the snapshot as an indented tree, or the search results)
// and the inspector column (the selected object's components, the selected component's
// inspector, adding and deleting components).
//
// [SECTION] Scenes and types
// [SECTION] The tab
// [SECTION] Hierarchy rows
// [SECTION] The inspector column
// [SECTION] The launch's selection
#include <span>
#include <sstream>

#include "features/debugger/debugger.h"

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"

namespace hotshell {

namespace {

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kCyan{0, 1, 1, 1};
constexpr Color kGreyRow{0.5f, 0.5f, 0.5f, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kYellow{1, 0.92156863f, 0.015686275f, 1};
constexpr float kColumnWidth = 335;

Color RowColor(const DebuggerGameObject& node) {
  if (!node.Target) return kRed;
  return node.Target->activeSelf() ? kCyan : kGreyRow;
}

std::string ShortTypeName(const Component& component) {
  if (const TypeInfo* type = component.type()) return type->shortName;
  const TypeInfo* type = Registry::Main().FindFor(component);
  return type ? type->shortName : std::string("Component");
}

void ColumnHeading(const char* text) {
  gui::contentColor(kYellow);
  gui::Label(text, {gui::Height(20)});
  gui::contentColor(kWhite);
}

// "Search:", the field, and the button; true when the button is clicked.
bool SearchRow(std::string& text) {
  gui::BeginHorizontal();
  gui::Label("Search:", {gui::Width(60)});
  text = gui::TextField(text);
  const bool clicked = gui::Button("Search", {gui::Width(60)});
  gui::EndHorizontal();
  return clicked;
}

}  // namespace

// [SECTION] Scenes and types

void Debugger::GetRootGameObjectsInAllScene(std::vector<GameObject*>& result) {
  result.clear();
  for (int i = 0, n = SceneManager::sceneCount(); i < n; ++i)
    if (Scene* scene = SceneManager::GetSceneAt(i))
      for (GameObject* root : scene->GetRootGameObjects()) result.push_back(root);
}

std::vector<const TypeInfo*> Debugger::GetTypesInRunTimeAssemblies() {
  std::vector<const TypeInfo*> types;
  for (const TypeInfo* type : Registry::Main().Types())
    if (RunTimeAssemblies.contains(type->module)) types.push_back(type);
  return types;
}

// [SECTION] The tab

void Debugger::SceneGUI() {
  if (!_debuggerScene) return;  // not started: debugging was off at the start
  ApplyLaunchSelection();
  gui::BeginHorizontal();
  gui::contentColor(kWhite);
  if (gui::Button("Refresh", btnStyle, {gui::Width(80), gui::Height(20)})) {
    _debuggerScene->Refresh();
    return;
  }
  gui::EndHorizontal();

  gui::BeginHorizontal();
  HierarchyGUI();
  InspectorGUI();
  gui::EndHorizontal();
}

// [SECTION] Hierarchy rows

bool Debugger::IsShownSelected(const DebuggerGameObject& node) const {
  return &node == _debuggerScene->CurrentGameObject().get() && node.Target;
}

// Rows of one height are drawn only where they can be seen; the selected row, taller by its
// object box, is drawn between the rows before it and the rows after it.
template <class Draw>
void Debugger::RowsAroundSelection(int count, int selected, const Draw& draw) {
  if (selected < 0) {
    gui::Rows(count, 0, draw);
    return;
  }
  gui::Rows(selected, 0, draw);
  draw(selected);
  gui::Rows(count - selected - 1, 0, [&](int i) { draw(selected + 1 + i); });
}

void Debugger::HierarchyGUI() {
  DebuggerScene& scene = *_debuggerScene;
  gui::BeginVertical(gui::skin().box, {gui::Width(kColumnWidth)});
  ColumnHeading("Hierarchy");
  if (SearchRow(scene.GameObjectFiltrate)) scene.ExecuteGameObjectFiltrate(_debuggerGameObjects);

  _scrollSceneView = gui::BeginScrollView(_scrollSceneView);
  if (scene.IsShowGameObjectFiltrate) {
    const std::vector<DebuggerNode> results = _debuggerGameObjects;  // a row's click may search again
    int selected = -1;
    for (size_t i = 0; i < results.size() && selected < 0; ++i)
      if (IsShownSelected(*results[i])) selected = static_cast<int>(i);
    RowsAroundSelection(static_cast<int>(results.size()), selected,
                        [&](int i) { SearchResultGUI(results[static_cast<size_t>(i)]); });
  } else {
    ListTreeRows();
    RowsAroundSelection(static_cast<int>(_treeRows.size()), SelectedTreeRow(), [&](int i) {
      const TreeRow& row = _treeRows[static_cast<size_t>(i)];
      OnDebuggerGameObjectGUI(*row.node, row.level);
    });
  }
  _scrollToSelected = false;  // done, or no selected row to scroll to
  gui::EndScrollView();
  gui::EndVertical();
}

// The expanded part of the tree in drawing order: a node, then its children one level deeper.
// Listed again only when a rebuild or an expanded flag has changed the tree's shape; the rows
// point into the snapshot's lists, which only a rebuild changes.
void Debugger::ListTreeRows() {
  const DebuggerScene& scene = *_debuggerScene;
  const bool rebuilt = scene.Rebuilds() != _treeRowsRebuild;
  if (!rebuilt && ExpandFlag::Changes() == _treeRowsChanges) return;
  // debugger.keepExpanded: a rebuild keeps the tree's shape and shows the selected row again.
  if (rebuilt && Application::debuggerOptions().keepExpanded) _scrollToSelected = true;
  _treeRowsRebuild = scene.Rebuilds();
  _treeRowsChanges = ExpandFlag::Changes();
  _treeSelectedStale = true;
  _treeRows.clear();
  std::vector<TreeRow> pending;
  for (auto it = scene.GameObjectRoots().rbegin(); it != scene.GameObjectRoots().rend(); ++it)
    pending.push_back({&*it, 0});
  while (!pending.empty()) {
    const TreeRow row = pending.back();
    pending.pop_back();
    _treeRows.push_back(row);
    const DebuggerGameObject& node = **row.node;
    if (node.IsExpand)
      for (auto it = node.Childrens.rbegin(); it != node.Childrens.rend(); ++it)
        pending.push_back({&*it, row.level + 1});
  }
}

// The selected node's row in the listed rows, or -1 (none, not in the tree, or destroyed).
int Debugger::SelectedTreeRow() {
  const DebuggerGameObject* node = _debuggerScene->CurrentGameObject().get();
  if (_treeSelectedStale || node != _treeSelectedNode) {
    _treeSelectedStale = false;
    _treeSelectedNode = node;
    _treeSelectedRow = -1;
    for (size_t i = 0; node && i < _treeRows.size(); ++i)
      if (_treeRows[i].node->get() == node) {
        _treeSelectedRow = static_cast<int>(i);
        break;
      }
  }
  return _treeSelectedRow >= 0 && IsShownSelected(*node) ? _treeSelectedRow : -1;
}

// One tree row and, under the selected one, its object box. The children of an expanded node
// follow as rows of their own, one level deeper (HierarchyGUI walks the tree).
void Debugger::OnDebuggerGameObjectGUI(const DebuggerNode& node, int level) {
  gui::BeginHorizontal();
  gui::contentColor(RowColor(*node));
  if (!node->Childrens.empty()) {
    gui::Space(static_cast<float>(level) * 20);
    if (gui::Button(node->IsExpand ? "-" : "+", gui::skin().label, {gui::Width(16), gui::Height(16)}))
      node->IsExpand = !node->IsExpand;
  } else {
    gui::Space(static_cast<float>(level) * 20 + 20);
  }
  SelectionToggle(node);
  gui::FlexibleSpace();
  gui::EndHorizontal();
  if (!IsShownSelected(*node)) return;
  if (_scrollToSelected) gui::ScrollIntoView();
  GameObjectBox(node);
}

void Debugger::SearchResultGUI(const DebuggerNode& node) {
  gui::BeginHorizontal();
  gui::contentColor(RowColor(*node));
  SelectionToggle(node);
  gui::FlexibleSpace();
  gui::EndHorizontal();
  if (IsShownSelected(*node)) GameObjectBox(node);
}

void Debugger::SelectionToggle(const DebuggerNode& node) {
  const bool selected = node == _debuggerScene->CurrentGameObject();
  if (gui::Toggle(selected, node->Name) != selected) _debuggerScene->CurrentGameObject(selected ? nullptr : node);
}

void Debugger::GameObjectBox(const DebuggerNode& node) {
  GameObject* object = node->Target.get();
  gui::BeginVertical(gui::skin().box);
  gui::BeginHorizontal();
  const float g = object->activeSelf() ? 1.0f : 0.5f;
  gui::contentColor({g, g, g, 1});
  if (const bool active = gui::Toggle(object->activeSelf(), "Active"); active != object->activeSelf())
    object->SetActive(active);
  gui::FlexibleSpace();
  if (gui::Button("Delete")) {
    Destroy(object);  // at the end of the frame, after the rebuild, which leaves it out
    _debuggerScene->Deleted(object);
    _debuggerScene->Refresh();
  }
  gui::EndHorizontal();
  gui::BeginHorizontal();
  gui::Label("Tag: " + object->tag());
  gui::Label("Layer: " + node->Layer);
  gui::EndHorizontal();
  gui::EndVertical();
}

// [SECTION] The inspector column

void Debugger::InspectorGUI() {
  DebuggerScene& scene = *_debuggerScene;
  gui::BeginVertical(gui::skin().box, {gui::MinWidth(kColumnWidth)});
  ColumnHeading("Inspector");
  const DebuggerNode current = scene.CurrentGameObject();
  GameObject* object = current ? current->Target.get() : nullptr;
  if (object) {
    gui::BeginHorizontal();
    scene.IsReadyAddComponent = gui::Toggle(scene.IsReadyAddComponent, "Add Component", gui::skin().button);
    if (Component* component = scene.CurrentComponent(); component && gui::Button("Delete Component")) {
      Destroy(component);
      scene.CollectDebuggerComponents();
    }
    gui::EndHorizontal();
  }

  _scrollInspectorView = gui::BeginScrollView(_scrollInspectorView);
  if (object && scene.IsReadyAddComponent) {
    if (SearchRow(scene.ComponentFiltrate)) scene.ExecuteComponentFiltrate(_addComponents);
    for (const TypeInfo* type : _addComponents) {
      if (gui::Button(type->fullName, gui::skin().label)) {
        object->AddComponent(*type);
        scene.CollectDebuggerComponents();
      }
    }
  } else if (object) {
    const std::vector<Ref<Component>> components = scene.Components();
    for (const Ref<Component>& ref : components) {
      Component* component = ref.get();
      if (!component) continue;
      gui::BeginHorizontal();
      gui::contentColor(kCyan);
      const bool isCurrent = component == scene.CurrentComponent();
      if (gui::Toggle(isCurrent, ShortTypeName(*component)) != isCurrent)
        scene.CurrentComponent(isCurrent ? nullptr : component);
      gui::FlexibleSpace();
      gui::EndHorizontal();
      if (component != scene.CurrentComponent()) continue;
      gui::contentColor(kWhite);
      gui::BeginVertical(gui::skin().box);
      if (DebuggerComponentBase* inspector = scene.CurrentDebuggerComponent()) inspector->DrawGUI();
      else gui::Label("No Debugger GUI!");
      gui::EndVertical();
    }
  }
  gui::EndScrollView();
  gui::EndVertical();
}

// [SECTION] The launch's selection

// Once the tab has rebuilt: the object at the path of names, its ancestors expanded so its row
// shows, and the named component. An object that is not there yet (the game root, before the boot
// has made it) is looked for again after another rebuild, one a frame, until it turns up.
void Debugger::ApplyLaunchSelection() {
  if (_launchSelect.empty() || _debuggerScene->Rebuilds() <= _launchSelectTried) return;
  _launchSelectTried = _debuggerScene->Rebuilds();
  const std::string select = std::exchange(_launchSelect, {});
  const size_t colon = select.find(':');
  const std::string path = select.substr(0, colon);
  const std::string componentName = colon == std::string::npos ? "" : select.substr(colon + 1);

  std::span<const DebuggerNode> level = _debuggerScene->GameObjectRoots();
  DebuggerNode found;
  std::istringstream names(path);
  for (std::string name; std::getline(names, name, '/');) {
    found = nullptr;
    for (const DebuggerNode& node : level)
      if (node->Name == name) {
        found = node;
        break;
      }
    if (!found) break;
    level = found->Childrens;
  }
  if (!found) {  // quietly looked for again; the quit says so if it never turns up
    _launchSelect = select;
    _debuggerScene->Refresh();
    return;
  }
  for (DebuggerNode up = found->Parent.lock(); up; up = up->Parent.lock()) up->IsExpand = true;
  _debuggerScene->CurrentGameObject(found);
  _scrollToSelected = true;
  if (componentName.empty()) return Debug::Log("Debugger: selected " + path);
  for (const Ref<Component>& c : _debuggerScene->Components()) {
    // The short type name, or the full one ("Tapper.Root").
    const TypeInfo* type = c ? c->type() : nullptr;
    if (c && (ShortTypeName(*c) == componentName || (type && type->fullName == componentName))) {
      _debuggerScene->CurrentComponent(c.get());
      return Debug::Log("Debugger: selected " + select);
    }
  }
  Debug::LogWarning("Debugger: " + path + " has no component " + componentName + " to select");
}

}  // namespace hotshell
