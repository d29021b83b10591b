// The debugger's console through the Dear ImGui backend at 1080 x 1920:
//  - one GUI pass of the expanded console holding 1,000, 10,000 and 100,000 entries, headless
//    (layout and draw lists, no pixels); the goal is under 2 ms at 100,000;
//  - the same while one new entry arrives before every pass;
//  - a click on the Warning filter (press and release, two passes), which rebuilds the list of
//    listed rows;
//  - the same passes drawn offscreen by the software renderer.
// Entries cycle through info, warning, error and assertion lines; the Info filter is on, so every
// entry is listed.
//   build/bench/bench_debugger [passes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/time.h"
#include "features/debugger/debugger.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "services/math.h"
#include "gui_bench.h"

namespace {

using namespace hotshell;

void Log(int i) {
  const std::string text = "entry " + std::to_string(i) + ": connectSuccess http://127.0.0.1:8000/HotUpdate/dll_7.json";
  switch (i % 4) {
    case 0: Debug::Log(text); break;
    case 1: Debug::LogWarning(text); break;
    case 2: Debug::LogError(text); break;
    default: Debug::LogAssertion(text); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  bench::GuiBench bench("hotshell-bench-debugger");
  gui::ImGuiBackend& backend = bench.backend();
  Engine& engine = Engine::Main();
  Debugger::Launch({.expanded = true, .tab = DebugType::Console, .showInfoLog = true});

  std::printf("console pass, expanded window %dx%d, median of %d passes\n", Screen::width() - 60,
              Screen::height() / 2, passes);
  std::printf("%10s %14s %22s %22s %18s\n", "entries", "headless", "one new entry a pass", "filter click (2 passes)",
              "drawn offscreen");
  for (int entries : {1000, 10000, 100000}) {
    Debugger* debugger = Debugger::CreateInstance();  // replaces the one before: an empty log
    engine.RunFrames(1);                              // its start subscribes it to the log stream
    for (int i = 0; i < entries; ++i) Log(i);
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
    backend.AttachRenderer(target.renderer());
    const double drawn = bench::MedianMicros(std::max(10, passes / 10), [&] {
      bench.Pass([&] { debugger->OnGUI(); });
      backend.Present({0, 0, 0, 1});
    });
    backend.DetachRenderer();
    if (toggle.width <= 0) std::printf("(the Warning toggle was not found)\n");
    std::printf("%10d %11.1f us %19.1f us %19.1f us %15.1f us\n", entries, headless, growing, filter, drawn);
  }
  return 0;
}
