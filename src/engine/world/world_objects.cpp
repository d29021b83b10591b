/*
 * Walks the object trees of the loaded scenes and calls back on each parent before its children.
 */
#include "engine/world/world_objects.h"

#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/transform.h"

namespace hotshell {

namespace {

void Visit(GameObject* object, const std::function<void(GameObject&)>& visit) {
  // Returning here skips the whole branch, so testing activeSelf at each level is enough.
  if (!IsLive(object) || !object->activeSelf()) return;
  if (!dynamic_cast<const RectTransform*>(object->transform())) visit(*object);
  for (const auto& child : object->children()) Visit(child.get(), visit);
}

}  // namespace

void ForEachWorldObject(const std::function<void(GameObject&)>& visit) {
  for (int i = 0; i < SceneManager::sceneCount(); ++i)
    for (GameObject* root : SceneManager::GetSceneAt(i)->GetRootGameObjects()) Visit(root, visit);
}

}  // namespace hotshell
