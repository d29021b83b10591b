#pragma once
// hotshell new DIR: a game project to start from, one that passes `hotshell check` and boots in
// `hotshell demo --project DIR`: a title, a button wired to the game's code, a count of its taps
// kept in the settings store, a text from a data file on the CDN, and a README of its own.
#include <string>

namespace hotshell::app {

struct NewProjectOptions {
  std::string folder;      // made; refused when it exists and is not empty
  std::string name;        // the product name; empty: the folder's own name
  std::string company = "My Studio";
  std::string appVersion;  // the shell's app version, which the package is for
};

int NewProjectCommand(const NewProjectOptions& options);  // 0: written; 1: refused (said on stderr)

}  // namespace hotshell::app
