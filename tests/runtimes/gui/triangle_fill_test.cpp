// Colour-only triangles filled straight into a surface: shapes cut into triangles cover each
// pixel once, colours follow the vertices as SDL's own fill has them, and what the fixed-point
// edges cannot hold is left alone.
#include "runtimes/gui/imgui/triangle_fill.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell {
namespace {

constexpr int kSize = 64;

ImDrawVert V(float x, float y, ImU32 col) { return {ImVec2(x, y), ImVec2(0, 0), col}; }

struct Target {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
  Target() { SDL_FillRect(surface, nullptr, 0xFF000000); }
  ~Target() { SDL_FreeSurface(surface); }
  uint32_t At(int x, int y) const { return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x]; }
  int Count(uint32_t pixel) const {
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) n += At(x, y) == pixel;
    return n;
  }
};

TEST(TriangleFill, ShapesCutIntoTrianglesCoverEachPixelOnce) {
  // A translucent colour over black: a pixel covered twice comes out brighter, one missed black.
  const ImU32 red = IM_COL32(255, 0, 0, 128);
  struct Case {
    const char* what;
    std::vector<ImDrawVert> triangles;
    int pixels;  // whose centres the shape holds
  };
  const float cx = 30.3f, cy = 31.7f;
  std::vector<ImDrawVert> fan;  // an octagon around a centre off the pixel grid
  for (int i = 0; i < 8; ++i) {
    const float a0 = static_cast<float>(i) * 0.785398f, a1 = static_cast<float>(i + 1) * 0.785398f;
    fan.insert(fan.end(), {V(cx, cy, red), V(cx + 20 * std::cos(a0), cy + 20 * std::sin(a0), red),
                           V(cx + 20 * std::cos(a1), cy + 20 * std::sin(a1), red)});
  }
  const Case cases[] = {
      {"a square on whole pixels, cut on its diagonal",
       {V(10, 10, red), V(30, 10, red), V(30, 30, red), V(10, 10, red), V(30, 30, red), V(10, 30, red)}, 400},
      {"a rectangle off the grid, cut the other way, wound the other way",
       {V(10.5f, 10.25f, red), V(10.5f, 30.75f, red), V(40.5f, 10.25f, red), V(40.5f, 10.25f, red), V(10.5f, 30.75f, red),
        V(40.5f, 30.75f, red)},
       30 * 21},  // columns 10-39 (a centre on the left edge is in, on the right one out), rows 10-30
      {"an octagon as a fan", fan, -1},
  };
  for (const Case& c : cases) {
    Target t;
    gui::TriangleFill fill(t.surface);
    ASSERT_TRUE(fill.usable());
    for (size_t i = 0; i + 3 <= c.triangles.size(); i += 3)
      fill.Fill(c.triangles[i], c.triangles[i + 1], c.triangles[i + 2], {0, 0, kSize, kSize});
    const uint32_t once = 0xFF000000u | 128u << 16;  // half red over black, alpha kept opaque
    const int black = t.Count(0xFF000000);
    EXPECT_EQ(black + t.Count(once), kSize * kSize) << c.what << ": some pixel was covered twice or blended wrong";
    if (c.pixels > 0) EXPECT_EQ(t.Count(once), c.pixels) << c.what;
    else EXPECT_NEAR(t.Count(once), 2 * 20 * 20 * std::sqrt(2.0), 40) << c.what;  // the octagon's area
  }
}

TEST(TriangleFill, ColoursFollowTheVerticesAsTheRenderersOwnFillDoes) {
  // The same triangle by SDL's software renderer and by the fill: inside, every pixel agrees
  // within rounding (SDL cuts vertices to whole pixels, so edges differ and are not compared).
  const ImDrawVert tri[3] = {V(4, 4, IM_COL32(255, 0, 0, 255)), V(60, 8, IM_COL32(0, 255, 0, 255)),
                             V(8, 60, IM_COL32(0, 0, 255, 255))};
  Target sdl, ours;
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(sdl.surface);
  ASSERT_TRUE(renderer);
  SDL_Vertex v[3];
  for (int i = 0; i < 3; ++i)
    v[i] = {{tri[i].pos.x, tri[i].pos.y},
            {static_cast<Uint8>(tri[i].col), static_cast<Uint8>(tri[i].col >> 8), static_cast<Uint8>(tri[i].col >> 16), 255},
            {0, 0}};
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_RenderGeometry(renderer, nullptr, v, 3, nullptr, 0);
  SDL_RenderFlush(renderer);
  gui::TriangleFill(ours.surface).Fill(tri[0], tri[1], tri[2], {0, 0, kSize, kSize});
  int compared = 0, worst = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Well inside: 3 pixels from each edge of the triangle (x + y < 64 - 3·√2 roughly, and off the two sides).
      if (x < 8 || y < 9 || x + y > 58 || x > 56 || y > 56) continue;
      ++compared;
      for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(sdl.At(x, y) >> shift & 0xFF), b = static_cast<int>(ours.At(x, y) >> shift & 0xFF);
        worst = std::max(worst, std::abs(a - b));
      }
    }
  EXPECT_GT(compared, 500);
  EXPECT_LE(worst, 3);
  SDL_DestroyRenderer(renderer);
}

TEST(TriangleFill, TakesOnlyWhatItsEdgesHoldAndCutsAtTheClip) {
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  EXPECT_FALSE(gui::TriangleFill::Fits(V(NAN, 0, white), V(10, 0, white), V(0, 10, white)));
  EXPECT_FALSE(gui::TriangleFill::Fits(V(INFINITY, 0, white), V(10, 0, white), V(0, 10, white)));
  EXPECT_FALSE(gui::TriangleFill::Fits(V(-3e6f, 0, white), V(10, 0, white), V(0, 10, white)));
  ASSERT_TRUE(gui::TriangleFill::Fits(V(-5e5f, -5e5f, white), V(5e5f, -5e5f, white), V(0, 5e5f, white)));
  Target t;
  gui::TriangleFill fill(t.surface);
  // Far larger than the surface, cut by a clip partly outside it: exactly the clip's pixels.
  fill.Fill(V(-5e5f, -5e5f, white), V(5e5f, -5e5f, white), V(0, 5e5f, white), {40, 50, 100, 100});
  EXPECT_EQ(t.Count(0xFFFFFFFF), 24 * 14);
  fill.Fill(V(5, 5, white), V(20, 20, white), V(35, 35, white), {0, 0, kSize, kSize});  // no area
  EXPECT_EQ(t.Count(0xFFFFFFFF), 24 * 14);
  SDL_Surface* small = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 16, SDL_PIXELFORMAT_RGB565);
  EXPECT_FALSE(gui::TriangleFill(small).usable());
  EXPECT_FALSE(gui::TriangleFill(nullptr).usable());
  SDL_FreeSurface(small);
}

}  // namespace
}  // namespace hotshell
