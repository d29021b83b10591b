// SDL is opened by the first call that needs it: a headless run never loads it, a run that draws
// does. Runs the real executable on a boot scene of our own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_fixture.h"

extern char** environ;

namespace hotshell {
namespace {

using Clock = std::chrono::steady_clock;

class SdlOnDemand : public testing::RunTest {
 protected:
  void SetUp() override { BootScene(""); }

  // `hotshell run --headless` with more arguments and environment entries; output dropped.
  pid_t Start(const std::vector<std::string>& extra, const std::vector<std::string>& environment) {
    std::vector<std::string> args = {HOTSHELL_BINARY, "run",    "--headless",  "--resources", resources.path(),
                                     "--data",        data.path(), "--package", data.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // The exit status, or -1 when the run is still going after `limit` (it is then killed).
  static int WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
  }

  static std::string Read(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(SdlOnDemand, OnlyARunThatDrawsOpensSdl) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    bool opensSdl;
  } cases[] = {
      {"headless", {}, false},
      {"headless with a screenshot, drawn offscreen", {"--screenshot", data / "shot.png"}, true},
  };
  for (const Case& c : cases) {
    // The dynamic loader names every library it opens, in a file per process.
    const std::string loads = data / "loads";
    std::filesystem::remove_all(loads);
    std::filesystem::create_directories(loads);
    std::vector<std::string> extra = {"--frames", "3", "--fps", "0"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    const pid_t pid = Start(extra, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + loads + "/ld"});
    ASSERT_GT(pid, 0) << c.what;
    const int status = WaitFor(pid, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
    std::string opened;
    for (const auto& e : std::filesystem::directory_iterator(loads)) opened += Read(e.path().string());
    ASSERT_NE(opened.find("liblua5.4"), std::string::npos) << c.what << ": the loader named nothing";
    EXPECT_EQ(opened.find("libSDL2") != std::string::npos, c.opensSdl) << c.what;
  }
  EXPECT_TRUE(std::filesystem::exists(data / "shot.png"));
}

// Nobody reads SDL's events in a headless run, so SDL must not take Ctrl-C and SIGTERM for a
// quit event: the run would go on to its end.
TEST_F(SdlOnDemand, AHeadlessRunStopsOnCtrlC) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
  } cases[] = {
      {"the silent output of our own", {}},
      {"an SDL audio driver named", {"SDL_AUDIODRIVER=dummy"}},
  };
  for (const Case& c : cases) {
    const std::string trace = data / "trace.jsonl";
    std::filesystem::remove(trace);
    const pid_t pid = Start({"--seconds", "60", "--trace", trace}, c.environment);
    ASSERT_GT(pid, 0) << c.what;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Read(trace).find("\"first_frame\"") == std::string::npos && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    const int status = WaitFor(pid, std::chrono::seconds(10));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.what << ": status " << status;
  }
}

}  // namespace
}  // namespace hotshell
