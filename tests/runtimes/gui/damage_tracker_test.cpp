// Frames drawn in parts — only where they changed — against the same frames drawn whole, on a
// software renderer over a surface in memory: every pixel must match, and a frame that changes
// nothing draws nothing.
#include "runtimes/gui/imgui/imgui_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "runtimes/gui.h"
#include "support/engine_fixture.h"
#include "support/gui_probe.h"

namespace hotshell {
namespace {

constexpr int kWidth = 360, kHeight = 640;

std::vector<uint8_t> Pixels(int w, int h, uint8_t alpha, int seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    const size_t n = i / 4 + static_cast<size_t>(seed) * 977;
    p[i] = static_cast<uint8_t>(n * 37), p[i + 1] = static_cast<uint8_t>(n / 7 * 11), p[i + 2] = static_cast<uint8_t>(seed * 50);
    p[i + 3] = alpha;
  }
  return p;
}

std::array<Vector2, 4> Corners(Rect r) {
  return {Vector2{r.x, r.y}, Vector2{r.xMax(), r.y}, Vector2{r.xMax(), r.yMax()}, Vector2{r.x, r.yMax()}};
}

// What one frame shows; each step of a case changes some of it.
struct Scene {
  bool debugger = false;       // a window with a label over everything
  std::string label = "FPS:60";
  float progress = 0.25f;      // a bar's share of its track
  Vector2 marker{40, 300};     // a small translucent square over the background
  int background = 1;          // which background image (a new one is a new texture)
  bool logo = true;            // a translucent image scaled up, partly under the marker's path
  Rect triangle{200, 420, 60, 50};
  Vector2 spark{-20, -20};     // a small square whose changes cut through the meshes below
  float turn = 0;              // how far the lit mesh has turned: every vertex's colour changes
  float backdrop = 0;          // the opacity of a fill over all of the screen beneath everything
};

class DamageTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::SetSize(kWidth, kHeight);
    surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_TRUE(renderer);
    gui::ImGuiBackendConfig config;
    config.resourcesPath = HOTSHELL_SOURCE_RESOURCES;
    imgui = std::make_unique<gui::ImGuiBackend>(config);
    imgui->AttachRenderer(renderer, surface);
    gui::InstallFrameHooks(*imgui);
    engine.hooks().render = [this] {
      DrawScene(imgui->canvas());
      imgui->FinishFrame();
    };
    testing::GuiProbe::Create([this] {
      if (scene.debugger)
        gui::Window(0, {30, 60, 220, 140}, [this](int) { gui::Label(scene.label); }, "DEBUGGER");
    });
  }
  void TearDown() override {
    engine.hooks().render = nullptr;
    imgui.reset();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    EngineTest::TearDown();
  }

  void DrawScene(gui::Canvas& c) {
    const std::array<Vector2, 4> uv = {Vector2{0, 0}, Vector2{1, 0}, Vector2{1, 1}, Vector2{0, 1}};
    if (scene.backdrop > 0) {  // an opaque one leaves nothing of the clear colour to see
      c.FillRect({0, 0, kWidth, kHeight}, {0.1f, 0.3f, 0.2f, scene.backdrop});
      if (scene.backdrop < 1) c.FillRect({0, 0, kWidth, kHeight}, {0.1f, 0.3f, 0.2f, scene.backdrop});
      c.FillRect({150, 200, 20, 20}, {1, 1, 0, 1});  // under the marker's path, instead of the background
      return DrawSpark(c);
    }
    const gui::ImageSource bg{static_cast<uint64_t>(100 + scene.background), 45, 80,
                              scene.background == 1 ? bgPixels1.data() : bgPixels2.data()};
    c.Image(bg, Corners({0, 0, kWidth, kHeight}), uv, Color::White());  // scaled 8 times
    if (scene.logo) c.Image({200, 30, 20, logoPixels.data()}, Corners({50, 250, 173, 115}), uv, {1, 1, 1, 0.8f});
    c.FillRect({scene.marker.x, scene.marker.y, 24, 24}, {1, 0.2f, 0.2f, 0.5f});
    c.FillRect({20, 580, 320, 16}, {0.1f, 0.1f, 0.1f, 1});
    c.FillRect({20, 580, 320 * scene.progress, 16}, {0.2f, 0.8f, 0.3f, 1});
    gui::TextLayout layout;
    layout.pixelSize = 24;
    c.Text({20, 540, 320, 30}, "Loading " + std::to_string(static_cast<int>(scene.progress * 100)) + "%", layout,
           Color::White());
    const Rect t = scene.triangle;
    const std::array<gui::Vertex, 3> tri = {gui::Vertex{{t.x, t.y}, {0, 0}, {1, 1, 0, 1}},
                                            gui::Vertex{{t.xMax(), t.y + 7}, {1, 0}, {0, 1, 1, 0.6f}},
                                            gui::Vertex{{t.x + 11, t.yMax()}, {0, 1}, {1, 0, 1, 1}}};
    c.Triangles(nullptr, tri);
    DrawMeshes(c);
    DrawSpark(c);
  }

  void DrawSpark(gui::Canvas& c) { c.FillRect({scene.spark.x, scene.spark.y, 5, 5}, {1, 1, 1, 1}); }

  // Meshes of small colour-only triangles, opaque and translucent, as the world is drawn, and an
  // image showing part of a texel at its edges, which goes as a pair of triangles.
  void DrawMeshes(gui::Canvas& c) {
    std::vector<gui::Vertex> opaque, translucent;
    constexpr float w = 6.3f, h = 5.1f;  // cells smaller than a change: their edges fall inside it
    for (int row = 0; row < 9; ++row)
      for (int col = 0; col < 16; ++col) {
        const float x = 20 + col * w, y = 430 + row * h;
        const auto colour = [&](float k, float alpha) {
          const float v = 0.5f + 0.5f * std::sin(scene.turn + k + col * 0.7f + row * 1.3f);
          return Color{v, 0.4f, 1 - v, alpha};
        };
        const gui::Vertex a{{x, y}, {}, colour(0, 1)}, b{{x + w, y + 0.6f}, {}, colour(1, 1)},
            d{{x + 0.5f, y + h}, {}, colour(2, 1)}, e{{x + w, y + h}, {}, colour(3, 1)};
        opaque.insert(opaque.end(), {a, b, e, a, e, d});
        for (gui::Vertex v : {a, b, e, a, e, d}) {
          v.position.y += 60, v.color.a = 0.6f;
          translucent.push_back(v);
        }
      }
    // Lines between them end each run of triangles: the opaque mesh is drawn as opaque.
    c.FillRect({18, 428, 105, 1}, {0.9f, 0.9f, 0.9f, 1});
    c.Triangles(nullptr, opaque);
    c.FillRect({18, 488, 105, 1}, {0.9f, 0.9f, 0.9f, 1});
    c.Triangles(nullptr, translucent);
    const std::array<Vector2, 4> part = {Vector2{0.05f, 0.1f}, Vector2{0.95f, 0.1f}, Vector2{0.95f, 0.85f},
                                         Vector2{0.05f, 0.85f}};
    c.Image({200, 30, 20, logoPixels.data()}, Corners({150, 440, 93, 61}), part, {1, 1, 1, 0.9f});
  }

  std::vector<uint32_t> Read() const {
    SDL_RenderFlush(renderer);
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y) * kWidth, static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch,
                  kWidth * 4);
    return out;
  }

  // Runs a frame, draws its changes, and checks them against the same frame drawn whole.
  std::vector<gui::PixelRect> Step(const std::string& what) {
    engine.RunFrames(1);
    const std::vector<gui::PixelRect> changed = imgui->PresentChanges({0, 0, 0, 1});
    const std::vector<uint32_t> parts = Read();
    SDL_FillRect(surface, nullptr, 0xFFFF00FF);  // a whole frame owes nothing to what was there
    imgui->Present({0, 0, 0, 1});
    const std::vector<uint32_t> whole = Read();
    int wrong = 0, first = -1;
    for (size_t i = 0; i < whole.size(); ++i)
      if (parts[i] != whole[i]) ++wrong, first = first < 0 ? static_cast<int>(i) : first;
    EXPECT_EQ(wrong, 0) << what << ": first at (" << first % kWidth << ", " << first / kWidth << ")";
    return changed;
  }

  static double Share(const std::vector<gui::PixelRect>& rects) {
    double area = 0;
    for (const gui::PixelRect& r : rects) area += static_cast<double>(r.w) * r.h;
    return area / (kWidth * kHeight);
  }

  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<gui::ImGuiBackend> imgui;
  Scene scene;
  std::vector<uint8_t> bgPixels1 = Pixels(45, 80, 255, 1), bgPixels2 = Pixels(45, 80, 255, 2);
  std::vector<uint8_t> logoPixels = Pixels(30, 20, 170, 3);
};

TEST_F(DamageTest, EachFrameDrawnInPartsMatchesTheWholeFrameAndAnUnchangedOneDrawsNothing) {
  Step("warm-up");  // glyphs and sizes settle over the first frames
  Step("warm-up");
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    double maxShare;  // of the screen redrawn; 0: nothing may be
  };
  const Case cases[] = {
      {"nothing changes", [](Scene&) {}, 0},
      {"the bar grows and its text changes", [](Scene& s) { s.progress = 0.5f; }, 0.1},
      {"the marker moves over the scaled background", [](Scene& s) { s.marker = {44, 303}; }, 0.05},
      {"the marker moves across the translucent logo", [](Scene& s) { s.marker = {150, 330}; }, 0.1},
      {"the debugger opens", [](Scene& s) { s.debugger = true; }, 0.3},
      {"nothing changes with the debugger open", [](Scene&) {}, 0},
      {"the debugger's text changes", [](Scene& s) { s.label = "FPS:59 日志"; }, 0.3},
      {"the debugger closes", [](Scene& s) { s.debugger = false; }, 0.3},
      {"a triangle moves by part of a pixel", [](Scene& s) { s.triangle.x += 0.4f; }, 0.05},
      {"the logo goes as the bar grows", [](Scene& s) { s.logo = false, s.progress = 0.75f; }, 0.3},
      {"the logo comes back as the bar shrinks", [](Scene& s) { s.logo = true, s.progress = 0.5f; }, 0.3},
      {"a spark moves across the edges of the meshes' triangles", [](Scene& s) { s.spark = {60, 455}; }, 0.05},
      {"the spark moves on within the meshes", [](Scene& s) { s.spark = {66.5f, 517}; }, 0.05},
      {"the spark moves across the part-texel image", [](Scene& s) { s.spark = {190, 470}; }, 0.05},
      {"the lit mesh turns under the spark", [](Scene& s) { s.turn = 0.5f, s.spark = {100, 470}; }, 0.1},
      {"an opaque backdrop covers everything", [](Scene& s) { s.backdrop = 1; }, 1},
      {"the spark moves over the opaque backdrop", [](Scene& s) { s.spark = {160, 210}; }, 0.05},
      {"the backdrop turns translucent", [](Scene& s) { s.backdrop = 0.5f; }, 1},
      {"the spark moves over the translucent backdrop", [](Scene& s) { s.spark = {100, 100}; }, 0.05},
      {"the backdrop goes", [](Scene& s) { s.backdrop = 0; }, 1},
      {"the background is replaced", [](Scene& s) { s.background = 2; }, 1},
      {"nothing changes at the end", [](Scene&) {}, 0},
  };
  for (const Case& c : cases) {
    c.change(scene);
    const std::vector<gui::PixelRect> changed = Step(c.what);
    if (c.maxShare == 0) {
      EXPECT_TRUE(changed.empty()) << c.what;
    } else {
      EXPECT_FALSE(changed.empty()) << c.what;
      EXPECT_LE(Share(changed), c.maxShare) << c.what;
    }
  }
}

TEST_F(DamageTest, ALostTargetIsRedrawnWhole) {
  Step("first");
  EXPECT_TRUE(Step("unchanged").empty());
  SDL_FillRect(surface, nullptr, 0xFF00FF00);  // a new surface: its pixels are anything
  imgui->ForgetShownFrame();
  const std::vector<gui::PixelRect> changed = Step("after the target was lost");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].w * changed[0].h, kWidth * kHeight);
}

}  // namespace
}  // namespace hotshell
