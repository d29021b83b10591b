// Costs that scripts can drive to any size, each at several sizes so that the time per element
// shows whether it stays flat (linear) or grows with the size:
//  - a SetParent chain: each new object put under the last one, its world position read;
//  - objects with one routine-running behaviour each (two objects per routine), created, then
//    destroyed, then the frame that frees them, then the engine's shutdown.
//  - script hooks: the Update of N script components a frame, per hook, with what the runtime
//    accounts for each entry (call and frame budgets, nesting); one read of the thread's CPU
//    clock (each entry's start, and the end of an entry of 1 ms or more; shorter ones read the
//    wall clock); and a text handed to native code (its cut check included) per call;
//  - the native memory accounting: one charge (and its release) where a native object is made,
//    and the budget check each native call from a script makes.
//   build/bench/bench_scale [scale]   (scale 1: chains up to 16,000 deep or the depth cap, 2M objects + 1M routines)
#include <time.h>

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
#include "engine/native_memory.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/transform.h"
#include "runtimes/hotload.h"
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

ByteView View(const std::string& text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

void ScriptHooks(int components) {
  hotload::Runtime& runtime = hotload::Runtime::Main();
  for (const std::string& module : hotload::NativeModules())
    runtime.LoadMetadata(View(hotload::MetadataImage(module)), hotload::Mode::Exact);
  runtime.LoadCodeImage(View(R"lua(
local module = ...
local Tick = module:Component("Bench.Tick", { n = "integer" })
function Tick:Update() self.n = self.n + 1 end
)lua"), "Bench.dll");
  const TypeInfo* tick = Registry::Main().Find("Bench.Tick");
  for (int i = 0; i < components; ++i) GameObject::Create("t")->AddComponent(*tick);
  Engine::Main().RunFrames(2);  // Start, then one plain frame
  const int frames = 10;
  const auto start = Clock::now();
  Engine::Main().RunFrames(frames);
  const double perHook = Seconds(start) * 1e9 / (static_cast<double>(frames) * components);

  const int reads = 1'000'000;
  timespec t{};
  long sink = 0;
  const auto clockStart = Clock::now();
  for (int i = 0; i < reads; ++i) {
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    sink += t.tv_nsec & 1;
  }
  const double perRead = Seconds(clockStart) * 1e9 / reads;

  const int texts = 100'000;
  runtime.Execute("T = Hotshell.Engine.GameObject.Create('label'):AddComponent('Hotshell.UI.Text') S = string.rep('x', 1000)");
  const auto textStart = Clock::now();
  runtime.Execute("for i = 1, " + std::to_string(texts) + " do T.text = S end");
  const double perText = Seconds(textStart) * 1e9 / texts;
  std::printf("%8d script components: %7.0f ns a hook (Update); a CPU-clock read %4.0f ns; "
              "a 1,000-byte text to a UI text %6.0f ns a call  [%ld]\n",
              components, perHook, perRead, perText, sink);
  Engine::Main().Shutdown();
  runtime.Reset();
}

void NativeAccounting() {
  const int calls = 10'000'000;
  const auto chargeStart = Clock::now();
  for (int i = 0; i < calls; ++i) {
    NativeMemory::Charge(NativeKind::Objects, 1024);
    NativeMemory::Charge(NativeKind::Objects, -1024);
  }
  const double perCharge = Seconds(chargeStart) * 1e9 / (2.0 * calls);
  long over = 0;
  const auto checkStart = Clock::now();
  for (int i = 0; i < calls; ++i) {
    NativeMemory::RefuseWhenOver();
    over += NativeMemory::Over() ? 1 : 0;
  }
  const double perCheck = Seconds(checkStart) * 1e9 / (2.0 * calls);
  std::printf("native memory accounting: a charge or release %5.1f ns; the budget check of a native call %5.1f ns  [%ld]\n",
              perCharge, perCheck, over);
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
  for (int components : {1000, 10000, 100000}) {
    StartEngine(data);
    ScriptHooks(std::max(1, static_cast<int>(components * scale)));
  }
  StartEngine(data);
  NativeAccounting();
  Engine::Main().Shutdown();
  return 0;
}
