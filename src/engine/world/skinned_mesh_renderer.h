#pragma once
// SkinnedMeshRenderer: a mesh with bone weights, deformed by a list of bone transforms (linear
// blend skinning): each vertex moves with the weighted sum of its bones' motions since the bind
// pose, so moving a bone moves the mesh. The bind poses are the mesh's own when it has one per
// bone; otherwise they are taken from where the bones stand when first drawn (or when the bone
// list changes). The bones are the list code gives, else the root bone and its descendants,
// depth first.
#include <memory>
#include <vector>

#include "engine/object.h"
#include "engine/transform.h"
#include "engine/world/mesh_renderer.h"
#include "services/matrix.h"

namespace hotshell {

class SkinnedMeshRenderer : public Renderer {
 public:
  const std::shared_ptr<Mesh>& sharedMesh() const { return _mesh; }
  void sharedMesh(std::shared_ptr<Mesh> value);
  const std::string& meshPath() const { return _meshPath; }  // a mesh of resources/, as MeshFilter's
  void meshPath(std::string path);
  Transform* rootBone() const { return _rootBone.get(); }
  void rootBone(Transform* value);

  // In order; a destroyed bone keeps its slot as none, so the bone indices of the weights hold.
  std::vector<Transform*> bones() const;
  int boneCount() const { return static_cast<int>(bones().size()); }
  void AddBone(Transform* bone);
  void ClearBones();

  // The mesh's vertices and normals deformed by the bones as they stand, in world space. A vertex's
  // share of a missing bone follows the renderer's own transform.
  struct Skinned {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
  };
  const Skinned& Skin();

 private:
  void Rebind(const std::vector<Transform*>& bones);
  std::shared_ptr<Mesh> _mesh;
  std::string _meshPath;
  Ref<Transform> _rootBone;
  std::vector<Ref<Transform>> _bones;
  std::vector<Transform*> _boundTo;   // the bones the captured bind poses belong to
  std::vector<Matrix4x4> _bindposes;  // captured: bone's world-to-local × renderer's local-to-world
  std::vector<Matrix4x4> _skin;       // per bone, this frame
  Skinned _out;
};

}  // namespace hotshell
