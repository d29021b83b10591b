#include "engine/world/mesh_renderer.h"

#include "engine/log.h"
#include "engine/resources.h"
#include "engine/world/text_mesh.h"

namespace hotshell {

namespace {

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

std::string TextMesh::shownText() const {
  if (_text.find('\t') == std::string::npos) return _text;
  const int spaces = _tabSize >= 0 && _tabSize < 64 ? static_cast<int>(_tabSize + 0.5f) : 4;
  std::string out;
  for (char c : _text) {
    if (c == '\t') out.append(static_cast<size_t>(spaces), ' ');
    else out += c;
  }
  return out;
}

}  // namespace hotshell

// The skinned renderer shares the resources lookup.
#include "engine/world/skinned_mesh_renderer.h"

namespace hotshell {

void SkinnedMeshRenderer::meshPath(std::string path) {
  _meshPath = std::move(path);
  sharedMesh(MeshOfResources(_meshPath));
}

}  // namespace hotshell
