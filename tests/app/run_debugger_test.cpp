/*
 * Runs the real executable headless on a small boot scene and checks its debugger options through
 * exit codes, screenshot pixels and log lines. Each test calls BootScene once, before its first
 * Run, since copying app.json a second time would throw.
 */
#include <stb_image.h>

#include <algorithm>

#include "run_fixture.h"

namespace hotshell {
namespace {

using RunWithTheDebugger = testing::RunTest;

struct Pixel {
  int r = 0, g = 0, b = 0;
};

// A file that cannot be decoded gives -1 in every channel, which no real pixel has; a point past
// the right or bottom edge gives black.
Pixel At(const std::string& png, int x, int y) {
  int w = 0, h = 0, n = 0;
  // Asking for 3 channels fixes the stride whatever n reports: in an image 1080 wide, (540, 1000)
  // starts at byte (1000 * 1080 + 540) * 3 = 3241620.
  unsigned char* data = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!data) return {-1, -1, -1};
  Pixel p;
  if (x < w && y < h) {
    const unsigned char* q = data + (static_cast<size_t>(y) * w + x) * 3;
    p = {q[0], q[1], q[2]};
  }
  stbi_image_free(data);
  return p;
}

TEST_F(RunWithTheDebugger, DebuggerOpenExpandsItOverHalfTheScreen) {
  BootScene(R"({"id": 1, "name": "Debugger", "components": [{"type": "Transform"}, {"type": "Hotshell.Debugger.Debugger"}]})");
  const std::string shrunk = data / "shrunk.png", open = data / "open.png";
  ASSERT_EQ(Run("--screenshot '" + shrunk + "'"), 0);
  ASSERT_EQ(Run("--debugger-open --screenshot '" + open + "'"), 0);
  // Inside the expanded window (30 + 1020 wide, 200 + 960 high), far outside the shrunk one.
  const Pixel before = At(shrunk, 540, 1000), after = At(open, 540, 1000);
  // One screenshot that failed to load would sum to -3 and satisfy the inequality below.
  ASSERT_GE(before.r, 0);
  ASSERT_GE(after.r, 0);
  EXPECT_NE(before.r + before.g + before.b, after.r + after.g + after.b);
  // Below the expanded window nothing changes.
  const Pixel belowBefore = At(shrunk, 540, 1800), belowAfter = At(open, 540, 1800);
  EXPECT_EQ(belowBefore.r + belowBefore.g + belowBefore.b, belowAfter.r + belowAfter.g + belowAfter.b);
}

TEST_F(RunWithTheDebugger, AnUnknownTabIsAUsageError) {
  BootScene("");
  EXPECT_EQ(Run("--debugger-tab Nowhere"), 2);
  EXPECT_EQ(Run("--debugger-tab Memory"), 0);
}

TEST_F(RunWithTheDebugger, DebuggerSelectPicksAnObjectByItsPathOnTheSceneTab) {
  BootScene(R"({"id": 1, "name": "Debugger", "components": [{"type": "Transform"}, {"type": "Hotshell.Debugger.Debugger"}]},
               {"id": 2, "name": "Box", "components": [{"type": "Transform"}],
                "children": [{"id": 3, "name": "Lid", "components": [{"type": "Transform"}]}]})");
  // Slashes join the object names from parent to child, and the colon picks a component on the
  // last one.
  ASSERT_EQ(Run("--debugger-select Box/Lid:Transform"), 0);
  EXPECT_TRUE(Lines("warning").empty());
  const std::vector<std::string> info = Lines("info");
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& l) { return l.find("Debugger: selected Box/Lid:Transform") != std::string::npos; }),
            1);
  ASSERT_EQ(Run("--debugger-select Box/Nope"), 0);  // looked for to the end of the run, then given up
  const std::vector<std::string> warnings = Lines("warning");
  // Must stop the test on an empty list, because warnings[0] is read next.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no object Box/Nope to select; gave up"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace hotshell
