#pragma once
// Benches that run the hotshell executable as a child process: the game they boot, published by
// it, and the child started with its output dropped.
#include <fcntl.h>
#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace hotshell::bench {

// Starts a program with stdout and stderr on /dev/null and the bench's environment after
// extraEnv's entries (which therefore win); exits the bench when it cannot start.
inline pid_t SpawnQuiet(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  return pid;
}

// Publishes a project onto the CDN and into a package under out; the CDN URL of its release
// folder, served at base. Exits the bench when publishing fails.
inline std::string PublishGame(const std::string& project, const std::string& out, const std::string& base) {
  const std::string publish = std::string("'") + HOTSHELL_BINARY + "' publish '" + project + "' --out '" + out +
                              "' --base-url '" + base + "' >/dev/null 2>&1";
  if (std::system(publish.c_str()) != 0) {
    std::fprintf(stderr, "cannot publish %s\n", project.c_str());
    std::exit(1);
  }
  for (const auto& e : std::filesystem::directory_iterator(out + "/cdn"))
    if (e.is_directory()) return base + e.path().filename().string() + "/";
  std::fprintf(stderr, "no release folder in %s/cdn\n", out.c_str());
  std::exit(1);
}

}  // namespace hotshell::bench
