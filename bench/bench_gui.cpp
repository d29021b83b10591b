// GUI costs through the Dear ImGui backend, headless (layout and draw lists, no pixels), plus the
// same passes drawn offscreen by the software renderer:
//  - one GUI pass of ConsoleToScreen holding 50 lines of 120 characters;
//  - one GUI pass of a window with 1,000 labels;
//  - ConsoleToScreen::Log per message of long lines, after few and after many earlier messages
//    (the goal: the cost does not grow with the number of earlier messages);
//  - building the font atlas with the glyph list at the sizes in use.
//   build/bench/bench_gui [passes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "features/overlays/console_to_screen.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "gui_bench.h"

namespace {

using namespace hotshell;
using Clock = std::chrono::steady_clock;

struct Figures {
  double median = 0, mean = 0;  // microseconds
};

Figures Measure(int runs, const std::function<void()>& work) {
  std::vector<double> us;
  us.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : us) sum += v;
  return {sorted[sorted.size() / 2], sum / static_cast<double>(us.size())};
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  bench::GuiBench bench("hotshell-bench-gui");
  gui::ImGuiBackend& backend = bench.backend();

  // [The atlas]
  std::printf("font atlas: %zu glyphs at %zu sizes, first build %.2f ms\n", backend.fonts().glyphCount(),
              backend.fonts().sizeCount(), backend.fontBuildMs());
  const Figures atlas = Measure(9, [&] { backend.fonts().Build(*ImGui::GetIO().Fonts, 0); });
  std::printf("font atlas rebuild: %.2f ms (median of 9)\n", atlas.median / 1000);

  // [ConsoleToScreen with 50 lines]
  auto* console = GameObject::Create("Console")->AddComponent<ConsoleToScreen>();
  console->enabled(false);  // only the drawing is timed here
  for (int i = 0; i < 60; ++i) console->Log(std::string(120, static_cast<char>('a' + i % 26)), "", LogType::Log);
  const auto drawConsole = [&] { console->OnGUI(); };
  for (int i = 0; i < 10; ++i) bench.Pass(drawConsole);  // sizes and glyphs settle
  const Figures consolePass = Measure(passes, [&] { bench.Pass(drawConsole); });
  std::printf("ConsoleToScreen pass, 50 lines: %.1f us median, %.1f us mean\n", consolePass.median, consolePass.mean);

  // [A window with 1,000 labels]
  std::vector<std::string> labels;
  for (int i = 0; i < 1000; ++i) labels.push_back("Label " + std::to_string(i));
  const auto drawWindow = [&] {
    gui::Window(0, {0, 0, 1080, 1920}, [&](int) {
      for (const std::string& l : labels) gui::Label(l);
    }, "Labels");
  };
  for (int i = 0; i < 10; ++i) bench.Pass(drawWindow);
  const Figures windowPass = Measure(passes, [&] { bench.Pass(drawWindow); });
  std::printf("window pass, 1000 labels: %.1f us median, %.1f us mean\n", windowPass.median, windowPass.mean);

  // [The same, drawn offscreen by the software renderer at 1080 x 1920]
  {
    app::OffscreenTarget target(1080, 1920);
    backend.AttachRenderer(target.renderer());
    const int drawn = std::max(10, passes / 20);
    const Figures consoleDrawn = Measure(drawn, [&] {
      bench.Pass(drawConsole);
      backend.Present({0, 0, 0, 1});
    });
    const Figures windowDrawn = Measure(drawn, [&] {
      bench.Pass(drawWindow);
      backend.Present({0, 0, 0, 1});
    });
    backend.DetachRenderer();
    std::printf("drawn offscreen: ConsoleToScreen %.0f us, window of 1000 labels %.0f us (median)\n",
                consoleDrawn.median, windowDrawn.median);
  }

  // [Log per message with long lines]
  std::string longMessage;
  for (int i = 0; i < 17; ++i) longMessage += std::string(150, static_cast<char>('A' + i)) + "\n";
  auto* fresh = GameObject::Create("Fresh")->AddComponent<ConsoleToScreen>();
  fresh->enabled(false);
  const int messages = 20000;
  const Figures early = Measure(1, [&] {
    for (int i = 0; i < messages; ++i) fresh->Log(longMessage, "", LogType::Log);
  });
  for (int i = 0; i < 200000; ++i) fresh->Log("earlier message " + std::to_string(i), "", LogType::Log);
  const Figures late = Measure(1, [&] {
    for (int i = 0; i < messages; ++i) fresh->Log(longMessage, "", LogType::Log);
  });
  auto* probe = GameObject::Create("Probe")->AddComponent<ConsoleToScreen>();
  probe->enabled(false);
  probe->Log(longMessage, "", LogType::Log);
  std::printf("Log, %zu characters giving %zu lines: %.2f us per message after 0 earlier, %.2f us after %d earlier\n",
              longMessage.size(), probe->lines().size(), early.median / messages, late.median / messages,
              messages + 200000);

  return 0;
}
