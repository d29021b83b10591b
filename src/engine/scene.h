#pragma once
// Scenes: loaded in index order, each owning its root objects in order. Loading a scene by name
// replaces the loaded scenes; objects marked to survive move to the survivors' scene, which
// always comes last.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/game_object.h"

namespace hotshell {

namespace detail {
class DestroyBatch;
}

class Scene {
 public:
  explicit Scene(std::string name) : _name(std::move(name)) {}
  ~Scene();
  const std::string& name() const { return _name; }
  std::vector<GameObject*> GetRootGameObjects() const;  // live roots in order
  int rootCount() const { return static_cast<int>(_roots.size()); }
  bool isSurvivors() const { return _survivors; }

 private:
  friend class GameObject;
  friend class Transform;
  friend class SceneManager;
  friend void SurviveSceneChanges(GameObject* object);
  friend class Engine;
  friend class SceneLoader;
  friend class detail::DestroyBatch;
  void AddRoot(std::unique_ptr<GameObject> root, int index = -1);
  std::string _name;
  std::vector<std::unique_ptr<GameObject>> _roots;
  bool _survivors = false;
};

class SceneManager {
 public:
  static int sceneCount();                 // loaded scenes, survivors' scene included once used
  static Scene* GetSceneAt(int index);
  static Scene* GetActiveScene();          // where new objects go; created empty if none
  // Replaces the loaded scenes with resources/<name>.scene. Throws when it cannot be loaded.
  static void LoadScene(const std::string& name);
  static Scene* survivors();       // nullptr until something survives
  static void UnloadAll();         // destroys every scene, survivors included (engine shutdown)

 private:
  static void BuryRoots(Scene& scene);
};

// Finds a live component of type T in the loaded scenes (inactive objects included unless
// onlyActive): any live one, or one that is live and active and enabled.
template <class T>
T* FindComponent(bool onlyActive = false);

template <class T>
std::vector<T*> FindComponents(bool onlyActive = false);

namespace detail {
void CollectComponents(const std::function<bool(Component*)>& visit, bool onlyActive);

// The engine's own teardowns (a frame's deferred destroys, unloading scenes): each object is
// destroyed as DestroyImmediate does, in the order given, but stays in its parent's or scene's
// list, dead, until the batch ends; then each list touched loses its dead entries in one pass.
// Taking thousands of siblings out one by one would move the rest of the list each time.
class DestroyBatch {
 public:
  DestroyBatch() = default;
  DestroyBatch(const DestroyBatch&) = delete;
  DestroyBatch& operator=(const DestroyBatch&) = delete;
  ~DestroyBatch();
  void Destroy(Object* object);

 private:
  std::vector<GameObject*> _objects;  // alive in memory until the engine's graves are emptied
};
}  // namespace detail

template <class T>
T* FindComponent(bool onlyActive) {
  T* found = nullptr;
  detail::CollectComponents(
      [&found](Component* c) {
        if (auto* t = dynamic_cast<T*>(c)) {
          found = t;
          return false;
        }
        return true;
      },
      onlyActive);
  return found;
}

template <class T>
std::vector<T*> FindComponents(bool onlyActive) {
  std::vector<T*> out;
  detail::CollectComponents(
      [&out](Component* c) {
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return true;
      },
      onlyActive);
  return out;
}

}  // namespace hotshell
