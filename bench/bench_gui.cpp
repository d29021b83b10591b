// GUI costs through the Dear ImGui backend, headless (layout and draw lists, no pixels), plus the
// same passes drawn offscreen by the software renderer:
//  - one GUI pass of ConsoleToScreen holding 50 lines of 120 characters;
//  - one GUI pass of a window with 1,000 labels;
//  - ConsoleToScreen::Log per message of long lines, after few and after many earlier messages
//    (the goal: the cost does not grow with the number of earlier messages);
//  - building the font atlas with the glyph list at the sizes in use;
//  - a loading-screen frame (a full-screen opaque background, a translucent logo, the progress
//    bar, the status text) drawn at 1080 x 1920 by the software renderer offscreen and, when a
//    display is there (DISPLAY, e.g. under Xvfb), in a window with SDL's software renderer and
//    with its OpenGL renderer, each beside a plain SDL program filling and copying the same
//    rectangles on the same renderer.
//   build/bench/bench_gui [passes]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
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

// [A loading-screen frame]

struct LoadingScreen {
  std::vector<uint8_t> background = Pixels(1080, 1920, 255);
  std::vector<uint8_t> logo = Pixels(512, 256, 160);
  gui::ImageSource backgroundSource{9001, 1080, 1920, background.data()};
  gui::ImageSource logoSource{9002, 512, 256, logo.data()};

  static std::vector<uint8_t> Pixels(int w, int h, uint8_t alpha) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = static_cast<uint8_t>(i / 4 % 251), p[i + 1] = static_cast<uint8_t>(i / 4 / 1080 % 253);
      p[i + 2] = 90, p[i + 3] = alpha;
    }
    return p;
  }

  static std::array<Vector2, 4> Corners(Rect r) {
    return {Vector2{r.x, r.y}, Vector2{r.xMax(), r.y}, Vector2{r.xMax(), r.yMax()}, Vector2{r.x, r.yMax()}};
  }

  void Draw(gui::Canvas& c, float progress) const {
    const std::array<Vector2, 4> uv = {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}};
    c.Image(backgroundSource, Corners({0, 0, 1080, 1920}), uv, Color::White());
    c.Image(logoSource, Corners({284, 400, 512, 256}), uv, Color::White());
    c.FillRect({90, 1700, 900, 24}, {0.1f, 0.1f, 0.1f, 1});
    c.FillRect({90, 1700, 900 * progress, 24}, {0.2f, 0.8f, 0.3f, 1});
    gui::TextLayout layout;
    layout.pixelSize = 32;
    layout.alignment = gui::TextAnchor::MiddleCenter;
    c.Text({90, 1740, 900, 60}, "Loading 42%", layout, Color::White());
  }

  // The floor: the same rectangles straight through SDL, without the GUI's draw lists.
  void DrawPlain(SDL_Renderer* r, SDL_Texture* bg, SDL_Texture* lg, float progress) const {
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, bg, nullptr, nullptr);
    const SDL_Rect logoRect{284, 400, 512, 256};
    SDL_RenderCopy(r, lg, nullptr, &logoRect);
    const SDL_Rect track{90, 1700, 900, 24}, bar{90, 1700, static_cast<int>(900 * progress), 24};
    SDL_SetRenderDrawColor(r, 26, 26, 26, 255);
    SDL_RenderFillRect(r, &track);
    SDL_SetRenderDrawColor(r, 51, 204, 77, 255);
    SDL_RenderFillRect(r, &bar);
  }
};

// The floor's textures are ARGB8888, which the software blitter is fastest at.
SDL_Texture* PlainTexture(SDL_Renderer* r, const gui::ImageSource& image, bool opaque) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
  std::vector<uint8_t> argb(static_cast<size_t>(image.width) * image.height * 4);
  SDL_ConvertPixels(image.width, image.height, SDL_PIXELFORMAT_RGBA32, image.rgba, image.width * 4,
                    SDL_PIXELFORMAT_ARGB8888, argb.data(), image.width * 4);
  SDL_UpdateTexture(t, nullptr, argb.data(), image.width * 4);
  SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  return t;
}

// The loading screen through the backend and the plain floor on one renderer, in microseconds.
std::pair<double, double> LoadingFrames(bench::GuiBench& bench, SDL_Renderer* renderer, int frames,
                                        const std::function<void()>& present) {
  gui::ImGuiBackend& backend = bench.backend();
  const LoadingScreen screen;
  backend.AttachRenderer(renderer);
  int n = 0;
  const double drawn = bench::MedianMicros(frames, [&] {
    const float progress = static_cast<float>(n++ % 100) / 100;
    bench.Pass([] {}, [&](gui::Canvas& canvas) { screen.Draw(canvas, progress); });
    backend.Present({0, 0, 0, 1});
    present();
  });
  backend.DetachRenderer();
  SDL_Texture* bg = PlainTexture(renderer, screen.backgroundSource, true);
  SDL_Texture* lg = PlainTexture(renderer, screen.logoSource, false);
  const double plain = bench::MedianMicros(frames, [&] {
    screen.DrawPlain(renderer, bg, lg, static_cast<float>(n++ % 100) / 100);
    present();
  });
  SDL_DestroyTexture(bg);
  SDL_DestroyTexture(lg);
  return {drawn, plain};
}

// The same in a 1080 x 1920 window with the named SDL render driver, when it can be opened.
void LoadingInWindow(bench::GuiBench& bench, const char* driver, int frames) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1080, 1920, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_RendererInfo info{};
  if (renderer) SDL_GetRendererInfo(renderer, &info);
  if (!renderer || std::string(info.name) != driver) {
    std::printf("loading screen, window, %s: not measured (%s)\n", driver, renderer ? info.name : SDL_GetError());
  } else {
    const auto [drawn, plain] = LoadingFrames(bench, renderer, frames, [&] { SDL_RenderPresent(renderer); });
    std::printf("loading screen, window, %s renderer: %.2f ms a frame, plain SDL %.2f ms (median)\n", info.name,
                drawn / 1000, plain / 1000);
  }
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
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

  // [The loading screen]
  {
    const int frames = std::max(10, passes / 20);
    app::OffscreenTarget target(1080, 1920);
    const auto [drawn, plain] = LoadingFrames(bench, target.renderer(), frames, [] {});
    std::printf("loading screen, offscreen software: %.2f ms a frame, plain SDL %.2f ms (median)\n", drawn / 1000,
                plain / 1000);
    const char* display = std::getenv("DISPLAY");
    if (display && *display && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      LoadingInWindow(bench, "software", frames);
      LoadingInWindow(bench, "opengl", frames);
      LoadingInWindow(bench, "opengles2", frames);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } else {
      std::printf("loading screen in a window: not measured (no display)\n");
    }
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
