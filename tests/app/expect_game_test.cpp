// `run --expect-game`: what a game team's pipeline checks. Exit 0 once the game root started,
// else 3 with one line saying where the boot is stuck.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/command.h"
#include "app/publisher.h"
#include "app/serve.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

TEST(ExpectGame, ExitsThreeWithTheReasonWhenTheGameDidNotStart) {
  TempDir root{"hotshell-expect"};
  app::PublishOptions package;
  package.project = HOTSHELL_SAMPLE_GAME;
  package.out = root.path();
  package.version = "1.0.0";
  package.cdn = false;
  app::Publisher(package).Publish();
  std::filesystem::create_directories(root / "cdn");
  app::StaticServer server(root / "cdn", 0);
  app::PublishOptions cdn = package;
  cdn.version.clear();
  cdn.baseUrl = server.BaseUrl();
  cdn.cdn = true;
  cdn.package = false;
  app::Publisher publisher(cdn);
  publisher.Publish();
  server.Start();
  const std::string good = server.BaseUrl() + publisher.cdnFolder();
  root.Write("cdn/Broken/GameConf/hotUpdateConf.json", "{\"version\": ");

  struct Case {
    std::string cdn;
    int code;
    std::string message;
    int frames = 300;
    int fps = 0;  // unpaced
  };
  const Case cases[] = {
      // Paced, so the boot gets ten seconds of real time however loaded the machine is.
      {good, 0, "", 600, 60},
      // Paced too: unpaced, a loaded machine can run all 300 frames before the configuration arrives.
      // An unparsable configuration is tried again, like a failed fetch.
      {server.BaseUrl() + "Broken/", 3, " restarts; last error: hotshell::json::ParseError", 300, 60},
      {server.BaseUrl() + "Missing/", 3,
       " restarts; no error was logged; last warning: Fetch failed: " + server.BaseUrl() +
           "Missing/GameConf/hotUpdateConf.json: HTTP/1.1 404 Not Found",
       300, 60},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root / "data");
    const auto [code, err] = RunCommand("run --headless --expect-game --frames " + std::to_string(c.frames) + " --fps " + std::to_string(c.fps) + " --data '" + (root / "data") +
                                            "' --package '" + (root / "package") + "' --cdn '" + c.cdn + "'",
                                        root / "err.txt");
    EXPECT_EQ(code, c.code) << c.cdn << ": " << err;
    if (c.message.empty()) {
      EXPECT_EQ(err.find("the game did not start"), std::string::npos) << err;
      continue;
    }
    EXPECT_NE(err.find("hotshell run: the game did not start in 300 frames; "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.cdn << ": " << err;
  }
}

}  // namespace
}  // namespace hotshell::testing
