// World costs: 100 skinned meshes of 500 vertices, each bent by a chain of four bones, lit by a
// point and a directional light, seen by one perspective camera:
//  - skinning all of them once (one frame's deformation, one core), against a plain loop doing the
//    same arithmetic over flat arrays (the goal: at most 1.5 times the plain loop);
//  - the world through the camera: lighting, projection, clipping and the painter's sort;
//  - the whole frame drawn by the software renderer offscreen at 1080 x 1920.
//   build/bench/bench_world [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/offscreen.h"
#include "app/scene_renderer.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "engine/world/world_view.h"
#include "gui_bench.h"

namespace {

using namespace hotshell;
using Clock = std::chrono::steady_clock;

constexpr int kMeshes = 100, kRings = 20, kSegments = 25, kBones = 4;  // 500 vertices a mesh

double MedianUs(int runs, const std::function<void()>& work) {
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

// A tube 2 units high, its rings weighted between the two nearest of four bones 0.6 apart.
std::shared_ptr<Mesh> Tube() {
  auto mesh = Mesh::Create("Tube");
  for (int r = 0; r < kRings; ++r) {
    const float y = 2.0f * static_cast<float>(r) / (kRings - 1);
    for (int s = 0; s < kSegments; ++s) {
      const float a = static_cast<float>(s) / kSegments * 6.2831853f;
      const int i = mesh->AddVertex({0.4f * std::cos(a), y, 0.4f * std::sin(a)}, {1, 0.8f, 0.5f, 1},
                                    {static_cast<float>(s) / kSegments, y / 2});
      const float t = std::min(y / 0.6f, kBones - 1.001f);
      const int b = static_cast<int>(t);
      mesh->SetBoneWeights(i, {{b, 1 - (t - static_cast<float>(b))}, {b + 1, t - static_cast<float>(b)}});
    }
  }
  for (int r = 0; r + 1 < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      const int a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
      mesh->AddTriangle(a, a + kSegments, b);
      mesh->AddTriangle(b, a + kSegments, b + kSegments);
    }
  return mesh;
}

// The plain loop: the same blend of four weighted 3 × 4 matrices per vertex, position and
// normal, over flat arrays with the bone matrices given, written the shortest way we know (no
// dependency from one vertex to the next, one reciprocal per normal).
struct Flat {
  std::vector<float> positions, normals, weights, skin, outP, outN;  // 3, 3, 4, 12 per bone, 3, 3
  std::vector<int> bones;                                            // 4 per vertex
  float sink = 0;

  void Run() {
    const size_t n = positions.size() / 3;
    for (int mesh = 0; mesh < kMeshes; ++mesh)
      for (size_t v = 0; v < n; ++v) {
        float m[12] = {};
        float total = 0;
        for (int k = 0; k < 4; ++k) {
          const float w = weights[v * 4 + static_cast<size_t>(k)];
          if (w <= 0) continue;
          const float* s = &skin[static_cast<size_t>(bones[v * 4 + static_cast<size_t>(k)]) * 12];
          for (int j = 0; j < 12; ++j) m[j] += w * s[j];
          total += w;
        }
        if (total <= 0) continue;
        const float* p = &positions[v * 3];
        const float* q = &normals[v * 3];
        float* o = &outP[v * 3];
        float* on = &outN[v * 3];
        float nn[3];
        for (int r = 0; r < 3; ++r) {
          o[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
          nn[r] = m[r * 4] * q[0] + m[r * 4 + 1] * q[1] + m[r * 4 + 2] * q[2];
        }
        // One reciprocal for the three components, kept in registers until stored.
        const float len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        const float inverse = len > 0 ? 1 / len : 0;
        for (int r = 0; r < 3; ++r) on[r] = len > 0 ? nn[r] * inverse : q[r];
      }
    sink += outP[0] + outN[0];  // read once, so the work is not optimised away
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  bench::GuiBench bench("hotshell-bench-world");

  GameObject* eye = GameObject::Create("Camera");
  eye->transform()->position({0, 1, -26});
  eye->AddComponent<Camera>()->clearFlags(CameraClearFlags::SolidColor);
  GameObject* lamp = GameObject::Create("Lamp");
  lamp->transform()->position({-5, 6, -8});
  lamp->AddComponent<Light>()->range(40);
  GameObject* sun = GameObject::Create("Sun");
  sun->transform()->rotation(Quaternion::Euler(40, -30, 0));
  sun->AddComponent<Light>()->type(LightType::Directional);

  const std::shared_ptr<Mesh> tube = Tube();
  std::vector<SkinnedMeshRenderer*> renderers;
  std::vector<std::vector<Transform*>> chains;
  for (int i = 0; i < kMeshes; ++i) {
    GameObject* body = GameObject::Create("Body");
    body->transform()->position({static_cast<float>(i % 10) * 2.2f - 10, static_cast<float>(i / 10) * 2.2f - 10, 0});
    auto* r = body->AddComponent<SkinnedMeshRenderer>();
    r->sharedMesh(tube);
    std::vector<Transform*> chain;
    Transform* parent = body->transform();
    for (int b = 0; b < kBones; ++b) {
      Transform* bone = GameObject::Create("Bone")->transform();
      bone->SetParent(parent, false);
      bone->localPosition({0, b == 0 ? 0.0f : 0.6f, 0});
      if (b == 0) r->rootBone(bone);
      chain.push_back(bone);
      parent = bone;
    }
    r->Skin();  // binds at rest
    renderers.push_back(r);
    chains.push_back(chain);
  }
  int frame = 0;
  auto bend = [&] {
    ++frame;
    for (auto& chain : chains)
      for (size_t b = 1; b < chain.size(); ++b)
        chain[b]->localEulerAngles({0, 0, 12 * std::sin(0.05f * static_cast<float>(frame) + static_cast<float>(b))});
  };

  // [Skinning against the plain loop]
  const double skin = MedianUs(frames, [&] {
    bend();
    for (SkinnedMeshRenderer* r : renderers) r->Skin();
  });
  const double bendOnly = MedianUs(frames, bend);
  Flat flat;
  const size_t n = static_cast<size_t>(tube->vertexCount());
  for (size_t v = 0; v < n; ++v) {
    const Vector3 p = tube->vertices()[v], q = tube->normals()[v];
    flat.positions.insert(flat.positions.end(), {p.x, p.y, p.z});
    flat.normals.insert(flat.normals.end(), {q.x, q.y, q.z});
    const BoneWeight& w = tube->boneWeights()[v];
    flat.weights.insert(flat.weights.end(), w.weight.begin(), w.weight.end());
    flat.bones.insert(flat.bones.end(), w.bone.begin(), w.bone.end());
  }
  for (int b = 0; b < kBones; ++b)
    for (int j = 0; j < 12; ++j) flat.skin.push_back(j % 5 == 0 ? 1.0f : 0.01f * static_cast<float>(b));
  flat.outP.resize(n * 3);
  flat.outN.resize(n * 3);
  const double plain = MedianUs(frames, [&] { flat.Run(); });
  const double skinOnly = skin - bendOnly;
  std::printf("skinning %d meshes of %zu vertices: %.0f us a frame (%.0f us of it moving the bones); "
              "plain loop over flat arrays %.0f us; ratio %.2f (goal <= 1.5)\n",
              kMeshes, n, skin, bendOnly, plain, skinOnly / plain);

  // [The world through the camera]
  const double view = MedianUs(frames, [&] {
    bend();
    const std::vector<WorldPass> passes = WorldView::Build(1080, 1920);
    flat.sink += static_cast<float>(passes.at(0).vertices.size());
  });
  const size_t triangles = WorldView::Build(1080, 1920).at(0).vertices.size() / 3;
  std::printf("world view (skinning, lighting, projection, sort): %.0f us a frame, %zu triangles facing the camera\n",
              view, triangles);

  // [The frame drawn by the software renderer]
  {
    app::OffscreenTarget target(1080, 1920);
    gui::ImGuiBackend& backend = bench.backend();
    backend.AttachRenderer(target.renderer(), target.surface());
    app::SceneRenderer scene;
    const double drawn = MedianUs(std::max(5, frames / 10), [&] {
      bend();
      bench.Pass([&] { scene.Draw(backend.canvas(), 1080, 1920); });
      backend.Present({0, 0, 0, 1});
    });
    if (const char* shot = std::getenv("HOTSHELL_BENCH_SHOT")) target.SavePng(shot);  // to look at
    backend.DetachRenderer();
    std::printf("frame drawn offscreen at 1080 x 1920: %.0f us (median)\n", drawn);
  }
  return flat.sink == 12345 ? 1 : 0;
}
