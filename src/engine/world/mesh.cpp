// [SECTION] Building by code
// [SECTION] Normals
// [SECTION] The JSON asset form
#include "engine/world/mesh.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/resources.h"
#include "services/fs.h"
#include "services/json/document_reader.h"

namespace hotshell {

namespace {
// The shared owners behind the bare references scripts hold. A function-local static, so it is
// built on first use whatever the order of static initialisation.
std::vector<std::shared_ptr<Mesh>>& scriptMeshes() {
  static std::vector<std::shared_ptr<Mesh>> kept;
  return kept;
}
}  // namespace

Ref<Mesh> Mesh::KeepForScripts(std::shared_ptr<Mesh> mesh) {
  if (!mesh) return nullptr;
  // Native memory is outside the Lua heap's cap: a script that makes meshes every frame without
  // keeping them has the unused ones dropped, one that keeps them all is refused past the cap.
  if (scriptMeshes().size() >= kMaxScriptMeshes) ReleaseUnused();
  // Checked again because the release may have freed nothing. The new mesh is not in the list yet,
  // so that release cannot drop it.
  if (scriptMeshes().size() >= kMaxScriptMeshes)
    throw MeshError("scripts hold " + std::to_string(kMaxScriptMeshes) + " meshes already");
  // Taken before the move below, which leaves `mesh` empty.
  Ref<Mesh> ref(mesh.get());
  scriptMeshes().push_back(std::move(mesh));
  return ref;
}

void Mesh::ReleaseUnused() {
  // A count of 1 means this list is the sole owner. A filter or renderer showing the mesh holds a
  // second shared_ptr and so keeps it alive; a bare reference does not count.
  std::erase_if(scriptMeshes(), [](const std::shared_ptr<Mesh>& m) { return m.use_count() == 1; });
}

std::shared_ptr<Mesh> Mesh::Create(std::string name) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name(std::move(name));
  return mesh;
}

// [SECTION] Building by code

namespace {

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Must run before an index is cast to size_t, since a negative one would turn into a huge offset.
void Mesh::CheckIndex(int index) const {
  if (index < 0 || index >= vertexCount())
    throw MeshError("vertex index " + std::to_string(index) + " is out of range (" + std::to_string(vertexCount()) +
                    " vertices)");
}

int Mesh::AddVertex(Vector3 position, Color color, Vector2 uv) {
  // Both refusals come before the first push_back, so a refused vertex cannot leave the parallel
  // arrays with different lengths.
  if (vertexCount() >= Application::limits().meshVertices)
    throw MeshError("a mesh holds at most " + std::to_string(Application::limits().meshVertices) + " vertices");
  if (!Finite(position)) throw MeshError("a vertex position must be finite");
  _vertices.push_back(position);
  _colors.push_back(color);
  _uv.push_back(uv);
  // Bone weights are either absent or one per vertex: once a mesh has some, a new vertex gets an
  // entry of all zero weights.
  if (!_boneWeights.empty()) _boneWeights.emplace_back();
  // A zero placeholder keeps the lengths equal. Without it normals() would see a mismatch and
  // replace all the given normals with computed ones.
  if (_normalsGiven) _normals.push_back({0, 0, 0});
  _normalsStale = !_normalsGiven;
  ChargeBuilt();
  return vertexCount() - 1;
}

void Mesh::AddTriangle(int a, int b, int c) {
  // All three corners are checked before anything is inserted, so the index list stays in whole
  // triples and normals() can index the vertices unchecked.
  for (int i : {a, b, c}) CheckIndex(i);
  if (triangleCount() >= Application::limits().meshTriangles)
    throw MeshError("a mesh holds at most " + std::to_string(Application::limits().meshTriangles) + " triangles");
  _triangles.insert(_triangles.end(), {a, b, c});
  _normalsStale = !_normalsGiven;
  ChargeBuilt();
}

void Mesh::ChargeBuilt() {
  // Normals are computed per vertex when drawn: counted with the vertices.
  const size_t perVertex = 2 * sizeof(Vector3) + sizeof(Color) + sizeof(Vector2);
  // Capacity rather than size, because spare room is allocated too. The vertices' capacity stands
  // in for that of the colours and coordinates, which grow alongside. The whole total is passed
  // each time, not the increase.
  _builtCharge.Set(static_cast<int64_t>(_vertices.capacity() * perVertex + _triangles.capacity() * sizeof(int)));
}

void Mesh::SetVertex(int index, Vector3 position) {
  CheckIndex(index);
  if (!Finite(position)) throw MeshError("a vertex position must be finite");
  _vertices[static_cast<size_t>(index)] = position;
  // Given normals stay as they were when a vertex moves; computed ones are redone at the next
  // normals() call.
  _normalsStale = !_normalsGiven;
}

void Mesh::SetColor(int index, Color color) {
  CheckIndex(index);
  _colors[static_cast<size_t>(index)] = color;
}

void Mesh::SetBoneWeights(int index, const std::vector<std::pair<int, float>>& weights) {
  CheckIndex(index);
  if (weights.size() > 4) throw MeshError("a vertex takes at most 4 bone weights");
  // Filled aside and stored only at the end, so a bad pair halfway through the list leaves the
  // vertex's old weights in place.
  BoneWeight w;
  float sum = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    const auto [bone, weight] = weights[i];
    if (bone < 0 || bone >= kMaxBones) throw MeshError("a bone index runs from 0 to " + std::to_string(kMaxBones - 1));
    if (!std::isfinite(weight) || weight < 0) throw MeshError("a bone weight must be a finite number of 0 or more");
    w.bone[i] = bone, w.weight[i] = weight, sum += weight;
  }
  // Weights 1 and 3 become 0.25 and 0.75. An empty list or all zeros is accepted and stays zero,
  // as dividing by the sum would give nan.
  if (sum > 0)
    for (float& x : w.weight) x /= sum;
  // The first weights set on a mesh give every other vertex an entry of zero weights, to keep one
  // per vertex.
  if (_boneWeights.empty()) _boneWeights.resize(_vertices.size());
  _boneWeights[static_cast<size_t>(index)] = w;
}

void Mesh::SetBindposes(std::vector<Matrix4x4> poses) {
  if (poses.size() > kMaxBones) throw MeshError("a mesh has at most " + std::to_string(kMaxBones) + " bones");
  _bindposes = std::move(poses);
}

void Mesh::Clear() {
  _vertices.clear(), _colors.clear(), _uv.clear(), _normals.clear(), _triangles.clear();
  _boneWeights.clear(), _bindposes.clear();
  // Forgetting that normals were given lets a mesh that was loaded with them have computed ones
  // when it is rebuilt.
  _normalsGiven = false, _normalsStale = false;
  // clear() keeps the vectors' capacity, so the memory stays charged for as long as it stays
  // allocated.
  ChargeBuilt();
}

// [SECTION] Normals

const std::vector<Vector3>& Mesh::normals() const {
  // Computed lazily: a run of edits costs one pass at the next call. Though const, this method
  // then rewrites the cached array, so a reference returned earlier sees the new values.
  if (!_normalsStale && _normals.size() == _vertices.size()) return _normals;
  _normals.assign(_vertices.size(), Vector3{});
  for (size_t t = 0; t + 2 < _triangles.size(); t += 3) {
    const auto i = static_cast<size_t>(_triangles[t]), j = static_cast<size_t>(_triangles[t + 1]),
               k = static_cast<size_t>(_triangles[t + 2]);
    // For (0,0,0), (0,1,0), (1,0,0) the edges are (0,1,0) and (1,0,0), and their cross product is
    // (0,0,-1), towards a viewer looking along +z. Swapping two corners flips the normal.
    const Vector3 e1 = _vertices[j] - _vertices[i], e2 = _vertices[k] - _vertices[i];
    // Clockwise triangles seen from the front, as the renderer's left-handed world has them.
    const Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    for (size_t v : {i, j, k}) _normals[v] = _normals[v] + n;  // area-weighted: |n| is twice the area
  }
  for (Vector3& n : _normals) {
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A vertex in no triangle, or only in triangles without area, has a zero sum and no direction;
    // it gets a fixed unit normal instead of a division by zero.
    n = len > 0 ? n * (1 / len) : Vector3{0, 0, -1};
  }
  _normalsStale = false;
  return _normals;
}

// [SECTION] The JSON asset form

namespace {

using Document = json::DocumentReader<MeshError>;
using json::ElementPath;
using json::MemberPath;

// A fixed-length array of finite numbers.
template <size_t N>
std::array<float, N> Numbers(const Document& doc, const nlohmann::json& v, const std::string& at) {
  if (!v.is_array() || v.size() != N) doc.Fail(at, "expected an array of " + std::to_string(N) + " numbers");
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    // A non-number becomes nan so that one test below refuses both wrong types and values that are
    // not finite, naming the element.
    out[i] = v[i].is_number() ? v[i].get<float>() : NAN;
    if (!std::isfinite(out[i])) doc.Fail(ElementPath(at, i), "expected a finite number");
  }
  return out;
}

// An optional per-entry array: absent is fine, present it must have `count` entries.
const nlohmann::json* PerVertex(const Document& doc, const nlohmann::json& root, const char* key, size_t count) {
  auto it = root.find(key);
  // An explicit null counts as absent. The pointer returned leads into `root`, so it is valid only
  // as long as that document lives.
  if (it == root.end() || it->is_null()) return nullptr;
  if (!it->is_array()) doc.Fail(key, "expected an array");
  if (it->size() != count)
    doc.Fail(key, "expected " + std::to_string(count) + " entries, one per vertex, not " + std::to_string(it->size()));
  return &*it;
}

}  // namespace

// Fills a fresh mesh that is returned only once everything has passed, so a failure leaves no
// half-loaded mesh behind. Vertices are read first because their count bounds the other arrays and
// the triangle indices. The code after each doc.Fail relies on it throwing.
std::shared_ptr<Mesh> Mesh::Parse(std::string_view text, const std::string& sourceName) {
  const Document doc(sourceName);
  const nlohmann::json root = doc.ParseObject(text);
  const AppLimits& limits = Application::limits();
  auto mesh = Create();
  if (auto n = root.find("name"); n != root.end()) {
    if (!n->is_string()) doc.Fail("name", "expected a string");
    mesh->name(n->get<std::string>());
  }

  auto vs = root.find("vertices");
  if (vs == root.end() || !vs->is_array()) doc.Fail("vertices", "expected an array");
  // Counts first: a downloaded file must not make us allocate what it claims before it is checked.
  if (static_cast<int64_t>(vs->size()) > limits.meshVertices)
    doc.Fail("vertices", std::to_string(vs->size()) + " vertices, more than the limit of " +
                             std::to_string(limits.meshVertices));
  const size_t n = vs->size();
  mesh->_vertices.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto p = Numbers<3>(doc, (*vs)[i], ElementPath("vertices", i));
    mesh->_vertices.push_back({p[0], p[1], p[2]});
  }
  mesh->_colors.assign(n, Color::White());
  if (const nlohmann::json* cs = PerVertex(doc, root, "colors", n))
    for (size_t i = 0; i < n; ++i) {
      const auto& c = (*cs)[i];
      // Three numbers are an opaque colour with alpha 1. Any other shape goes to the four-number
      // reader, which reports it if it does not fit.
      if (c.is_array() && c.size() == 3) {
        const auto v = Numbers<3>(doc, c, ElementPath("colors", i));
        mesh->_colors[i] = {v[0], v[1], v[2], 1};
      } else {
        const auto v = Numbers<4>(doc, c, ElementPath("colors", i));
        mesh->_colors[i] = {v[0], v[1], v[2], v[3]};
      }
    }
  mesh->_uv.assign(n, Vector2{});
  if (const nlohmann::json* us = PerVertex(doc, root, "uv", n))
    for (size_t i = 0; i < n; ++i) {
      const auto v = Numbers<2>(doc, (*us)[i], ElementPath("uv", i));
      mesh->_uv[i] = {v[0], v[1]};
    }
  if (const nlohmann::json* ns = PerVertex(doc, root, "normals", n)) {
    mesh->_normals.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const auto v = Numbers<3>(doc, (*ns)[i], ElementPath("normals", i));
      mesh->_normals.push_back({v[0], v[1], v[2]});
    }
    // Marks the normals as the file's own, so later edits do not recompute them. They are stored
    // as read, without being scaled to unit length.
    mesh->_normalsGiven = true;
  } else {
    mesh->_normalsStale = true;
  }

  auto ts = root.find("triangles");
  if (ts == root.end() || !ts->is_array()) doc.Fail("triangles", "expected an array");
  if (ts->size() % 3 != 0) doc.Fail("triangles", "expected index triples, not " + std::to_string(ts->size()) + " indices");
  if (static_cast<int64_t>(ts->size() / 3) > limits.meshTriangles)
    doc.Fail("triangles", std::to_string(ts->size() / 3) + " triangles, more than the limit of " +
                              std::to_string(limits.meshTriangles));
  mesh->_triangles.reserve(ts->size());
  for (size_t i = 0; i < ts->size(); ++i) {
    const auto& t = (*ts)[i];
    // Compared as 64-bit before the narrowing to int below, so an index too large for an int is
    // refused rather than wrapped to a valid one. With no vertices, every index is refused.
    if (!t.is_number_integer() || t.get<int64_t>() < 0 || t.get<int64_t>() >= static_cast<int64_t>(n))
      doc.Fail(ElementPath("triangles", i), "expected a vertex index below " + std::to_string(n));
    mesh->_triangles.push_back(t.get<int>());
  }

  if (auto bs = root.find("bindposes"); bs != root.end()) {
    if (!bs->is_array() || bs->size() > kMaxBones)
      doc.Fail("bindposes", "expected an array of at most " + std::to_string(kMaxBones) + " matrices");
    for (size_t b = 0; b < bs->size(); ++b) {
      const auto v = Numbers<16>(doc, (*bs)[b], ElementPath("bindposes", b));
      Matrix4x4 m;
      // Row-major: row 1, column 2 comes from number 6 of the 16.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = v[static_cast<size_t>(r * 4 + c)];
      mesh->_bindposes.push_back(m);
    }
  }
  if (const nlohmann::json* ws = PerVertex(doc, root, "boneWeights", n)) {
    for (size_t i = 0; i < n; ++i) {
      const std::string at = ElementPath("boneWeights", i);
      const auto& pairs = (*ws)[i];
      if (!pairs.is_array() || pairs.size() > 4) doc.Fail(at, "expected up to 4 [bone, weight] pairs");
      std::vector<std::pair<int, float>> weights;
      for (size_t k = 0; k < pairs.size(); ++k) {
        const auto& p = pairs[k];
        const std::string pat = ElementPath(at, k);
        if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer() || !p[1].is_number())
          doc.Fail(pat, "expected [bone index, weight]");
        // Clamped before the cast so that an index outside int cannot wrap into range: 4294967296
        // would become bone 0, but is cut to kMaxBones, which SetBoneWeights refuses. Negative
        // ones become -1 and are refused likewise.
        weights.emplace_back(static_cast<int>(std::clamp<int64_t>(p[0].get<int64_t>(), -1, kMaxBones)), p[1].get<float>());
      }
      try {
        mesh->SetBoneWeights(static_cast<int>(i), weights);
      } catch (const MeshError& e) {
        // SetBoneWeights knows nothing of the file, so its message is raised again with the
        // entry's place in the document.
        doc.Fail(at, e.what());
      }
    }
  }
  return mesh;
}

// Resources::LoadMesh lives with the asset form it reads.
std::shared_ptr<Mesh> Resources::LoadMesh(const std::string& path) {
  // The path comes without its extension: "Meshes/Cube" reads Meshes/Cube.mesh under the resources
  // folder. A path that cannot be joined or a file that does not exist gives null, while a
  // malformed file throws MeshError.
  const std::optional<std::string> file = fs::JoinInside(Application::resourcesPath(), path + ".mesh");
  if (!file || !fs::Exists(*file)) return nullptr;
  const Bytes bytes = fs::ReadAll(*file);
  // The view borrows `bytes`, which outlives the call. Nothing is cached here, so each load of the
  // same path parses a separate mesh.
  return Mesh::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *file);
}

}  // namespace hotshell
