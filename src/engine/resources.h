#pragma once
// Object templates and scenes share one JSON form:
//
//   {"objects": [ {"id": 1, "name": "Canvas", "active": true, "layer": 5, "tag": "Untagged",
//                  "ui": true,
//                  "components": [ {"id": 2, "type": "Hotshell.UI.Text", "fields": {
//                                     "text": "加载中", "color": [1, 1, 1, 1], "target": {"ref": 7}}} ],
//                  "children": [ ... ] } ]}
//
// A template has exactly one object; a scene has its root objects in order. Ids are unique within
// a file; {"ref": id} names an object or component of the same file, {"ref": 0} or null is none.
// The first component may be "Transform" or "RectTransform" with its fields; otherwise one is made.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/game_object.h"

namespace hotshell {

class Texture2D;

struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Template {
 public:
  // Parses the JSON form; sourceName names the file in errors. Throws TemplateError.
  static std::shared_ptr<Template> Parse(std::string_view text, const std::string& sourceName);
  ~Template();
  const std::string& sourceName() const { return _sourceName; }
  const std::string& rootName() const;
  int rootCount() const;

  // The texture files its in-place sprite descriptions name. Whoever loads the template may
  // supply them (an archive supplies its own entries); the rest are read from resources/ on
  // first use. Either way each is decoded once and shared by every copy.
  std::vector<std::string> TexturePaths() const;
  void ProvideTexture(const std::string& path, std::shared_ptr<Texture2D> texture);

  // Builds every object as loading it would, outside any scene (no hook runs), and returns each
  // fault with its member path: unknown component types and fields, values of the wrong kind,
  // references to an object of another type, stored listeners naming a method their target
  // lacks. Empty when the template would load sound. In-place sprites are not loaded.
  std::vector<std::string> Check() const;

 private:
  friend class SceneLoader;
  struct Data;
  Template();
  std::string _sourceName;
  std::unique_ptr<Data> _data;
};

class Mesh;

class Resources {
 public:
  // "Prefab/Debugger" → resources/Prefab/Debugger.prefab; none (and no log) when absent.
  // Malformed files throw TemplateError naming the file and the member.
  static std::shared_ptr<Template> Load(const std::string& path);
  static std::shared_ptr<Template> LoadScene(const std::string& name);  // resources/<name>.scene
  // A PNG or JPEG file below resources/ ("Animations/BG/idle_0.png"), decoded anew each time;
  // none when absent, none with an error in the log when it does not decode.
  static std::shared_ptr<Texture2D> LoadTexture(const std::string& path);
  // A mesh in the JSON asset form (engine/world/mesh.h): "Meshes/Pot" → resources/Meshes/Pot.mesh,
  // parsed anew each time; none when absent. A malformed mesh throws MeshError.
  static std::shared_ptr<Mesh> LoadMesh(const std::string& path);
  static void UnloadUnusedAssets();  // drops cached templates nothing holds any more
  static size_t CachedCount();
};

// Makes a live copy of a template's object in the active scene (or under parent) and runs the
// copies' Awake and OnEnable once all references inside it are resolved.
GameObject* Instantiate(const Template& original, Transform* parent = nullptr);
GameObject* Instantiate(const std::shared_ptr<Template>& original, Transform* parent = nullptr);

// Destroys at the end of the frame; DestroyImmediate destroys at once (OnDisable, OnDestroy,
// then the object counts as none).
void Destroy(Object* object);
void DestroyImmediate(Object* object);

// Marks the object's root to survive scene changes: it moves to the survivors' scene.
void SurviveSceneChanges(GameObject* object);

}  // namespace hotshell
