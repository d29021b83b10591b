// Particle costs:
//  - one frame's simulation of 10,000 live particles on one core, next to a plain loop doing the
//    same arithmetic over flat arrays (the goal: at most 1.5 times the plain loop);
//  - one frame drawn offscreen by the software renderer at 1080 x 1920 with those particles as
//    quads, next to the same frame without them.
//   build/bench/bench_particles [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/offscreen.h"
#include "app/scene_renderer.h"
#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "gui_bench.h"

namespace {

using namespace hotshell;

// The floor: what any simulation of these particles must do each frame.
struct Flat {
  std::vector<float> px, py, pz, vx, vy, vz, age, lifetime;
  void Step(float dt, float gx, float gy, float gz) {
    const size_t n = px.size();
    for (size_t i = 0; i < n; ++i) {
      vx[i] += gx * dt;
      vy[i] += gy * dt;
      vz[i] += gz * dt;
      px[i] += vx[i] * dt;
      py[i] += vy[i] * dt;
      pz[i] += vz[i] * dt;
      age[i] += dt;
    }
    size_t dead = 0;
    for (size_t i = 0; i < n; ++i) dead += age[i] >= lifetime[i];
    if (dead) std::abort();  // never here: the lives are long
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  constexpr int kParticles = 10000;
  constexpr float kStep = 1.0f / 60;
  bench::GuiBench bench("hotshell-bench-particles");

  GameObject* object = GameObject::Create("Fx", true);
  auto* ps = object->AddComponent<ParticleSystem>();
  ps->maxParticles(kParticles);
  ps->startLifetime(3000);
  ps->emissionRate(kParticles * 60.0f);
  ps->startSpeed(20);
  ps->startSize(4);
  ps->gravity = {0, -9.8f, 0};
  ps->shapeType = ParticleSystemShapeType::Circle;
  ps->shapeRadius(400);
  ps->Play();
  ps->Simulate(kStep);  // fills the system
  if (ps->particleCount() != kParticles) return std::fprintf(stderr, "filled %d\n", ps->particleCount()), 1;

  const ParticleBuffer& p = ps->particles();
  Flat flat{p.px, p.py, p.pz, p.vx, p.vy, p.vz, p.age, p.lifetime};
  const double plain = bench::MedianMicros(frames, [&] { flat.Step(kStep, 0, -9.8f, 0); });
  const double simulated = bench::MedianMicros(frames, [&] { ps->Simulate(kStep); });
  std::printf("simulation of %d particles, one frame: %.1f us median; plain loop %.1f us; ratio %.2f (goal <= 1.5)\n",
              ps->particleCount(), simulated, plain, simulated / plain);

  app::OffscreenTarget target(1080, 1920);
  gui::ImGuiBackend& backend = bench.backend();
  backend.AttachRenderer(target.renderer(), target.surface());
  app::SceneRenderer renderer;
  const int drawn = std::max(10, frames / 20);
  auto frame = [&] {
    bench.Pass([&] { renderer.Draw(backend.canvas(), 1080, 1920); });
    backend.Present({0, 0, 0, 1});
  };
  const double withParticles = bench::MedianMicros(drawn, frame);
  object->SetActive(false);
  const double without = bench::MedianMicros(drawn, frame);
  backend.DetachRenderer();
  std::printf("frame drawn offscreen at 1080 x 1920: %.0f us with %d particles, %.0f us without (median)\n",
              withParticles, kParticles, without);
  return 0;
}
