#pragma once
// Runs the hotshell executable on a boot scene of our own and reads back its log stream.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hotshell::testing {

class RunTest : public ::testing::Test {
 protected:
  // The boot scene: the given objects' JSON, beside the shipped app identity.
  void BootScene(const std::string& objects) {
    std::filesystem::copy_file(std::string(HOTSHELL_SOURCE_RESOURCES) + "/app.json", resources / "app.json");
    resources.Write("Start_HotFix.scene", "{\"objects\": [" + objects + "]}");
  }

  // Runs `hotshell run` headless with the extra arguments; returns the exit code.
  int Run(const std::string& extra) {
    const std::string command = std::string(HOTSHELL_BINARY) + " run --headless --frames 30 --fps 0 --resources '" +
                                resources.path() + "' --data '" + data.path() + "' --package '" + data.path() +
                                "' --log-jsonl '" + (data / "log.jsonl") + "' " + extra + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The log lines of one level, as the JSONL sink wrote them.
  std::vector<std::string> Lines(const std::string& level) const {
    std::ifstream in(data / "log.jsonl");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find("\"level\":\"" + level + "\"") != std::string::npos) out.push_back(line);
    return out;
  }

  TempDir resources{"hotshell-run-res"};
  TempDir data{"hotshell-run-data"};
};

inline const char* kBridgeObjects =
    R"({"id": 1, "name": "AndroidMgr", "components": [{"type": "Transform"}, {"type": "Hotshell.Bridge.AndroidMgr"}]},
       {"id": 2, "name": "AndroidMsgReceive",
        "components": [{"type": "Transform"}, {"type": "Hotshell.Bridge.AndroidMsgReceive"}]})";

}  // namespace hotshell::testing
