// Templates and scenes share one JSON form. Any text parses or throws TemplateError; a parsed
// template instantiates and the same text loads as a scene, and both are destroyed again.
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/scene_loader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  Engine& engine = fuzz::StartedEngine();
  std::shared_ptr<Template> parsed;
  try {
    parsed = Template::Parse(fuzz::Text(data, size), "fuzz.prefab");
  } catch (const TemplateError&) {
    return 0;
  }
  try {
    if (parsed->rootCount() == 1) Instantiate(parsed);
    // As a scene, loaded into the active one the way SceneManager::LoadScene loads its file.
    SceneLoader::InstantiateScene(*parsed, *SceneManager::GetActiveScene());
  } catch (const TemplateError&) {
  }
  engine.RunFrames(1);
  for (GameObject* root : SceneManager::GetActiveScene()->GetRootGameObjects()) DestroyImmediate(root);
  engine.RunFrames(1);
  return 0;
}
