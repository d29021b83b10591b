#pragma once
// Builds live objects from the shared JSON form of scenes and templates (engine-internal).
#include "platform/engine/resources.h"
#include "platform/engine/scene.h"

namespace hotshell {

class SceneLoader {
 public:
  static GameObject* InstantiateTemplate(const Template& original, Transform* parent);
  static void InstantiateScene(const Template& data, Scene& scene);

 private:
  class Builder;
};

}  // namespace hotshell
