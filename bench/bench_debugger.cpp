// The debugger's console through the Dear ImGui backend at 1080 x 1920:
//  - one GUI pass of the expanded console after 1,000, 10,000, 100,000, 200,000 (the store's cap)
//    and 1,000,000 entries (of which the newest 200,000 are held), headless (layout and draw
//    lists, no pixels); the goal is under 2 ms at 100,000 and at the cap;
//  - the same while one new entry arrives before every pass;
//  - a click on the Warning filter (press and release, two passes), which rebuilds the list of
//    listed rows;
//  - the same passes drawn offscreen by the software renderer;
//  - the Scene tab over 1,000, 10,000 and 100,000 objects (chains of depth 10): what a rebuild of
//    the snapshot costs per object (a frame that rebuilds against one that does not), and one GUI
//    pass with the whole tree expanded, without and with a selected object in the middle; the goals
//    are a rebuild of at most 100 ns an object at every size and a pass under 2 ms at 100,000;
//  - the memory each held entry costs (the growth of the allocator's bytes in use over the entries
//    logged, divided by the entries held);
//  - then the log stream itself: the cost of one message with both sinks on (stderr sent to
//    /dev/null, the JSON-lines file in a temporary folder), flushed once every 1,000 messages as
//    frames flush it, next to the same lines written by plain buffered stdio in the same run.
// Entries cycle through info, warning, error and assertion lines; the Info filter is on, so every
// entry is listed.
//   build/bench/bench_debugger [passes] [console|scene|fields|log]   (one part; all by default)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "features/debugger/debugger.h"
#include "features/debugger/inspectors/debugger_script_fields.h"
#include "runtimes/hotload.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "services/clock.h"
#include "services/json.h"
#include "services/math.h"
#include "support/temp_dir.h"
#include "gui_bench.h"

namespace {

using namespace hotshell;

using bench::MedianMicros;
using Clock = std::chrono::steady_clock;

void Log(int i) {
  const std::string text = "entry " + std::to_string(i) + ": connectSuccess http://127.0.0.1:8000/HotUpdate/dll_7.json";
  switch (i % 4) {
    case 0: Debug::Log(text); break;
    case 1: Debug::LogWarning(text); break;
    case 2: Debug::LogError(text); break;
    default: Debug::LogAssertion(text); break;
  }
}

// Roots with chains of nine descendants below each: `objects` objects, ten deep.
std::vector<GameObject*> MakeChains(int objects) {
  std::vector<GameObject*> all;
  for (int root = 0; root < objects / 10; ++root) {
    GameObject* parent = GameObject::Create("Root " + std::to_string(root));
    all.push_back(parent);
    for (int depth = 1; depth < 10; ++depth) {
      GameObject* child = GameObject::Create("Node " + std::to_string(root) + "." + std::to_string(depth));
      child->transform()->SetParent(parent->transform());
      all.push_back(child);
      parent = child;
    }
  }
  return all;
}

// The floor of a rebuild: the same objects walked in the same order, reading what a node keeps of
// each (its name, layer and liveness, and its children), nothing made.
size_t WalkObjects(const GameObject& object) {
  size_t sum = object.name().size() + static_cast<size_t>(object.layer()) + (object.IsAlive() ? 1 : 0);
  for (const auto& child : object.children()) sum += WalkObjects(*child);
  return sum;
}

void SceneTab(bench::GuiBench& bench, int passes) {
  constexpr double kRebuildGoalNs = 100, kPassGoalUs = 2000;
  Engine& engine = Engine::Main();
  Debugger::Launch({.expanded = true, .tab = DebugType::Scene, .showInfoLog = false});
  std::printf("\nscene tab, median of %d passes (frames: of %d)\n", passes, std::max(10, passes / 10));
  std::printf("%10s %16s %16s %16s %14s %16s %16s\n", "objects", "rebuild frame", "plain frame", "rebuild/object",
              "walk/object", "pass, expanded", "pass, selected");
  bool rebuildsMet = true;
  double largestPass = 0;
  for (int objects : {1000, 10000, 100000}) {
    const std::vector<GameObject*> all = MakeChains(objects);
    Debugger* debugger = Debugger::CreateInstance();
    engine.RunFrames(2);  // started and rebuilt
    DebuggerScene& scene = *debugger->debuggerScene();
    const int frames = std::max(10, passes / 10);
    const double rebuild = MedianMicros(frames, [&] {
      scene.Refresh();
      engine.RunFrames(1);
    });
    const double plain = MedianMicros(frames, [&] { engine.RunFrames(1); });
    const double perObject = (rebuild - plain) * 1000 / objects;
    size_t walked = 0;
    std::vector<GameObject*> roots;
    Debugger::GetRootGameObjectsInAllScene(roots);
    const double walk = MedianMicros(frames, [&] {
      for (GameObject* root : roots) walked += WalkObjects(*root);
    }) * 1000 / objects;
    rebuildsMet = rebuildsMet && perObject <= kRebuildGoalNs;
    for (const DebuggerNode& node : scene.Nodes()) node->IsExpand = true;
    for (int i = 0; i < 10; ++i) bench.Pass([&] { debugger->OnGUI(); });
    const double expanded = MedianMicros(passes, [&] { bench.Pass([&] { debugger->OnGUI(); }); });
    scene.CurrentGameObject(scene.Nodes()[scene.Nodes().size() / 2]);
    for (int i = 0; i < 10; ++i) bench.Pass([&] { debugger->OnGUI(); });
    const double selected = MedianMicros(passes, [&] { bench.Pass([&] { debugger->OnGUI(); }); });
    if (objects == 100000) largestPass = std::max(expanded, selected);
    std::printf("%10d %13.1f us %13.1f us %13.1f ns %11.1f ns %13.1f us %13.1f us (%zu nodes%s)\n", objects, rebuild,
                plain, perObject, walk, expanded, selected, scene.Nodes().size(), walked ? "" : "; nothing walked");
    for (GameObject* root : all)
      if (!root->transform()->parent()) DestroyImmediate(root);
  }
  std::printf("  rebuild per object (goal <= %.0f ns at every size): %s\n", kRebuildGoalNs,
              rebuildsMet ? "met" : "MISSED");
  std::printf("  expanded pass at 100,000 objects: %.1f us (goal <= %.0f us): %s\n", largestPass, kPassGoalUs,
              largestPass <= kPassGoalUs ? "met" : "MISSED");
}

// A Lua component of 100 declared fields, 20 each of number, integer, text, boolean and Vector3.
std::string HundredFields() {
  const char* kinds[] = {"number", "integer", "string", "boolean", "Vector3"};
  std::string fields;
  for (int i = 0; i < 100; ++i) fields += "f" + std::to_string(100 + i) + " = \"" + kinds[i % 5] + "\", ";
  return "local module = ...\nmodule:Component(\"Bench.Fields\", { " + fields + "})\n";
}

// The generic inspector of a game's own component: one pass at 100 fields, inside a window as
// the Scene tab draws it; the floor is the same rows drawn straight (label and fields, no reads
// through the runtime).
void ScriptFields(bench::GuiBench& bench, int passes) {
  hotload::Runtime& runtime = hotload::Runtime::Main();
  for (const std::string& module : hotload::NativeModules()) {
    const std::string image = hotload::MetadataImage(module);
    runtime.LoadMetadata({reinterpret_cast<const uint8_t*>(image.data()), image.size()}, hotload::Mode::Exact);
  }
  const std::string source = HundredFields();
  runtime.LoadCodeImage({reinterpret_cast<const uint8_t*>(source.data()), source.size()}, "Bench.dll");
  const TypeInfo* type = Registry::Main().Find("Bench.Fields");
  if (!type) {
    std::printf("\n(the 100-field component did not load)\n");
    return;
  }
  GameObject* object = GameObject::Create("Fields");
  DebuggerScriptFields inspector;
  inspector.Target = Ref<Component>(object->AddComponent(*type));
  inspector.OnEnable();
  const auto inWindow = [&](const std::function<void()>& rows) {
    bench.Pass([&] {
      gui::Window(7, {30, 200, 1020, 960}, [&](int) {
        gui::BeginScrollView({});
        rows();
        gui::EndScrollView();
      }, "Inspector");
    });
  };
  const auto straight = [] {
    for (int i = 0; i < 100; ++i) {
      gui::BeginHorizontal();
      gui::Label("f" + std::to_string(100 + i) + ": ", {gui::MinWidth(60)});
      if (i % 5 == 4) {
        for (int c = 0; c < 3; ++c) gui::TextField("0");
      } else if (i % 5 == 3) {
        gui::Toggle(false, "f" + std::to_string(100 + i));
      } else {
        gui::TextField("0");
      }
      gui::EndHorizontal();
    }
  };
  for (int i = 0; i < 10; ++i) inWindow([&] { inspector.DrawGUI(); });
  const double ours = MedianMicros(passes, [&] { inWindow([&] { inspector.DrawGUI(); }); });
  for (int i = 0; i < 10; ++i) inWindow(straight);
  const double floor = MedianMicros(passes, [&] { inWindow(straight); });
  std::printf("\ngeneric inspector of a Lua component, 100 fields, median of %d passes:\n"
              "  %.1f us a pass; the same rows drawn straight: %.1f us (%.2f x)\n",
              passes, ours, floor, ours / floor);
  DestroyImmediate(object);
}

// Bytes the allocator has handed out and not taken back: the resident size would not grow while
// the entries reuse what an earlier debugger's log freed.
double HeapBytes() { return static_cast<double>(mallinfo2().uordblks); }

// Per message, microseconds: the log stream with both sinks, and the same lines by plain stdio.
void LogStreamCost() {
  constexpr int kMessages = 200000, kPerFrame = 1000;
  testing::TempDir dir("hotshell-bench-log");
  const int savedStderr = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  Debug::ResetSubscribers();
  Debug::EchoToStderr(true);
  Debug::OpenJsonl(dir / "log.jsonl");
  const std::string text = "connectSuccess http://127.0.0.1:8000/HotUpdate/1.0.1_MainCode.dll.bytes";
  auto start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    Debug::Log(text);
    if (i % kPerFrame == kPerFrame - 1) Debug::Flush();
  }
  Debug::Flush();
  const double ours = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kMessages;
  Debug::CloseJsonl();
  Debug::EchoToStderr(false);

  // The floor: the same two lines each message, buffered by stdio, nothing else.
  std::FILE* err = ::fdopen(::dup(null), "w");
  std::FILE* file = std::fopen((dir / "floor.jsonl").c_str(), "w");
  start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    std::fprintf(err, "%s\n", text.c_str());
    std::fprintf(file, "{\"t\":%s,\"level\":\"info\",\"message\":%s,\"stack\":\"\"}\n",
                 json::Seconds(clock::SecondsSinceStartup()).c_str(), json::Quote(text).c_str());
    if (i % kPerFrame == kPerFrame - 1) std::fflush(err), std::fflush(file);
  }
  std::fclose(err);
  std::fclose(file);
  const double floor = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kMessages;
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  ::close(null);
  std::printf("\nlog stream, one info message with stderr and the JSON-lines file on, %d messages:\n"
              "  %.3f us per message (goal <= 0.5: %s); plain buffered stdio of the same lines: %.3f us\n",
              kMessages, ours, ours <= 0.5 ? "met" : "MISSED", floor);
}

void Console(bench::GuiBench& bench, int passes) {
  gui::ImGuiBackend& backend = bench.backend();
  Engine& engine = Engine::Main();
  Debugger::Launch({.expanded = true, .tab = DebugType::Console, .showInfoLog = true});

  std::printf("console pass, expanded window %dx%d, median of %d passes\n", Screen::width() - 60,
              Screen::height() / 2, passes);
  std::printf("%10s %8s %14s %22s %22s %18s %16s\n", "entries", "held", "headless", "one new entry a pass",
              "filter click (2 passes)", "drawn offscreen", "bytes per entry");
  for (int entries : {1000, 10000, 100000, 200000, 1000000}) {
    Debugger* debugger = Debugger::CreateInstance();  // replaces the one before: an empty log
    engine.RunFrames(1);                              // its start subscribes it to the log stream
    const double before = HeapBytes();
    for (int i = 0; i < entries; ++i) Log(i);
    const int64_t held = debugger->logEntries();
    const double perEntry = (HeapBytes() - before) / static_cast<double>(held);
    for (int i = 0; i < 10; ++i) bench.Pass([&] { debugger->OnGUI(); });  // row height, fonts and layout settle

    const double headless = bench::MedianMicros(passes, [&] { bench.Pass([&] { debugger->OnGUI(); }); });
    int next = entries;
    const double growing = bench::MedianMicros(passes, [&] {
      Log(next++);
      bench.Pass([&] { debugger->OnGUI(); });
    });
    const std::string warnings = "Warning [" + std::to_string((next + 2) / 4) + "]";
    const Rect toggle = backend.ItemRect(warnings);
    backend.MouseMove({toggle.x + toggle.width / 2, toggle.y + toggle.height / 2});
    bench.Pass([&] { debugger->OnGUI(); });
    const double filter = bench::MedianMicros(std::max(10, passes / 10), [&] {
      backend.MouseButton(0, true);
      bench.Pass([&] { debugger->OnGUI(); });
      backend.MouseButton(0, false);
      bench.Pass([&] { debugger->OnGUI(); });
    });
    app::OffscreenTarget target(1080, 1920);
    backend.AttachRenderer(target.renderer(), target.surface());
    const double drawn = bench::MedianMicros(std::max(10, passes / 10), [&] {
      bench.Pass([&] { debugger->OnGUI(); });
      backend.Present({0, 0, 0, 1});
    });
    backend.DetachRenderer();
    if (toggle.width <= 0) std::printf("(the Warning toggle was not found)\n");
    std::printf("%10d %8lld %11.1f us %19.1f us %19.1f us %15.1f us %16.0f\n", entries, static_cast<long long>(held),
                headless, growing, filter, drawn, perEntry);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty() && only != "console" && only != "scene" && only != "fields" && only != "log") {
    std::fprintf(stderr, "usage: bench_debugger [passes] [console|scene|fields|log]\n");
    return 2;
  }
  bench::GuiBench bench("hotshell-bench-debugger");
  if (only.empty() || only == "console") Console(bench, passes);
  if (only.empty() || only == "scene") SceneTab(bench, passes);
  if (only.empty() || only == "fields") ScriptFields(bench, passes);
  if (only.empty() || only == "log") LogStreamCost();
  return 0;
}
