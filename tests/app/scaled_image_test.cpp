// Scaled images on the screen: the boot scene's animated glow, upscaled from small frames, shows
// no blocks of its texels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/offscreen_fixture.h"
#include "engine/game_object.h"
#include "engine/scene.h"

namespace hotshell {
namespace {

using ScaledImages = testing::OffscreenTest<1080, 1920>;

// The largest difference of one colour channel between horizontally or vertically neighbouring
// pixels in the region.
int LargestStep(const app::OffscreenTarget& t, int x0, int y0, int x1, int y1) {
  int step = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const app::Rgba p = t.At(x, y), right = t.At(x + 1, y), below = t.At(x, y + 1);
      for (const app::Rgba& q : {right, below})
        step = std::max({step, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return step;
}

TEST_F(ScaledImages, TheBootScenesGlowIsSmoothlyFiltered) {
  SceneManager::LoadScene("Start_HotFix");
  for (const char* name : {"ReLoadDll", "LoadDll"})  // the loading screen alone, without a boot
    if (GameObject* go = GameObject::Find(name)) DestroyImmediate(go);
  engine.RunFrames(30);
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
  // Above the loading bar's panel. Nearest texels of the 16-times upscaled frames step by 5 here;
  // filtered, neighbours differ by rounding.
  EXPECT_LE(LargestStep(*display->offscreen(), 0, 0, kWidth - 1, 1400), 2);
}

}  // namespace
}  // namespace hotshell
