#pragma once
// The renderers of meshes. MeshFilter holds an object's mesh; MeshRenderer draws it, lit, in the
// renderer's colour or through its texture; SkinnedMeshRenderer (skinned_mesh_renderer.h) draws a
// mesh deformed by bones. Shadow settings are stored and shown, not cast; a renderer that casts
// shadows only draws nothing.
#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/enum_names.h"
#include "engine/texture.h"
#include "engine/world/mesh.h"
#include "services/math.h"

namespace hotshell {

HOTSHELL_ENUM(ShadowCastingMode, Off, On, TwoSided, ShadowsOnly)

class MeshFilter : public Component {
 public:
  const std::shared_ptr<Mesh>& mesh() const { return _mesh; }
  void mesh(std::shared_ptr<Mesh> value) { _mesh = std::move(value); }
  // Scenes and templates name a mesh of resources/ ("Meshes/Cube"); none when it is absent (logged).
  const std::string& meshPath() const { return _meshPath; }
  void meshPath(std::string path);

 private:
  std::shared_ptr<Mesh> _mesh;
  std::string _meshPath;
};

class Renderer : public Behaviour {
 public:
  bool receiveShadows() const { return _receiveShadows; }
  void receiveShadows(bool value) { _receiveShadows = value; }
  ShadowCastingMode shadowCastingMode() const { return _shadowCastingMode; }
  void shadowCastingMode(ShadowCastingMode value) { _shadowCastingMode = value; }
  Color color() const { return _color; }  // multiplies the vertex colours (and the texture)
  void color(Color value) { _color = value; }
  const std::shared_ptr<Texture2D>& texture() const { return _texture; }  // none: plain colours
  void texture(std::shared_ptr<Texture2D> value) { _texture = std::move(value); }
  // Scenes and templates name a PNG or JPEG of resources/; none when it is absent.
  const std::string& texturePath() const { return _texturePath; }
  void texturePath(std::string path);
  bool visible() const { return enabled() && _shadowCastingMode != ShadowCastingMode::ShadowsOnly; }

 private:
  bool _receiveShadows = true;
  ShadowCastingMode _shadowCastingMode = ShadowCastingMode::On;
  Color _color = Color::White();
  std::shared_ptr<Texture2D> _texture;
  std::string _texturePath;
};

class MeshRenderer : public Renderer {};

}  // namespace hotshell
