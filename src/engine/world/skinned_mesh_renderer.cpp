/*
 * Deforms a mesh on the CPU by the current pose of its bones and gives world-space positions and
 * normals. Skin collects the bones, picks the mesh's bind poses or those Rebind captured, builds
 * one matrix per bone and blends them per vertex. Setters that change the mesh or bones clear
 * _boundTo, which makes the next Skin capture again when the mesh's own poses do not fit.
 */
#include "engine/world/skinned_mesh_renderer.h"

#include <cmath>

#include "engine/game_object.h"

namespace hotshell {

namespace {

// A transform's local-to-world matrix and its inverse (scale, rotation and position only).
Matrix4x4 LocalToWorld(const Transform& t) { return Matrix4x4::TRS(t.position(), t.rotation(), t.lossyScale()); }

// Undoes the steps of LocalToWorld in reverse order: position, then rotation, then scale. A scale
// of 2 becomes 0.5; a scale of 0 has no inverse and becomes 0, which keeps infinities out of the
// matrices.
Matrix4x4 WorldToLocal(const Transform& t) {
  const Vector3 s = t.lossyScale();
  auto inv = [](float v) { return v != 0 ? 1 / v : 0.0f; };
  return Matrix4x4::Scale({inv(s.x), inv(s.y), inv(s.z)}) * Matrix4x4::TRS({}, t.rotation().Inverse(), {1, 1, 1}) *
         Matrix4x4::Translate(t.position() * -1);
}

// Parents come before their children, and this order gives the bones their indices. The walk stops
// adding at 256.
void DepthFirst(Transform* t, std::vector<Transform*>& out) {
  if (!t || out.size() >= static_cast<size_t>(Mesh::kMaxBones)) return;
  out.push_back(t);
  for (int i = 0; i < t->childCount(); ++i) DepthFirst(t->GetChild(i), out);
}

}  // namespace

void SkinnedMeshRenderer::sharedMesh(std::shared_ptr<Mesh> value) {
  _mesh = std::move(value);
  _boundTo.clear();
}

void SkinnedMeshRenderer::rootBone(Transform* value) {
  _rootBone = value;
  _boundTo.clear();
}

std::vector<Transform*> SkinnedMeshRenderer::bones() const {
  std::vector<Transform*> out;
  if (!_bones.empty()) {
    for (const Ref<Transform>& b : _bones) out.push_back(b.get());
    return out;
  }
  DepthFirst(_rootBone.get(), out);
  return out;
}

// A dead bone or one past the cap is ignored without an error.
void SkinnedMeshRenderer::AddBone(Transform* bone) {
  if (!IsLive(bone) || _bones.size() >= static_cast<size_t>(Mesh::kMaxBones)) return;
  _bones.emplace_back(bone);
  _boundTo.clear();
}

void SkinnedMeshRenderer::ClearBones() {
  _bones.clear();
  _boundTo.clear();
}

void SkinnedMeshRenderer::Rebind(const std::vector<Transform*>& bones) {
  const Matrix4x4 self = LocalToWorld(*transform());
  _bindposes.clear();
  // Captured this way, bone times pose equals the renderer's matrix at first, so nothing deforms.
  // With the renderer at x = 1 and a bone at 3 the pose shifts by -2; the bone moved to 5 then
  // gives 3, a shift of 2. An empty slot gets a placeholder to keep the indices aligned.
  for (Transform* b : bones) _bindposes.push_back(b ? WorldToLocal(*b) * self : Matrix4x4{});
  _boundTo = bones;
}

// The result lives in _out and is overwritten by the next call.
const SkinnedMeshRenderer::Skinned& SkinnedMeshRenderer::Skin() {
  _out.positions.clear();
  _out.normals.clear();
  if (!_mesh) return _out;
  const Mesh& mesh = *_mesh;
  const std::vector<Transform*> bones = this->bones();
  const bool own = mesh.bindposes().size() == bones.size() && !bones.empty();
  // Changes of the list clear _boundTo; a bone destroyed since keeps its slot and its pose.
  if (!own && _boundTo.size() != bones.size()) Rebind(bones);
  const std::vector<Matrix4x4>& poses = own ? mesh.bindposes() : _bindposes;

  const Matrix4x4 self = LocalToWorld(*transform());
  _skin.resize(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) _skin[i] = bones[i] ? LocalToWorld(*bones[i]) * poses[i] : self;

  const std::vector<Vector3>& vs = mesh.vertices();
  const std::vector<Vector3>& ns = mesh.normals();
  const std::vector<BoneWeight>& ws = mesh.boneWeights();
  const size_t n = vs.size();
  _out.positions.resize(n);
  _out.normals.resize(n);
  for (size_t v = 0; v < n; ++v) {
    // The blended matrix, rows 0..2: Σ weight × skin matrix.
    float m[3][4] = {};
    float total = 0;
    if (!ws.empty()) {
      const BoneWeight& w = ws[v];
      for (int k = 0; k < 4; ++k) {
        const float weight = w.weight[static_cast<size_t>(k)];
        if (weight <= 0) continue;
        const auto bone = static_cast<size_t>(w.bone[static_cast<size_t>(k)]);
        // A weight may name a bone beyond the list; its share follows the renderer.
        const Matrix4x4& s = bone < _skin.size() ? _skin[bone] : self;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 4; ++c) m[r][c] += weight * s.m[static_cast<size_t>(r)][static_cast<size_t>(c)];
        total += weight;
      }
    }
    // Without weights the mesh is drawn rigidly.
    if (total <= 0)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = self.m[static_cast<size_t>(r)][static_cast<size_t>(c)];
    const Vector3 p = vs[v], q = ns[v];
    _out.positions[v] = {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                         m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                         m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
    // Normals are directions, so the translation column is left out.
    Vector3 nn{m[0][0] * q.x + m[0][1] * q.y + m[0][2] * q.z, m[1][0] * q.x + m[1][1] * q.y + m[1][2] * q.z,
               m[2][0] * q.x + m[2][1] * q.y + m[2][2] * q.z};
    const float len = std::sqrt(nn.x * nn.x + nn.y * nn.y + nn.z * nn.z);
    _out.normals[v] = len > 0 ? nn * (1 / len) : q;
  }
  return _out;
}

}  // namespace hotshell
