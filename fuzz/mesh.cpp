// Mesh assets come from downloaded archives. Any text parses or throws MeshError; a parsed mesh
// has every index inside its vertices and one colour, UV and normal per vertex, and it skins and
// draws through a camera without reading outside it.
#include <cmath>

#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/mesh.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "engine/world/world_view.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  Engine& engine = fuzz::StartedEngine();
  std::shared_ptr<Mesh> mesh;
  try {
    mesh = Mesh::Parse(fuzz::Text(data, size), "fuzz.mesh");
  } catch (const MeshError&) {
    return 0;
  }
  const size_t n = static_cast<size_t>(mesh->vertexCount());
  fuzz::Require(mesh->colors().size() == n && mesh->uv().size() == n && mesh->normals().size() == n,
                "one colour, UV and normal per vertex");
  fuzz::Require(mesh->boneWeights().empty() || mesh->boneWeights().size() == n, "bone weights per vertex");
  for (int i : mesh->triangles()) fuzz::Require(i >= 0 && static_cast<size_t>(i) < n, "indices inside the vertices");

  GameObject* world = GameObject::Create("World");
  GameObject* eye = GameObject::Create("Camera");
  eye->transform()->position({0, 0, -5});
  eye->AddComponent<Camera>();
  world->AddComponent<Light>();
  world->AddComponent<MeshFilter>()->mesh(mesh);
  world->AddComponent<MeshRenderer>();
  auto* skinned = world->AddComponent<SkinnedMeshRenderer>();
  skinned->sharedMesh(mesh);
  skinned->AddBone(eye->transform());  // one bone; the weights may name more
  for (const WorldPass& pass : WorldView::Build(64, 64))
    for (const WorldDraw& d : pass.draws)
      fuzz::Require(d.first + d.count <= pass.vertices.size(), "draws inside the pass's vertices");
  DestroyImmediate(world);
  DestroyImmediate(eye);
  engine.RunFrames(1);  // frees what was destroyed
  return 0;
}
