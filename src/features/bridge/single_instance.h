#pragma once
// The Instance / CreateInstance pair the bridge components share: a cached reference, a search
// of the loaded scenes when it has gone, and replacement from the component's object template.
#include <stdexcept>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/scene.h"

namespace hotshell::bridge {

// The cached component if it is live, else the first live one in the loaded scenes (cached).
template <class T>
T* FindInstance(Ref<T>& cache) {
  if (cache) return cache.get();
  cache = Ref<T>(FindComponent<T>());
  return cache.get();
}

// Destroys the cached component's object at once, then instantiates the template
// "Prefab/<className>" and caches the new object's component. Throws when the template is
// missing or carries no such component.
template <class T>
T* ReplaceInstance(Ref<T>& cache, const std::string& className) {
  const std::string templatePath = "Prefab/" + className;
  if (cache) {
    DestroyImmediate(cache->gameObject());
    cache.reset();
  }
  std::shared_ptr<Template> original = Resources::Load(templatePath);
  if (!original) throw std::runtime_error("object template \"" + templatePath + "\" not found");
  GameObject* made = Instantiate(original);
  T* component = made->GetComponent<T>();
  if (!component) throw std::runtime_error("object template \"" + templatePath + "\" has no " + className + " component");
  cache = Ref<T>(component);
  return component;
}

}  // namespace hotshell::bridge
