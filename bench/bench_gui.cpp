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
//    with its OpenGL renderer, each beside a plain SDL program drawing the same items of the same
//    frames on the same renderer (plain_frames.h); in the software window whole frames and
//    changes only (the plain program then draws and sends only the rectangles each frame changed);
//  - with a display, the sample game booted from the loopback CDN in a 1080 x 1920 window, its
//    own frames after it is ready (whole, and changes only on the software renderer), then with
//    the debugger expanded on its console, each beside a plain SDL program drawing the same items
//    of the same frames in the same window (plain_frames.h), with the goal of a changed frame
//    <= 2 x the plain program's. Measure with xvfb-run -s "-screen 0 1080x1920x24".
//   build/bench/bench_gui [passes]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include "app/display.h"
#include "app/offscreen.h"
#include "app/publisher.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/scene.h"
#include "features/debugger/debugger.h"
#include "features/overlays/console_to_screen.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "runtimes/hotload.h"
#include "support/temp_dir.h"
#include "support/test_cdn.h"
#include "gui_bench.h"
#include "plain_frames.h"
#include "publish_bench.h"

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
};

// Where a frame goes: drawn whole and sent whole, or (a software window) only its changes.
enum class Send { Whole, Changes, None };

// Shows what was drawn: the whole window, or the changed rectangles of a software one.
void Show(SDL_Window* window, SDL_Renderer* renderer, Send send, const std::vector<gui::PixelRect>& changed) {
  if (send == Send::Whole) return SDL_RenderPresent(renderer);
  if (send == Send::None || changed.empty()) return;
  SDL_RenderFlush(renderer);
  SDL_UpdateWindowSurfaceRects(window, reinterpret_cast<const SDL_Rect*>(changed.data()), static_cast<int>(changed.size()));
}

struct LoadingFigures {
  double us = 0, plainUs = 0;  // median frame, the backend's and the plain program's
};

// The loading screen through the backend, beside the plain SDL program drawing the same items
// of the same frames on the same renderer (plain_frames.h), in microseconds.
LoadingFigures LoadingFrames(bench::GuiBench& bench, SDL_Window* window, SDL_Renderer* renderer, int frames, Send send) {
  gui::ImGuiBackend& backend = bench.backend();
  const LoadingScreen screen;
  backend.AttachRenderer(renderer);
  int n = 0;
  const auto frame = [&] {
    const float progress = static_cast<float>(n++ % 100) / 100;
    bench.Pass([] {}, [&](gui::Canvas& canvas) { screen.Draw(canvas, progress); });
    if (send == Send::Changes) {
      Show(window, renderer, send, backend.PresentChanges({0, 0, 0, 1}));
    } else {
      backend.Present({0, 0, 0, 1});
      Show(window, renderer, send, {});
    }
  };
  frame();  // the first frame draws everything
  LoadingFigures f;
  f.us = bench::MedianMicros(frames, frame);
  SDL_RendererInfo info{};
  const bool software = window && SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  bench::PlainFrames plain(renderer, software ? SDL_GetWindowSurface(window) : nullptr);
  const std::vector<gui::PixelRect> whole{{0, 0, 1080, 1920}};
  for (int i = 0; i < frames; ++i) {
    frame();
    plain.Record(backend, send == Send::Changes ? backend.lastChanges() : whole, 0x000000ff);
  }
  size_t drawn = 0;
  f.plainUs = bench::MedianMicros(frames, [&] { plain.Draw(drawn++, send == Send::None ? nullptr : window, send != Send::Changes); });
  backend.DetachRenderer();
  return f;
}

struct PlainWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::string name;
  PlainWindow(const char* driver) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the surface as the game's window shows it
    window = SDL_CreateWindow("bench", 0, 0, 1080, 1920, 0);
    renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_RendererInfo info{};
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0) name = info.name;
  }
  ~PlainWindow() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
  bool open(const char* driver) const { return renderer && name == driver; }
};

void Ratio(const char* what, double us, double floorUs) {
  std::printf("  %-44s %7.2f ms, plain SDL %6.2f ms, ratio %.2f\n", what, us / 1000, floorUs / 1000, us / floorUs);
}

// The loading screen in a 1080 x 1920 window with the named SDL render driver, when it opens.
void LoadingInWindow(bench::GuiBench& bench, const char* driver, int frames) {
  const PlainWindow w(driver);
  if (!w.open(driver)) {
    std::printf("loading screen, window, %s: not measured (%s)\n", driver, w.renderer ? w.name.c_str() : SDL_GetError());
    return;
  }
  std::printf("loading screen, window, %s renderer (median):\n", w.name.c_str());
  const LoadingFigures whole = LoadingFrames(bench, w.window, w.renderer, frames, Send::Whole);
  Ratio("whole frames", whole.us, whole.plainUs);
  if (driver != std::string("software")) return;
  const LoadingFigures changed = LoadingFrames(bench, w.window, w.renderer, frames, Send::Changes);
  Ratio("changes only", changed.us, changed.plainUs);
}

// [The sample game in a window]

struct GameFigures {
  const char* what = "";
  double us = 0, plainUs = 0;  // median frame, the game's and the plain program's
  double share = 0;            // of the window redrawn and sent a frame, on average (changes only)
  size_t items = 0;            // the plain program's items a frame, on average
};

// Frames of the booted game in a 1080 x 1920 window, the game's own frames only (after it is
// ready): whole and, on a software renderer, changes only; then the same with the debugger
// expanded on its console of 1,000 entries. Beside each, in the same window on the same
// textures, the plain SDL program drawing the items those frames drew (bench/plain_frames.h).
// Empty when no window opens with the driver.
std::vector<GameFigures> GameInWindow(const char* driver, const std::string& cdnUrl, const std::string& package,
                                      int frames) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  testing::TempDir data("hotshell-bench-gui-game");
  EngineConfig config = bench::BootConfig(cdnUrl, package, data.path());
  Engine& engine = Engine::Main();
  engine.Start(config);
  bool ready = false;
  const int subscription = Debug::Subscribe([&](const std::string& c, const std::string&, LogType) {
    ready = ready || c.find("Kiln: game ready") != std::string::npos;
  });
  std::vector<GameFigures> out;
  {
    app::Display display(app::DisplayOptions{.width = 1080, .height = 1920});
    display.Open();
    SceneManager::LoadScene("Start_HotFix");
    if (display.windowed() && engine.RunUntil([&] { return ready; }, 3000)) {
      const bool software = std::string(driver) == "software";
      SDL_Renderer* renderer = display.gui().renderer();
      SDL_Window* window = SDL_RenderGetWindow(renderer);
      SDL_RendererInfo info{};
      if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string(info.name) != driver) ready = false;
      const auto measure = [&](const char* what, bool changesOnly) {
        if (!ready) return;  // another driver than the one asked for
        display.wholeFrames(!changesOnly);
        engine.RunFrames(10);
        GameFigures f{what};
        bench::PlainFrames plain(renderer, software ? SDL_GetWindowSurface(window) : nullptr);
        const std::vector<gui::PixelRect> whole{{0, 0, 1080, 1920}};
        std::vector<double> us;
        for (int i = 0; i < frames; ++i) {
          const auto start = Clock::now();
          engine.RunFrames(1);
          us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
          const std::vector<gui::PixelRect>& parts = changesOnly ? display.gui().lastChanges() : whole;
          for (const gui::PixelRect& r : parts) f.share += static_cast<double>(r.w) * r.h / (1080.0 * 1920.0) / frames;
          plain.Record(display.gui(), parts, 0x000000ff);
        }
        std::sort(us.begin(), us.end());
        f.us = us[us.size() / 2];
        size_t n = 0;
        f.plainUs = bench::MedianMicros(frames, [&] { plain.Draw(n++, window, !changesOnly); });
        f.items = plain.items() / plain.size();
        display.gui().ForgetShownFrame();  // the window shows the plain program's last frame
        out.push_back(f);
      };
      measure("game frame, whole", false);
      if (software) measure("game frame, changes only", true);
      Debugger::Launch({.expanded = true, .tab = DebugType::Console, .showInfoLog = true});
      Debugger::CreateInstance();
      engine.RunFrames(1);
      for (int i = 0; i < 1000; ++i) Debug::Log("entry " + std::to_string(i) + ": connectSuccess http://127.0.0.1:8000/HotUpdate/dll_7.json");
      measure("debugger expanded on the console, whole", false);
      if (software) measure("debugger expanded on the console, changes only", true);
    }
  }
  Debug::Unsubscribe(subscription);
  engine.Shutdown();
  hotload::Runtime::Main().Reset();
  return out;
}

// The goal of a game frame in a software window against the plain program drawing its items.
constexpr double kGoalRatio = 2;

void GameFrames(const char* driver, const std::string& cdnUrl, const std::string& package, int frames) {
  const std::vector<GameFigures> figures = GameInWindow(driver, cdnUrl, package, frames);
  if (figures.empty()) {
    std::printf("sample game, window, %s: not measured (no window or the game did not start)\n", driver);
    return;
  }
  std::printf("sample game, window, %s renderer (median; plain SDL: the same items drawn by a plain program):\n", driver);
  for (const GameFigures& f : figures) {
    Ratio(f.what, f.us, f.plainUs);
    std::printf("  %-44s %zu items a frame", "", f.items);
    if (f.share > 0 && std::string(f.what).find("changes") != std::string::npos)
      std::printf(", %.1f %% of the window redrawn and sent", 100 * f.share);
    std::printf("\n");
  }
  if (figures.size() == 4) {
    const double ratio = figures[1].us / figures[1].plainUs;
    std::printf("  goal: a game frame, changes only, <= %.0f x the plain program: %s (%.2f x)\n", kGoalRatio,
                ratio <= kGoalRatio ? "met" : "MISSED", ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  {
  bench::GuiBench bench("hotshell-bench-gui");
  gui::ImGuiBackend& backend = bench.backend();

  // [ConsoleToScreen with 50 lines]
  auto* console = GameObject::Create("Console")->AddComponent<ConsoleToScreen>();
  console->enabled(false);  // only the drawing is timed here
  for (int i = 0; i < 60; ++i) console->Log(std::string(120, static_cast<char>('a' + i % 26)), "", LogType::Log);
  const auto drawConsole = [&] { console->OnGUI(); };
  for (int i = 0; i < 10; ++i) bench.Pass(drawConsole);  // sizes and glyphs settle

  // [The atlas, built when the first pass needed it]
  std::printf("font atlas: %zu glyphs at %zu sizes, first build %.2f ms\n", backend.fonts().glyphCount(),
              backend.fonts().sizeCount(), backend.fontBuildMs());
  const Figures atlas = Measure(9, [&] { backend.fonts().Build(*ImGui::GetIO().Fonts, 0); });
  std::printf("font atlas rebuild: %.2f ms (median of 9)\n", atlas.median / 1000);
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
    backend.AttachRenderer(target.renderer(), target.surface());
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
    const LoadingFigures drawn = LoadingFrames(bench, nullptr, target.renderer(), frames, Send::None);
    std::printf("loading screen, offscreen software (median):\n");
    Ratio("whole frames", drawn.us, drawn.plainUs);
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
  }

  // [The sample game]
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("sample game in a window: not measured (no display)\n");
    return 0;
  }
  testing::TempDir out("hotshell-bench-gui-publish");
  std::filesystem::create_directories(out / "cdn");
  testing::TestCdn::Options served;
  served.folder = out / "cdn";
  testing::TestCdn cdn(served);
  bench::Publish(HOTSHELL_SAMPLE_GAME, out.path(), false);
  app::PublishOptions o;
  o.project = HOTSHELL_SAMPLE_GAME;
  o.out = out.path();
  o.baseUrl = cdn.BaseUrl();
  o.cdn = true;
  o.package = false;
  app::Publisher publisher(o);
  publisher.Publish();
  const std::string cdnUrl = cdn.BaseUrl() + publisher.cdnFolder();
  const int frames = std::max(10, passes / 20);
  for (const char* driver : {"software", "opengl", "opengles2"}) GameFrames(driver, cdnUrl, out / "package", frames);
  return 0;
}
