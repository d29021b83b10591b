// Costs that scripts can drive to any size, each at several sizes so that the time per element
// shows whether it stays flat (linear) or grows with the size:
//  - a SetParent chain: each new object put under the last one, its world position read;
//  - objects with one routine-running behaviour each (two objects per routine), created, then
//    destroyed, then the frame that frees them, then the engine's shutdown.
//   build/bench/bench_scale [scale]   (scale 1: chains up to 16,000 deep or the depth cap, 2M objects + 1M routines)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/transform.h"
#include "support/temp_dir.h"

namespace {

using namespace hotshell;
using Clock = std::chrono::steady_clock;

class Waiter : public Behaviour {};

Routine Forever() {
  for (;;) co_await NextFrame{};
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void StartEngine(const testing::TempDir& data) {
  EngineConfig config;
  config.resources = HOTSHELL_SOURCE_RESOURCES;
  config.writableData = data.path();
  config.virtualClock = true;
  config.echoLog = false;
  Engine::Main().Start(config);
}

void Chain(int depth) {
  const auto start = Clock::now();
  Transform* last = GameObject::Create("link")->transform();
  float sum = 0;
  for (int i = 1; i < depth; ++i) {
    Transform* next = GameObject::Create("link")->transform();
    next->SetParent(last);
    next->localPosition({1, 0, 0});
    sum += next->position().x;
    last = next;
  }
  const double build = Seconds(start);
  const auto stop = Clock::now();
  Engine::Main().Shutdown();
  const double shutdown = Seconds(stop);
  std::printf("chain %7d deep: build %8.3f s (%7.3f us/link), shutdown %7.3f s (%7.3f us/link)  [%g]\n", depth,
              build, build * 1e6 / depth, shutdown, shutdown * 1e6 / depth, static_cast<double>(sum));
}

void ObjectsAndRoutines(int objects) {
  const int routines = objects / 2;
  const auto start = Clock::now();
  std::vector<GameObject*> all;
  all.reserve(static_cast<size_t>(objects));
  for (int i = 0; i < objects; ++i) {
    GameObject* go = GameObject::Create("o");
    if (i % 2 == 0) go->AddComponent<Waiter>()->StartCoroutine(Forever());
    all.push_back(go);
  }
  Engine::Main().RunFrames(1);
  const double create = Seconds(start);
  const auto destroy = Clock::now();
  for (size_t i = 0; i < all.size() / 2; ++i) Destroy(all[i]);  // half by Destroy ...
  Engine::Main().RunFrames(1);
  const double destroyed = Seconds(destroy);
  const auto stop = Clock::now();
  Engine::Main().Shutdown();  // ... the rest with the engine
  const double shutdown = Seconds(stop);
  const double total = create + destroyed + shutdown;
  std::printf("%8d objects + %7d routines: create %7.3f s, destroy half %7.3f s, shutdown %7.3f s; %7.3f us/object\n",
              objects, routines, create, destroyed, shutdown, total * 1e6 / objects);
}

}  // namespace

HOTSHELL_REGISTER_TYPES(BenchScaleTypes) { registry.Component<Waiter, Behaviour>("Bench.Waiter", "Bench.dll"); }

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  testing::TempDir data{"hotshell-bench-scale"};
  for (int depth : {1000, 4000, 16000}) {
    StartEngine(data);
    // SetParent refuses a chain deeper than limits.hierarchyDepth: the deepest one stops there.
    Chain(static_cast<int>(std::min<double>(depth * scale, static_cast<double>(Application::limits().hierarchyDepth))));
  }
  for (int objects : {20000, 200000, 2000000}) {
    StartEngine(data);
    ObjectsAndRoutines(static_cast<int>(objects * scale));
  }
  return 0;
}
