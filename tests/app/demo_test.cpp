// `hotshell demo` as a newcomer runs it: headless, it publishes, serves, boots twice and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/image_decoder.h"
#include "support/temp_dir.h"

namespace hotshell {
namespace {

// Gives an empty string when the file can't be opened, which lets the polling below start before
// the child has created its output.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  // Stays -1 when the program was ended by a signal and so has no exit code.
  int rc = -1;
  std::string out;  // stdout
};

// Runs the demo to its end before returning. args goes to the shell unquoted, so callers quote
// their paths, and a second call with the same scratch folder overwrites out.txt and err.txt.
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

// Returns the text between the two markers: for "kept /tmp/x" and a newline, with "kept " and the
// newline as markers, it gives "/tmp/x". It is empty when the first marker is missing and runs to
// the end of the text when the second one is.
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
  // Searching from "second boot" on keeps the first boot's figures from satisfying this check. If
  // that text is missing, the search starts at npos and finds nothing, so the check fails.
  EXPECT_NE(o.out.find("0 of them for images", o.out.find("second boot")), std::string::npos) << o.out;
  const std::string kept = Between(o.out, "hotshell demo: kept ", "\n");
  // With an empty path the next check would look for /data/MainCode.dll.bytes at the root of the
  // file system.
  ASSERT_FALSE(kept.empty()) << o.out;
  EXPECT_TRUE(std::filesystem::exists(kept + "/data/MainCode.dll.bytes")) << "the cache of the boot";
  // With --keep the folder outlives the run, so the test has to remove it.
  std::filesystem::remove_all(kept);

  // The opposite of both options: without --keep no kept folder is reported, and without a second
  // boot its line is missing.
  const Outcome again = Demo("--no-second-boot", scratch);
  ASSERT_EQ(again.rc, 0) << again.out;
  EXPECT_EQ(again.out.find("second boot"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("kept"), std::string::npos);
}

TEST(Demo, SignedBootsASignedReleaseRollsOutABadCandidateAndRefusesATamperedCodeImage) {
  testing::TempDir scratch("hotshell-demo-test");
  const Outcome o = Demo("--signed --bad-candidate --devices 4", scratch);
  ASSERT_EQ(o.rc, 0) << o.out;
  EXPECT_NE(o.out.find("bytes, signed"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("second boot: the game root started"), std::string::npos) << o.out;
  // The second boot takes the base archive from the content store.
  const size_t second = o.out.find("second boot: ");
  const std::string secondLine = o.out.substr(second, o.out.find('\n', second) - second);
  EXPECT_NE(secondLine.find("bytes saved by the store"), std::string::npos) << secondLine;
  EXPECT_EQ(secondLine.find(" 0 bytes saved"), std::string::npos) << secondLine;
  EXPECT_NE(o.out.find("refused as it should be: ReleaseCheck refused HotUpdate/1.0.1_MainCode.dll.bytes: SHA-256"),
            std::string::npos)
      << o.out;
  // The candidate at 50 %: the devices in the share fall back, the others never run it.
  EXPECT_NE(o.out.find("took the candidate and fell back: Release 2 failed on this device: the game root threw"),
            std::string::npos) << o.out;
  EXPECT_NE(o.out.find("not in the share, ran release 1"), std::string::npos) << o.out;
  // The demo's install ids are its own, so the same three of four devices are in the share each run.
  EXPECT_NE(o.out.find("3 of 4 devices took the candidate and fell back; 1 stayed on the current release"),
            std::string::npos) << o.out;
  EXPECT_NE(o.out.find(" release  devices  boots  started failed (n@stage)  fallbacks  median ms\n"
                       "       1        4      4        4                0          0"),
            std::string::npos) << o.out;
  EXPECT_NE(o.out.find("       2        3      3        0              3@8          3          0"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("wrote the report page"), std::string::npos) << o.out;
}

// The game docs/authoring.md walks through, published and booted as the guide does it.
TEST(Demo, BootsTheMinimalGameOfTheAuthoringGuide) {
  testing::TempDir scratch("hotshell-demo-test");
  // Demo adds its own redirects, so the game's log lines are read from a separate file in the same
  // scratch folder.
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

TEST(Demo, ABrokenGameIsRefusedOrSaidNotToStart) {
  struct Case {
    const char* what;
    std::string from, to;  // the edit to the minimal game's code/MainCode.lua
    std::string said;      // on stdout or stderr
  };
  const Case cases[] = {
      // What check finds is not booted.
      {"no archive path", "module:Type(\"Kiln.AssetBundleManager\")", "module:Type(\"Kiln.Other\")",
       "MainCode.dll: defines no type Kiln.AssetBundleManager"},
      // A root that throws as it starts is not a started game, though it was instantiated.
      {"a root whose Start throws", "function Pebble:Start()", "function Pebble:Start() error(\"no pebbles\")",
       "the game did not start: the game root failed in Start: MainCode.dll.bytes: code/MainCode.lua:"},
  };
  for (const Case& c : cases) {
    testing::TempDir scratch("hotshell-demo-test");
    const std::string project = scratch / "project";
    std::filesystem::copy(HOTSHELL_MINIMAL_GAME, project, std::filesystem::copy_options::recursive);
    std::string code = Read(project + "/code/MainCode.lua");
    ASSERT_NE(code.find(c.from), std::string::npos) << c.what;
    code.replace(code.find(c.from), c.from.size(), c.to);
    std::ofstream(project + "/code/MainCode.lua") << code;
    const Outcome o = Demo("--timeout 20 --project '" + project + "'", scratch);
    const std::string said = o.out + Read(scratch / "err.txt");
    EXPECT_EQ(o.rc, 1) << c.what << ": " << o.out;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(o.out.find("the game root started"), std::string::npos) << c.what << ": " << o.out;
  }
}

// demo is a developer's run: an Update that throws every frame is drawn over the game once, and
// stderr shows it once with a count, while the log file keeps every entry.
TEST(Demo, AnUpdateThatThrowsIsShownByTheOverlayAndCountedOnStderr) {
  testing::TempDir scratch("hotshell-demo-test");
  const std::string project = scratch / "project";
  std::filesystem::copy(HOTSHELL_MINIMAL_GAME, project, std::filesystem::copy_options::recursive);
  std::string code = Read(project + "/code/MainCode.lua");
  const std::string from = "  self.frames = self.frames + 1\n";
  ASSERT_NE(code.find(from), std::string::npos);
  code.insert(code.find(from) + from.size(), "  if self.frames > 2 then local board = nil; board.score = 1 end\n");
  std::ofstream(project + "/code/MainCode.lua") << code;
  const std::string shot = scratch / "shot.png";
  const Outcome o = Demo("--no-second-boot --project '" + project + "' --screenshot '" + shot +
                             "' --log-jsonl '" + (scratch / "log.jsonl") + "'", scratch);
  ASSERT_EQ(o.rc, 0) << o.out;
  const std::string err = Read(scratch / "err.txt");
  const std::string message = "code/MainCode.lua:29: attempt to index a nil value (local 'board')";
  size_t shown = 0;
  for (size_t at = err.find(message); at != std::string::npos; at = err.find(message, at + 1)) ++shown;
  EXPECT_EQ(shown, 2u) << "once in full, once with the count: " << err;
  const std::string count = Between(err, message + " (", " more times)");
  const std::string log = Read(scratch / "log.jsonl");
  size_t logged = 0;
  for (size_t at = log.find("\"level\":\"exception\""); at != std::string::npos; at = log.find("\"level\":\"exception\"", at + 1))
    ++logged;
  ASSERT_GT(logged, 2u);
  EXPECT_EQ(count, std::to_string(logged - 1)) << err;

  // The overlay's place line, in its own red, across the bottom of the screen.
  const std::string png = Read(shot);
  DecodedImage image;
  std::string error;
  ASSERT_TRUE(DecodeImage(ByteView(reinterpret_cast<const uint8_t*>(png.data()), png.size()), 1 << 24, image, error))
      << error;
  int red = 0, redAbove = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
      if (p[0] > 200 && p[1] > 80 && p[1] < 150 && p[2] > 70 && p[2] < 140) ++(y > image.height / 2 ? red : redAbove);
    }
  EXPECT_GT(red, 100) << "the overlay's file:line";
  EXPECT_EQ(redAbove, 0);
}

// `demo --watch` on a copy of the minimal game, run for a bounded time in the background; the
// cases edit the copy while it runs and read its stdout.
class DemoWatch : public ::testing::Test {
 protected:
  // The waits of the longest case add up to 15 + 5 * 5 = 40 s, so whoever lengthens one should
  // look at this bound too.
  static constexpr int kSeconds = 40;  // the run's own bound, should the test fail to end it

  void SetUp() override {
    std::filesystem::copy(HOTSHELL_MINIMAL_GAME, project, std::filesystem::copy_options::recursive);
    const std::string command = std::string(HOTSHELL_BINARY) + " demo --project '" + project +
                                "' --watch --headless " + extraArgs + " --seconds " + std::to_string(kSeconds) + " --log-jsonl '" +
                                (scratch / "log.jsonl") + "' >'" + out + "' 2>'" + (scratch / "err.txt") + "'";
    const std::string exec = "exec " + command;
    child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", exec.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override { Stop(); }
  // Ends the run as Ctrl-C would; its screenshot, if any, is written then.
  void Stop() {
    if (child <= 0) return;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    child = -1;
  }

  // Waits until stdout (or `file`) holds `text` after `from`; false after `seconds`.
  bool WaitFor(const std::string& text, double seconds, size_t from = 0) { return WaitIn(out, text, seconds, from); }
  // Reads the whole file again on each pass, so a text that arrives in two writes is found once it
  // is complete. from is an offset in bytes; matches that begin before it don't count.
  bool WaitIn(const std::string& file, const std::string& text, double seconds, size_t from = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      const std::string now = Read(file);
      if (now.size() > from && now.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void Edit(const std::string& from, const std::string& to) { EditFile("code/MainCode.lua", from, to); }
  // Replaces `from` by `to` in `file` of the project.
  void EditFile(const std::string& file, const std::string& from, const std::string& to) {
    const std::string path = project + "/" + file;
    std::string code = Read(path);
    const size_t at = code.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    code.replace(at, from.size(), to);
    std::ofstream(path) << code;
  }

  testing::TempDir scratch{"hotshell-demo-watch"};
  const std::string project = scratch / "project";
  const std::string out = scratch / "out.txt";
  std::string extraArgs;  // set before SetUp
  pid_t child = -1;
};

// Pixels brighter than the clear colour in the rows from height × num / den down, of a PNG; -1
// when it does not decode.
int LitPixelsBelow(const std::string& file, int num, int den) {
  const std::string png = Read(file);
  DecodedImage image;
  std::string error;
  if (!DecodeImage(ByteView(reinterpret_cast<const uint8_t*>(png.data()), png.size()), 1 << 24, image, error)) {
    ADD_FAILURE() << file << ": " << error;
    return -1;
  }
  int lit = 0;
  for (int y = image.height * num / den; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
      lit += std::max({p[0], p[1], p[2]}) > 16;
    }
  return lit;
}

class DemoWatchScreenshot : public DemoWatch {
 protected:
  void SetUp() override {
    extraArgs = "--screenshot '" + shot + "'";
    DemoWatch::SetUp();
  }
  const std::string shot = scratch / "shot.png";
};

// Each restart tears the previous boot down whole: a loading screen left from an earlier boot
// would be drawn over the game (its 0 % bar in the bottom fifth), and the game would hide the
// wrong one.
TEST_F(DemoWatchScreenshot, AfterTwoEditsTheGameIsDrawnWithoutALoadingScreen) {
  ASSERT_TRUE(WaitFor("version 1.0.1: the game root started", 15)) << Read(out) << Read(scratch / "err.txt");
  Edit("\"Pebble: \"", "\"Pebble changed: \"");
  ASSERT_TRUE(WaitFor("version 1.0.2: the game root started", 5)) << Read(out);
  Edit("\"Pebble changed: \"", "\"Pebble again: \"");
  ASSERT_TRUE(WaitFor("version 1.0.3: the game root started", 5)) << Read(out);
  ASSERT_TRUE(WaitIn(scratch / "log.jsonl", "Pebble again: Hello from Pebble", 5));  // its Start hid the loader
  Stop();
  const int lit = LitPixelsBelow(shot, 4, 5);
  EXPECT_EQ(lit, 0) << "pixels of a loading screen in the bottom fifth";
}

// A version whose Update throws is drawn with the overlay; the fixed version's boot clears it, and
// stderr has counted the broken version's repeats by then.
TEST_F(DemoWatchScreenshot, TheNextVersionClearsTheErrorOverlay) {
  ASSERT_TRUE(WaitFor("version 1.0.1: the game root started", 15)) << Read(out) << Read(scratch / "err.txt");
  Edit("  self.frames = self.frames + 1\n", "  self.frames = self.frames + 1\n  local board = nil; board.score = 1\n");
  ASSERT_TRUE(WaitFor("version 1.0.2: the game root started", 5)) << Read(out);
  const std::string err = scratch / "err.txt";
  ASSERT_TRUE(WaitIn(err, "attempt to index a nil value (local 'board')", 5)) << Read(err);
  Edit("  local board = nil; board.score = 1\n", "");
  ASSERT_TRUE(WaitFor("version 1.0.3: the game root started", 5)) << Read(out);
  EXPECT_TRUE(WaitIn(err, " more times)", 2)) << "the broken version's repeats, counted at the restart: " << Read(err);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // frames of the fixed game
  Stop();
  const int lit = LitPixelsBelow(shot, 2, 3);
  EXPECT_EQ(lit, 0) << "pixels of an error overlay in the bottom third";
}

TEST_F(DemoWatch, AChangeIsPublishedAsTheNextVersionAndBootsWithinSeconds) {
  // Nothing may be edited before the first boot is reported: the change has to meet a running
  // game.
  ASSERT_TRUE(WaitFor("version 1.0.1: the game root started", 15)) << Read(out) << Read(scratch / "err.txt");
  Edit("\"Pebble: \"", "\"Pebble changed: \"");
  EXPECT_TRUE(WaitFor("1.0.2 published after a change to code/MainCode.lua; restarting the boot", 5)) << Read(out);
  ASSERT_TRUE(WaitFor("version 1.0.2: the game root started", 5)) << Read(out);
  // Looks for the text the previous edit left behind, so the order of the two edits is fixed.
  Edit("\"Pebble changed: \"", "\"Pebble again: \"");
  ASSERT_TRUE(WaitFor("version 1.0.3: the game root started", 5)) << Read(out);
  // The game logs its line once its root runs, a frame or more after the start is reported.
  const std::string logFile = scratch / "log.jsonl";
  // The log keeps the lines of earlier boots, so 1.0.2's greeting can still be found after 1.0.3
  // has started.
  EXPECT_TRUE(WaitIn(logFile, "Pebble changed: Hello from Pebble", 5)) << "1.0.2's code ran";
  EXPECT_TRUE(WaitIn(logFile, "Pebble again: Hello from Pebble", 5)) << "1.0.3's code ran";
  EXPECT_EQ(Read(logFile).find("\"level\":\"exception\""), std::string::npos) << Read(logFile);
}

TEST_F(DemoWatch, ABrokenChangeIsReportedAndTheRunningGameStays) {
  ASSERT_TRUE(WaitFor("version 1.0.1: the game root started", 15)) << Read(out) << Read(scratch / "err.txt");
  Edit("function Pebble:Update()", "function Pebble:Update( =");
  ASSERT_TRUE(WaitFor("the change to code/MainCode.lua was not published; the game runs on as 1.0.1", 5)) << Read(out);
  EXPECT_TRUE(WaitFor("code/MainCode.lua:", 1)) << "the finding names file and line: " << Read(out);
  // What check finds in a template is refused the same way.
  size_t from = Read(out).size();
  EditFile("base/Game.prefab", "\"Pebble.Root\"", "\"Pebble.Rot\"");
  Edit("function Pebble:Update( =", "function Pebble:Update()");
  ASSERT_TRUE(WaitFor("the game runs on as 1.0.1", 5, from)) << Read(out);
  EXPECT_TRUE(WaitFor("base/Game.prefab: objects[0].components[1]: unknown component type Pebble.Rot", 1, from)) << Read(out);
  // The fix is the next version: 1.0.2, as the broken attempts published nothing.
  EditFile("base/Game.prefab", "\"Pebble.Rot\"", "\"Pebble.Root\"");
  EXPECT_TRUE(WaitFor("version 1.0.2: the game root started", 5)) << Read(out);
  EXPECT_EQ(Read(out).find("restarting the boot"), Read(out).rfind("restarting the boot")) << "one restart only";
  const std::string log = Read(scratch / "log.jsonl");
  EXPECT_EQ(log.find("\"level\":\"exception\""), std::string::npos) << log;
  // A version that passes the check but throws as its root starts is said not to start.
  Edit("function Pebble:Start()", "function Pebble:Start() error(\"no pebbles\")");
  EXPECT_TRUE(WaitFor("version 1.0.3 did not start: Start: MainCode.dll.bytes: code/MainCode.lua:", 5)) << Read(out);
}

}  // namespace
}  // namespace hotshell
