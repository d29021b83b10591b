/*
 * Runs the bridge objects with `--host java` and expects exit code 0 with no error or exception
 * logged.
 */
#include "run_fixture.h"

namespace hotshell {
namespace {

using RunWithJavaHost = testing::RunTest;

TEST_F(RunWithJavaHost, TheBridgeFindsTheDesktopActivity) {
  BootScene(testing::kBridgeObjects);
  ASSERT_EQ(Run("--host java"), 0);
  EXPECT_TRUE(Lines("error").empty());
  EXPECT_TRUE(Lines("exception").empty());
}

}  // namespace
}  // namespace hotshell
