/*
 * Boots the sample game with the desktop host installed and follows a login call to the host and
 * its answer back into the game's text.
 */
#include "app/sample_game_fixture.h"
#include "engine/log.h"
#include "support/jvm_host.h"

namespace hotshell::testing {
namespace {

using SampleGameWithHost = SampleGameTest;

TEST_F(SampleGameWithHost, TheLoginAnswerComesBackToTheGame) {
  EnsureJvm();
  DesktopHost::Install();
  ASSERT_TRUE(Boot());
  // The game can be ready before the answer arrives, so up to 600 more frames run.
  ASSERT_TRUE(engine.RunUntil([&] { return TextOf("HostMessage").rfind("Host message", 0) == 0; }, 600));
  EXPECT_EQ(TextOf("HostMessage"),
            R"(Host message 1001 (#1): {"status":"ok","userId":"desktop-user","token":"desktop-token-1"})");
  const std::vector<std::string> calls = DesktopHost::TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "GetUnityMsg\t1001\tcallLoginSdk"), calls.end());
  EXPECT_TRUE(Logged(LogType::Error).empty());
  DesktopHost::Uninstall();
}

}  // namespace
}  // namespace hotshell::testing
