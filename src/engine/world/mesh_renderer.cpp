/*
 * Turns the resource paths set on components into loaded meshes and textures. Each setter stores
 * the path, then replaces what it held; an empty path leaves none silently, a missing file leaves
 * none and is logged.
 */
#include "engine/world/mesh_renderer.h"

#include "engine/log.h"
#include "engine/resources.h"
#include "engine/world/skinned_mesh_renderer.h"

namespace hotshell {

namespace {

// Only absence is handled here. The MeshError of a malformed file passes through to the caller.
std::shared_ptr<Mesh> MeshOfResources(const std::string& path) {
  if (path.empty()) return nullptr;
  std::shared_ptr<Mesh> mesh = Resources::LoadMesh(path);
  if (!mesh) Debug::LogError("no mesh " + path + " in the resources");
  return mesh;
}

}  // namespace

void MeshFilter::meshPath(std::string path) {
  _meshPath = std::move(path);
  _mesh = MeshOfResources(_meshPath);
}

void Renderer::texturePath(std::string path) {
  _texturePath = std::move(path);
  _texture = _texturePath.empty() ? nullptr : Resources::LoadTexture(_texturePath);
  if (!_texturePath.empty() && !_texture) Debug::LogError("no texture " + _texturePath + " in the resources");
}

// The skinned renderer names its mesh as the filter does.
void SkinnedMeshRenderer::meshPath(std::string path) {
  _meshPath = std::move(path);
  sharedMesh(MeshOfResources(_meshPath));
}

}  // namespace hotshell
