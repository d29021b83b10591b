// `run --expect-game`: what a game team's pipeline checks. Exit 0 once the game root started,
// else 3 with one line saying where the boot is stuck.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/command.h"
#include "app/publisher.h"
#include "app/serve.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
  // A game whose root throws in Start, then in every Update: the cause is Start's error.
  const std::string throwing = root / "throwing";
  std::filesystem::copy(HOTSHELL_SAMPLE_GAME, throwing, std::filesystem::copy_options::recursive);
  std::string source = ReadText(throwing + "/code/MainCode.lua");
  for (const auto& [hook, error] : {std::pair{"function GameRoot:Start()", "the kiln is cold"},
                                    std::pair{"function GameRoot:Update()", "a follow-on"}})
    source.replace(source.find(hook), std::string(hook).size(), std::string(hook) + " error(\"" + error + "\")");
  root.Write("throwing/code/MainCode.lua", source);
  const std::string startLine = std::to_string(
      1 + std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(source.find("function GameRoot:Start()")), '\n'));
  std::string conf = ReadText(throwing + "/project.json");
  const std::string folder = "\"cdnFolder\": \"";
  conf.replace(conf.find(folder), folder.size(), folder + "Throwing/");
  root.Write("throwing/project.json", conf);
  app::PublishOptions throwingCdn = cdn;
  throwingCdn.project = throwing;
  app::Publisher(throwingCdn).Publish();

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
      {server.BaseUrl() + "Broken/", 3, " restarts; first error: hotshell::json::ParseError", 300, 60},
      {server.BaseUrl() + "Missing/", 3,
       " restarts; no error was logged; last warning: Fetch failed: " + server.BaseUrl() +
           "Missing/GameConf/hotUpdateConf.json: HTTP/1.1 404 Not Found",
       300, 60},
      {server.BaseUrl() + "Throwing/" + publisher.cdnFolder(), 3,
       "the game root failed in Start: MainCode.dll.bytes: code/MainCode.lua:" + startLine + ": the kiln is cold", 300, 60},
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
    // One line, naming the cause: the Update errors after a failed Start are consequences.
    const size_t diagnosis = err.find("hotshell run: the game did not start");
    ASSERT_NE(diagnosis, std::string::npos) << err;
    const std::string line = err.substr(diagnosis, err.find('\n', diagnosis) - diagnosis);
    EXPECT_NE(line.find(c.message), std::string::npos) << c.cdn << ": " << line;
  }
}

// What a newcomer's first run gets wrong is said on stderr, once: a package folder that is not
// there, and a CDN that cannot be reached (the boot restarts, with the backoff, until it can).
TEST(ExpectGame, AMissingPackageAndAnUnreachableCdnAreSaidOnce) {
  TempDir root{"hotshell-expect"};
  const auto [code, err] = RunCommand("run --headless --expect-game --frames 120 --fps 60 --data '" + (root / "data") +
                                          "' --package '" + (root / "nowhere") + "' --cdn http://127.0.0.1:1/",
                                      root / "err.txt");
  EXPECT_EQ(code, 3) << err;
  auto count = [&stderrText = err](const std::string& text) {
    size_t n = 0;
    for (size_t at = stderrText.find(text); at != std::string::npos; at = stderrText.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("hotshell run: warning: no package data folder " + (root / "nowhere")), 1u) << err;
  EXPECT_EQ(count("hotshell run: cannot connect to the CDN (http://127.0.0.1:1/GameConf/hotUpdateConf.json)"), 1u) << err;
  EXPECT_GE(count("LoadDll Start Game"), 3u) << "it did restart: " << err;
}

// --log-level quiets stderr only: the log stream's file keeps every line.
TEST(ExpectGame, LogLevelQuietsStderrButNotTheLogFile) {
  TempDir root{"hotshell-expect"};
  const auto [code, err] = RunCommand("run --headless --frames 5 --log-level warning --data '" + (root / "data") +
                                          "' --package '" + root.path() + "' --log-jsonl '" + (root / "log.jsonl") + "'",
                                      root / "err.txt");
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(err.find("LoadDll Start Game"), std::string::npos) << err;
  std::ifstream in(root / "log.jsonl");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("LoadDll Start Game"), std::string::npos);
  EXPECT_EQ(RunCommand("run --log-level loud", root / "err.txt").first, 2);
}

}  // namespace
}  // namespace hotshell::testing
