// `hotshell demo` as a newcomer runs it: headless, it publishes, serves, boots twice and ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace hotshell {
namespace {

struct Outcome {
  int rc = -1;
  std::string out;  // stdout
};

Outcome Demo(const std::string& args, const testing::TempDir& scratch) {
  const std::string command = std::string(HOTSHELL_BINARY) + " demo --headless --linger 0.2 " + args + " >'" +
                              (scratch / "out.txt") + "' 2>'" + (scratch / "err.txt") + "'";
  const int status = std::system(command.c_str());
  Outcome o;
  o.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(scratch / "out.txt");
  std::stringstream s;
  s << in.rdbuf();
  o.out = s.str();
  return o;
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  return text.substr(a + from.size(), b == std::string::npos ? std::string::npos : b - a - from.size());
}

TEST(Demo, BootsTheSampleGameFromTheCdnThenFromTheCacheAndCleansUp) {
  testing::TempDir scratch("hotshell-demo-test");
  const Outcome o = Demo("--keep", scratch);
  ASSERT_EQ(o.rc, 0) << o.out;
  EXPECT_NE(o.out.find("published version 1.0.1 onto the CDN"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("first boot: the game root started"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("second boot: the game root started"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("of them for images", o.out.find("first boot")), std::string::npos);
  EXPECT_NE(o.out.find("0 of them for images", o.out.find("second boot")), std::string::npos) << o.out;
  const std::string kept = Between(o.out, "hotshell demo: kept ", "\n");
  ASSERT_FALSE(kept.empty()) << o.out;
  EXPECT_TRUE(std::filesystem::exists(kept + "/data/MainCode.dll.bytes")) << "the cache of the boot";
  std::filesystem::remove_all(kept);

  const Outcome again = Demo("--no-second-boot", scratch);
  ASSERT_EQ(again.rc, 0) << again.out;
  EXPECT_EQ(again.out.find("second boot"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("kept"), std::string::npos);
}

// The game docs/authoring.md walks through, published and booted as the guide does it.
TEST(Demo, BootsTheMinimalGameOfTheAuthoringGuide) {
  testing::TempDir scratch("hotshell-demo-test");
  const Outcome o = Demo("--project '" + std::string(HOTSHELL_MINIMAL_GAME) + "' --log-jsonl '" +
                             (scratch / "log.jsonl") + "'", scratch);
  ASSERT_EQ(o.rc, 0) << o.out;
  EXPECT_NE(o.out.find("first boot: the game root started"), std::string::npos) << o.out;
  std::ifstream in(scratch / "log.jsonl");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Pebble: Hello from Pebble"), std::string::npos) << "the game root's Start ran";
  EXPECT_EQ(log.str().find("\"level\":\"exception\""), std::string::npos) << log.str();
}

TEST(Demo, AGameThatNeverStartsFailsAfterTheTimeout) {
  testing::TempDir scratch("hotshell-demo-test");
  const std::string project = scratch / "project";
  std::filesystem::copy(HOTSHELL_SAMPLE_GAME, project, std::filesystem::copy_options::recursive);
  // A main code image without the archive's path: the boot stops before the game root.
  std::ofstream(project + "/code/MainCode.lua") << "local module = ...\nmodule:Type('Kiln.Other')\n";
  const Outcome o = Demo("--timeout 1 --project '" + project + "'", scratch);
  EXPECT_EQ(o.rc, 1) << o.out;
  EXPECT_NE(o.out.find("the game did not start within 1.00 s"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace hotshell
