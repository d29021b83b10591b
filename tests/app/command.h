#pragma once
// Runs the hotshell executable with arguments and reads back its exit code and stderr.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace hotshell::testing {

// `arguments` are passed to a shell as written; stdout is dropped, stderr goes to errFile.
// `environment` ("NAME='value' ...") is set for the command alone.
inline std::pair<int, std::string> RunCommand(const std::string& arguments, const std::string& errFile,
                                              const std::string& environment = "") {
  const std::string command = (environment.empty() ? "" : "env " + environment + " ") + HOTSHELL_BINARY + " " +
                              arguments + " >/dev/null 2>'" + errFile + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(errFile);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

}  // namespace hotshell::testing
