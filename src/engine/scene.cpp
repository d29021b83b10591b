/*
 * Holds the loaded scenes and the survivors' scene in one process-wide list, replaces them when a
 * scene is loaded, and destroys objects. Destruction has two steps: DestroyTree runs on the object
 * while it still sits in its parent's or scene's list, then its owning pointer is taken out and
 * handed to the engine's Bury. DestroyImmediate does both steps per object, while a DestroyBatch
 * postpones the second to its destructor, so siblings leave their list together. Scene changes go
 * through the batch, then bury whatever roots remain.
 */
#include "engine/scene.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene_loader.h"

namespace hotshell {
namespace {

struct SceneList {
  std::vector<std::unique_ptr<Scene>> loaded;  // index order
  // Null until SurviveSceneChanges first needs it, and null again after UnloadAll.
  std::unique_ptr<Scene> survivors;
};

SceneList& scenes() {
  static SceneList s;
  return s;
}

// Walks a copy of the root list, so callbacks may change the real one. The batch takes the roots
// out when it goes out of scope at the end.
void DestroyScene(Scene* scene) {
  detail::DestroyBatch batch;
  for (GameObject* root : scene->GetRootGameObjects()) batch.Destroy(root);
}

}  // namespace

Scene::~Scene() = default;

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  out.reserve(_roots.size());
  for (const auto& r : _roots)
    if (r->IsAlive()) out.push_back(r.get());
  return out;
}

void Scene::AddRoot(std::unique_ptr<GameObject> root, int index) {
  root->_parent = nullptr;
  root->RefreshActive();
  root->SetSceneRecursive(this);
  GameObject::NoteTreeChange();
  // A negative or too large index appends: with 3 roots, -1, 3 and 7 all insert at position 3.
  if (index < 0 || index > static_cast<int>(_roots.size())) index = static_cast<int>(_roots.size());
  _roots.insert(_roots.begin() + index, std::move(root));
}

// Leaves null entries in the root list, which GetRootGameObjects would dereference. Both callers
// have therefore taken the scene out of the list first and drop it afterwards.
void SceneManager::BuryRoots(Scene& scene) {
  for (auto& root : scene._roots) {
    if (!root) continue;
    root->_detachPending = false;  // buried whole: nothing is left to take out
    Engine::Main().Bury(std::move(root));
  }
}

int SceneManager::sceneCount() {
  return static_cast<int>(scenes().loaded.size()) + (scenes().survivors ? 1 : 0);
}

Scene* SceneManager::GetSceneAt(int index) {
  SceneList& s = scenes();
  if (index < 0) return nullptr;
  if (index < static_cast<int>(s.loaded.size())) return s.loaded[static_cast<size_t>(index)].get();
  // The survivors' scene comes right after the loaded ones: with 2 loaded it has index 2, and the
  // result there is null if it does not exist.
  if (index == static_cast<int>(s.loaded.size())) return s.survivors.get();
  return nullptr;
}

Scene* SceneManager::GetActiveScene() {
  SceneList& s = scenes();
  if (s.loaded.empty()) s.loaded.push_back(std::make_unique<Scene>("Untitled"));
  return s.loaded.front().get();
}

Scene* SceneManager::survivors() { return scenes().survivors.get(); }

void SceneManager::LoadScene(const std::string& name) {
  std::shared_ptr<Template> data = Resources::LoadScene(name);
  // Thrown before anything is torn down, so a missing scene leaves the current ones in place.
  if (!data) throw TemplateError("scene \"" + name + "\" not found in " + Application::resourcesPath());
  SceneList& s = scenes();
  // Old scenes go first: their objects run OnDisable and OnDestroy and count as none at once.
  std::vector<std::unique_ptr<Scene>> old = std::move(s.loaded);
  s.loaded.clear();
  for (auto& scene : old) DestroyScene(scene.get());
  for (auto& scene : old) BuryRoots(*scene);
  s.loaded.push_back(std::make_unique<Scene>(name));
  SceneLoader::InstantiateScene(*data, *s.loaded.back());
}

void SceneManager::UnloadAll() {
  SceneList& s = scenes();
  std::vector<std::unique_ptr<Scene>> all = std::move(s.loaded);
  s.loaded.clear();
  // Unlike LoadScene, this takes the survivors too.
  if (s.survivors) all.push_back(std::move(s.survivors));
  for (auto& scene : all) DestroyScene(scene.get());
  for (auto& scene : all) BuryRoots(*scene);
}

void SurviveSceneChanges(GameObject* object) {
  if (!IsLive(object)) return;
  // The whole tree moves, not just the object passed in, since a scene owns its objects through
  // their roots.
  GameObject* root = object->transform()->root()->gameObject();
  SceneList& s = scenes();
  if (!s.survivors) {
    s.survivors = std::make_unique<Scene>("Survivors");
    s.survivors->_survivors = true;
  }
  if (root->scene() == s.survivors.get()) return;
  std::unique_ptr<GameObject> owned = root->Detach();
  if (owned) s.survivors->AddRoot(std::move(owned));
}

void Destroy(Object* object) {
  if (IsLive(object)) Engine::Main().ScheduleDestroy(object);
}

void DestroyImmediate(Object* object) {
  // The destroying() check keeps a callback from destroying the same object a second time.
  if (!IsLive(object) || object->destroying()) return;
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    go->DestroyTree();
    if (std::unique_ptr<GameObject> owned = go->Detach()) Engine::Main().Bury(std::move(owned));
    return;
  }
  if (auto* c = dynamic_cast<Component*>(object)) {
    if (c->gameObject()) c->gameObject()->RemoveComponent(c);
  }
}

namespace detail {

void DestroyBatch::Destroy(Object* object) {
  auto* go = dynamic_cast<GameObject*>(object);
  if (!go) return DestroyImmediate(object);
  if (!IsLive(go) || go->destroying()) return;
  go->DestroyTree();
  go->_detachPending = true;
  _objects.push_back(go);
}

DestroyBatch::~DestroyBatch() {
  for (GameObject* go : _objects) {
    // One sweep clears the flag on all pending siblings, so a list is compacted once rather than
    // once per destroyed object.
    if (!go->_detachPending) continue;  // its list was swept already, or buried whole
    std::vector<std::unique_ptr<GameObject>>* list = nullptr;
    if (go->_parent) list = &go->_parent->_children;
    else if (go->_scene) list = &go->_scene->_roots;
    if (!list) {
      go->_detachPending = false;
      continue;
    }
    // Compacts in place and keeps the order: from [A, B, C, D] with B and D pending, C moves to
    // slot 1, kept ends at 2 and the list becomes [A, C].
    size_t kept = 0;
    for (size_t i = 0; i < list->size(); ++i) {
      std::unique_ptr<GameObject>& entry = (*list)[i];
      if (entry && entry->_detachPending) {
        entry->_detachPending = false;
        entry->_parent = nullptr;
        Engine::Main().Bury(std::move(entry));
      } else if (kept++ != i) {
        (*list)[kept - 1] = std::move(entry);
      }
    }
    list->resize(kept);
    GameObject::NoteTreeChange();
  }
}

// Visits depth first, parents before children, with the survivors' scene last. When visit returns
// false the whole walk ends, not just the current scene.
void CollectComponents(const std::function<bool(Component*)>& visit, bool onlyActive) {
  for (int i = 0; i < SceneManager::sceneCount(); ++i) {
    std::vector<GameObject*> stack;
    auto roots = SceneManager::GetSceneAt(i)->GetRootGameObjects();
    // Pushed in reverse so that the first is popped first: roots A and B, with C and D under A,
    // are visited as A, C, D, B.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
      GameObject* g = stack.back();
      stack.pop_back();
      if (!g->IsAlive()) continue;
      // Skipping here also leaves out everything below the object, as its children are never
      // pushed.
      if (onlyActive && !g->activeInHierarchy()) continue;
      for (Component* c : g->GetComponents()) {
        if (onlyActive) {
          if (auto* b = dynamic_cast<Behaviour*>(c); b && !b->enabled()) continue;
        }
        if (!visit(c)) return;
      }
      const auto& children = g->children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
  }
}

}  // namespace detail
}  // namespace hotshell
