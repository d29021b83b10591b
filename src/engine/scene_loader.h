#pragma once
// Builds live objects from the shared JSON form of scenes and templates (engine-internal).
#include "engine/resources.h"
#include "engine/scene.h"

namespace hotshell {

class SceneLoader {
 public:
  static GameObject* InstantiateTemplate(const Template& original, Transform* parent);
  static void InstantiateScene(const Template& data, Scene& scene);
  static std::vector<std::string> Check(const Template& data);

 private:
  class Builder;
};

}  // namespace hotshell
