#pragma once
// Mesh: an asset of vertices (positions, colours, texture coordinates, normals, bone weights),
// triangles as index triples and, for skinned meshes, the bind poses of its bones. Meshes are
// shared (std::shared_ptr) by the filters and renderers that show them, like textures.
//
// The JSON asset form (a ".mesh" file in resources/ or an asset archive):
//
//   {"name": "Pot", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
//    "colors": [[1, 1, 1, 1], ...], "uv": [[0, 0], ...], "normals": [[0, 0, -1], ...],
//    "triangles": [0, 1, 2],
//    "boneWeights": [[[0, 1]], [[0, 0.5], [1, 0.5]], ...],   // per vertex: [bone, weight] pairs, up to 4
//    "bindposes": [[16 numbers, row-major], ...]}
//
// Only "vertices" and "triangles" are required; the other arrays, when present, have one entry
// per vertex (per bone for bind poses). Everything is checked on load: counts against the limits
// of app.json ("meshVertices", "meshTriangles"), indices in range, numbers finite.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"
#include "services/math.h"
#include "services/matrix.h"

namespace hotshell {

struct MeshError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Up to four bones per vertex; unused slots have weight 0.
struct BoneWeight {
  std::array<int, 4> bone{0, 0, 0, 0};
  std::array<float, 4> weight{0, 0, 0, 0};
};

class Mesh : public Object, public std::enable_shared_from_this<Mesh> {
 public:
  static constexpr int kMaxBones = 256;
  static constexpr size_t kMaxScriptMeshes = 1024;

  static std::shared_ptr<Mesh> Create(std::string name = "Mesh");
  // Scripts hold meshes by reference only: one a script makes or loads is kept here until
  // Resources::UnloadUnusedAssets finds nothing else holding it.
  static Ref<Mesh> KeepForScripts(std::shared_ptr<Mesh> mesh);
  static void ReleaseUnused();
  // Parses the JSON form; sourceName names the file in errors. Throws MeshError.
  static std::shared_ptr<Mesh> Parse(std::string_view text, const std::string& sourceName);

  int vertexCount() const { return static_cast<int>(_vertices.size()); }
  int triangleCount() const { return static_cast<int>(_triangles.size() / 3); }
  const std::vector<Vector3>& vertices() const { return _vertices; }
  const std::vector<Color>& colors() const { return _colors; }    // one per vertex (white by default)
  const std::vector<Vector2>& uv() const { return _uv; }          // one per vertex, v up
  const std::vector<Vector3>& normals() const;  // one per vertex; computed from the triangles unless loaded
  const std::vector<int>& triangles() const { return _triangles; }  // index triples
  const std::vector<BoneWeight>& boneWeights() const { return _boneWeights; }  // empty or one per vertex
  const std::vector<Matrix4x4>& bindposes() const { return _bindposes; }

  // Building by code. Each call keeps the mesh whole: a refused call changes nothing.
  int AddVertex(Vector3 position, Color color, Vector2 uv);  // the new vertex's index
  void AddTriangle(int a, int b, int c);
  void SetVertex(int index, Vector3 position);
  void SetColor(int index, Color color);
  // Bone weights of one vertex, up to four; the weights are normalised to sum 1.
  void SetBoneWeights(int index, const std::vector<std::pair<int, float>>& weights);
  void SetBindposes(std::vector<Matrix4x4> poses);
  void Clear();

 private:
  void CheckIndex(int index) const;
  void ChargeBuilt();  // what building by code has allocated, against the scripts' native budget
  std::vector<Vector3> _vertices;
  std::vector<Color> _colors;
  std::vector<Vector2> _uv;
  mutable std::vector<Vector3> _normals;
  mutable bool _normalsStale = false;
  std::vector<int> _triangles;
  std::vector<BoneWeight> _boneWeights;
  std::vector<Matrix4x4> _bindposes;
  bool _normalsGiven = false;  // loaded normals are kept; computed ones follow edits
  NativeCharge _builtCharge{NativeKind::Meshes};
};

}  // namespace hotshell
