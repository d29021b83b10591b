// [SECTION] Gathering: lit world-space meshes and texts, once per frame
// [SECTION] One camera: view space, near-plane clipping, projection, culling, painter's sort
#include "engine/world/world_view.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/type_dispatch.h"
#include "engine/world/light.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "engine/world/text_mesh.h"
#include "engine/world/world_objects.h"
#include "services/matrix.h"

namespace hotshell {

namespace {

// [SECTION] Gathering: lit world-space meshes and texts, once per frame

struct LitMesh {
  // Each vertex has one entry here and one in colors at the same index, and triangles indexes
  // both. The vectors are owned, while uv, triangles and texture are borrowed from the mesh and
  // renderer, which therefore have to outlive the World.
  std::vector<Vector3> positions;  // world space
  std::vector<Color> colors;       // lit
  const std::vector<Vector2>* uv;
  const std::vector<int>* triangles;
  const Texture2D* texture;
};

struct WorldText {
  const TextMesh* text;
  Vector3 position;  // world space
  // Stored as an absolute value, so an object mirrored vertically still gets a positive text size.
  float scale;       // the object's vertical scale
};

struct World {
  std::vector<LitMesh> meshes;
  std::vector<WorldText> texts;
};

Color Clamp01(Color c) {
  return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
          std::clamp(c.a, 0.0f, 1.0f)};
}

// A zero vector comes back unchanged, which avoids dividing by zero for missing or collapsed
// normals.
Vector3 Normalized(Vector3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len > 0 ? v * (1 / len) : v;
}

// Multiplies vertex colour, renderer tint and light for every vertex. The positions must already
// be in world space, and both the mesh colours and the normals need an entry for each position,
// because they are read by the same index.
void LightVertices(LitMesh& out, const Mesh& mesh, const Renderer& renderer, const std::vector<Vector3>& normals,
           const LightRig& rig) {
  const Color tint = renderer.color();
  const std::vector<Color>& own = mesh.colors();
  out.colors.resize(out.positions.size());
  for (size_t i = 0; i < out.positions.size(); ++i) {
    const Color c = own[i];
    Color lit{c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
    // With no lights collected the tinted colour stays as it is instead of turning black. Light
    // scales only red, green and blue, so transparency is unaffected. Red 0.5 under a light of 3
    // gives 1.5, which the clamp below brings to 1.
    if (!rig.empty()) {
      const Color l = rig.At(out.positions[i], normals[i]);
      lit = {lit.r * l.r, lit.g * l.g, lit.b * l.b, lit.a};
    }
    out.colors[i] = Clamp01(lit);
  }
}

// Both renderer kinds end here. Positions are taken by value so that a static mesh can move its
// vector in, while a skinned one passes a copy and keeps its own result intact.
void AddMesh(World& world, const Mesh& mesh, const Renderer& renderer, std::vector<Vector3> positions,
             const std::vector<Vector3>& normals, const LightRig& rig) {
  LitMesh lit{std::move(positions), {}, &mesh.uv(), &mesh.triangles(), renderer.texture().get()};
  LightVertices(lit, mesh, renderer, normals, rig);
  world.meshes.push_back(std::move(lit));
}

void AddMeshRenderer(World& world, GameObject& object, const MeshRenderer& renderer, const LightRig& rig) {
  const auto* filter = object.GetComponent<MeshFilter>();
  const Mesh* mesh = filter ? filter->mesh().get() : nullptr;
  if (!mesh || mesh->vertexCount() == 0) return;
  const Transform& t = *object.transform();
  const Matrix4x4 m = Matrix4x4::TRS(t.position(), t.rotation(), t.lossyScale());
  const Vector3 s = t.lossyScale();
  const Quaternion q = t.rotation();
  // Normals are divided by the scale, not multiplied, so they stay perpendicular to a stretched
  // surface: (0.707, 0.707, 0) under scale (2, 1, 1) becomes (0.354, 0.707, 0), then (0.447,
  // 0.894, 0) once normalized. A zero scale yields 0 for that axis instead of an infinity.
  auto inv = [](float v) { return v != 0 ? 1 / v : 0.0f; };
  std::vector<Vector3> positions(mesh->vertices().size()), normals(positions.size());
  const std::vector<Vector3>& ns = mesh->normals();
  for (size_t i = 0; i < positions.size(); ++i) {
    positions[i] = m.MultiplyPoint(mesh->vertices()[i]);
    normals[i] = Normalized(q * Vector3{ns[i].x * inv(s.x), ns[i].y * inv(s.y), ns[i].z * inv(s.z)});
  }
  AddMesh(world, *mesh, renderer, std::move(positions), normals, rig);
}

// One frame's gathering: the world drawn so far and the vertices it holds. Past the frame's vertex
// budget meshes are left out, so no scene costs more than that to draw.
struct Gathering {
  World world;
  LightRig rig = LightRig::Collect();
  size_t vertices = 0;

  bool Fits(const Mesh* mesh) {
    if (!mesh || vertices + static_cast<size_t>(mesh->vertexCount()) > WorldView::kMaxVerticesPerFrame) return false;
    vertices += static_cast<size_t>(mesh->vertexCount());
    return true;
  }
};

const TypeDispatch<GameObject&, Gathering&>& Gatherers() {
  static const auto gatherers =
      TypeDispatch<GameObject&, Gathering&>()
          .On<MeshRenderer>([](MeshRenderer& r, GameObject& object, Gathering& g) {
            const auto* filter = object.GetComponent<MeshFilter>();
            if (r.visible() && filter && g.Fits(filter->mesh().get())) AddMeshRenderer(g.world, object, r, g.rig);
          })
          .On<SkinnedMeshRenderer>([](SkinnedMeshRenderer& s, GameObject&, Gathering& g) {
            if (!s.visible() || !g.Fits(s.sharedMesh().get())) return;
            const SkinnedMeshRenderer::Skinned& skinned = s.Skin();
            AddMesh(g.world, *s.sharedMesh(), s, skinned.positions, skinned.normals, g.rig);
          })
          .On<TextMesh>([](TextMesh& text, GameObject& object, Gathering& g) {
            if (text.text().empty()) return;
            const Transform& t = *object.transform();
            const Vector3 forward = t.rotation() * Vector3{0, 0, 1};
            g.world.texts.push_back({&text, t.position() + forward * text.offsetZ(), std::abs(t.lossyScale().y)});
          });
  return gatherers;
}

World Gather() {
  Gathering g;
  ForEachWorldObject([&g](GameObject& object) {
    for (Component* c : object.GetComponents()) Gatherers()(*c, object, g);
  });
  return std::move(g.world);
}

// [SECTION] One camera: view space, near-plane clipping, projection, culling, painter's sort

struct ViewVertex {
  Vector3 view;
  Vector2 uv;
  Color color;
};

// Blends position, texture coordinates and the already lit colour alike; t = 0 gives a and t = 1
// gives b.
ViewVertex Lerp(const ViewVertex& a, const ViewVertex& b, float t) {
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  return {{mix(a.view.x, b.view.x), mix(a.view.y, b.view.y), mix(a.view.z, b.view.z)},
          {mix(a.uv.x, b.uv.x), mix(a.uv.y, b.uv.y)},
          {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)}};
}

// The part of a triangle in front of the near plane: 0, 3 or 4 vertices (a convex polygon).
int ClipNear(const ViewVertex (&in)[3], float near, ViewVertex (&out)[4]) {
  // Walks the three edges, keeping each start vertex that is inside and adding a cut point
  // wherever an edge crosses the plane; this preserves the winding that the later facing test
  // needs. With near = 1 and depths 0, 2, 2, the first and last edges are cut at t = 0.5 and the
  // result has 4 vertices.
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const ViewVertex& a = in[i];
    const ViewVertex& b = in[(i + 1) % 3];
    const bool aIn = a.view.z >= near, bIn = b.view.z >= near;
    if (aIn) out[n++] = a;
    // The division cannot be by zero: one end is inside and the other is not, so their depths
    // differ.
    if (aIn != bIn) out[n++] = Lerp(a, b, (near - a.view.z) / (b.view.z - a.view.z));
  }
  return n;
}

// The camera's view, with what every vertex's projection needs worked out once.
struct Lens {
  explicit Lens(const Camera& c, int width, int height)
      : inverse(c.transform()->rotation().Inverse()),
        position(c.transform()->position()),
        orthographic(c.orthographic()),
        k(c.PixelsPerUnit(1, height)),
        cx(static_cast<float>(width) / 2),
        cy(static_cast<float>(height) / 2),
        near(c.nearClipPlane()),
        far(c.farClipPlane()) {}
  Vector3 View(Vector3 world) const { return inverse * (world - position); }
  // A view point in front of the near plane, on the screen (as Camera::ViewToScreen).
  Vector2 Screen(Vector3 v) const {
    // Perspective divides by depth, so v.z must not be zero. With k = 500, centre (400, 300) and
    // view point (1, 1, 5), the scale is 100 and the pixel is (500, 200); y is subtracted because
    // pixels grow downwards.
    const float scale = orthographic ? k : k / v.z;
    return {cx + v.x * scale, cy - v.y * scale};
  }
  Quaternion inverse;
  Vector3 position;
  bool orthographic;
  float k;  // pixels per unit at depth 1 (perspective) or everywhere (orthographic)
  float cx, cy, near, far;
};

struct Pass {
  const Camera& camera;
  int w, h;
  Lens lens;
  WorldPass out;
  struct Key {
    float depth;
    // Triangle indices are multiples of 3, which lets Finish find the texture at index / 3.
    uint32_t index;  // a triangle's first vertex in `vertices`, or a text's index
    bool text;
  };
  std::vector<WorldVertex> vertices;       // unsorted triangles
  std::vector<const Texture2D*> textures;  // one per triangle
  std::vector<Key> keys;
  std::vector<ViewVertex> view;            // of the mesh at hand
  std::vector<Vector2> screen;

  WorldVertex Project(const ViewVertex& v) const { return {lens.Screen(v.view), v.uv, v.color}; }

  void AddTriangle(const WorldVertex& pa, const WorldVertex& pb, const WorldVertex& pc, float depth,
                   const Texture2D* texture) {
    // Triangles past the cap are dropped in the order they arrive, not by distance. Faces culled
    // below do not count towards it.
    if (textures.size() >= WorldView::kMaxTrianglesPerPass) return;
    // Front faces wind clockwise as the camera sees them (y up), so counter-clockwise in pixels.
    const float area = (pb.position.x - pa.position.x) * (pc.position.y - pa.position.y) -
                       (pb.position.y - pa.position.y) * (pc.position.x - pa.position.x);
    // Written as a negated test so that zero-area and NaN triangles are dropped too. Pixels (0,0),
    // (10,0), (0,10) give 100 and are kept; swapping the last two gives -100 and the face is
    // culled.
    if (!(area > 0)) return;
    keys.push_back({depth, static_cast<uint32_t>(vertices.size()), false});
    vertices.insert(vertices.end(), {pa, pb, pc});
    textures.push_back(texture);
  }

  void AddMesh(const LitMesh& mesh) {
    const float near = lens.near, far = lens.far;
    const size_t n = mesh.positions.size();
    // Both buffers are reused from mesh to mesh to save allocations, so they can hold old values
    // until overwritten.
    view.resize(n);
    screen.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const Vector2 uv = (*mesh.uv)[i];
      // Mesh texture coordinates have v pointing up and the output has it pointing down, so 0.25
      // becomes 0.75.
      view[i] = {lens.View(mesh.positions[i]), {uv.x, 1 - uv.y}, mesh.colors[i]};
      // Vertices behind the near plane get no screen position, and their slot may be stale. It is
      // read only for triangles whose three vertices all pass this same test.
      if (view[i].view.z >= near) screen[i] = lens.Screen(view[i].view);
    }
    const std::vector<int>& tris = *mesh.triangles;
    // One or two leftover indices at the end are ignored: 7 indices make 2 triangles.
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
      const auto a = static_cast<size_t>(tris[t]), b = static_cast<size_t>(tris[t + 1]),
                 c = static_cast<size_t>(tris[t + 2]);
      const float za = view[a].view.z, zb = view[b].view.z, zc = view[c].view.z;
      // There is no clipping at the far plane: a triangle is dropped only when it lies wholly
      // beyond it, and one that straddles it is drawn whole.
      if (za > far && zb > far && zc > far) continue;
      if (za >= near && zb >= near && zc >= near) {
        AddTriangle({screen[a], view[a].uv, view[a].color}, {screen[b], view[b].uv, view[b].color},
                    {screen[c], view[c].uv, view[c].color}, (za + zb + zc) / 3, mesh.texture);
        continue;
      }
      const ViewVertex tri[3] = {view[a], view[b], view[c]};
      ViewVertex poly[4];
      const int m = ClipNear(tri, near, poly);
      // Splits the clipped polygon into a fan around its first vertex: 4 vertices give (0, 1, 2)
      // and (0, 2, 3), and 0 vertices give nothing. Each piece is sorted by its own mean depth.
      for (int i = 1; i + 1 < m; ++i)
        AddTriangle(Project(poly[0]), Project(poly[i]), Project(poly[i + 1]),
                    (poly[0].view.z + poly[i].view.z + poly[i + 1].view.z) / 3, mesh.texture);
    }
  }

  void AddText(const WorldText& t, uint32_t index) {
    const Vector3 eye = camera.WorldToView(t.position);
    if (eye.z < camera.nearClipPlane() || eye.z > camera.farClipPlane()) return;
    const float pixels = t.text->lineHeight() * t.scale * camera.PixelsPerUnit(eye.z, h);
    if (!(pixels >= 1) || pixels > WorldView::kMaxTextPixels) return;
    WorldDraw d;
    d.text = t.text;
    d.shown = t.text->shownText();
    const Vector3 s = *camera.ViewToScreen(eye, w, h);
    d.anchorPoint = {s.x, s.y};
    d.pixelSize = pixels;
    keys.push_back({eye.z, index, true});
    out.draws.push_back(std::move(d));  // texts wait here until the sort
  }

  void Finish() {
    std::vector<WorldDraw> texts = std::move(out.draws);
    out.draws.clear();
    // Farthest first. Equal depths keep the order of insertion, so a text level with a triangle is
    // drawn after it, on top.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.depth > b.depth; });
    out.vertices.reserve(vertices.size());
    for (const Key& k : keys) {
      if (k.text) {
        out.draws.push_back(std::move(texts[k.index]));
        continue;
      }
      const Texture2D* texture = textures[k.index / 3];
      // Neighbouring triangles with the same texture share one draw, and a text in between ends
      // the run. Textures A, A, B, A give three draws starting at vertices 0, 6 and 9; merging the
      // A runs would break the depth order.
      if (out.draws.empty() || out.draws.back().text || out.draws.back().texture != texture)
      {
        WorldDraw run;
        run.texture = texture;
        run.first = out.vertices.size();
        out.draws.push_back(std::move(run));
      }
      out.vertices.insert(out.vertices.end(), vertices.begin() + k.index, vertices.begin() + k.index + 3);
      out.draws.back().count += 3;
    }
  }
};

}  // namespace

std::vector<WorldPass> WorldView::Build(int w, int h) { return Build(Camera::allCameras(), w, h); }

std::vector<WorldPass> WorldView::Build(const std::vector<Camera*>& cameras, int w, int h) {
  std::vector<WorldPass> passes;
  if (cameras.empty() || w <= 0 || h <= 0) return passes;
  std::vector<Camera*> live;
  for (Camera* camera : cameras)
    if (IsLive(camera)) live.push_back(camera);
  if (live.size() > Camera::kMaxDrawn) live.erase(live.begin(), live.end() - Camera::kMaxDrawn);
  const World world = Gather();
  for (Camera* camera : live) {
    Pass pass{*camera, w, h, Lens(*camera, w, h), {camera, camera->clearFlags(), camera->backgroundColor(), {}, {}},
              {}, {}, {}, {}, {}};
    for (const LitMesh& mesh : world.meshes) pass.AddMesh(mesh);
    uint32_t index = 0;
    for (const WorldText& text : world.texts) {
      const size_t before = pass.out.draws.size();
      pass.AddText(text, index);
      if (pass.out.draws.size() > before) ++index;
    }
    pass.Finish();
    passes.push_back(std::move(pass.out));
  }
  return passes;
}

}  // namespace hotshell
