#pragma once
// hotshell check: everything `hotshell publish` refuses, found without writing a file, and
// then the contract the shell holds a game to, checked by loading the game's code into a real
// hot-load runtime as the launcher would:
//  - every code image loads, in the launcher's order (hotfixDlls, then MainCode.dll), and every
//    image of codeImages is loaded by it;
//  - the main code image defines Kiln.AssetBundleManager.GetAssetsBundleWebRequestSubPath, which
//    returns text for "base.bundle", and that text is baseArchiveSubPath (where publish puts
//    the archive, and where devices on a hot-update release download it from), and names the
//    archive's version (a warning only);
//  - the base archive holds Game.prefab, the game root;
//  - every template (.prefab) and scene (.scene) of the base archive parses and names only
//    component types and fields that exist natively or in the game's code images.
#include <string>
#include <vector>

namespace hotshell::app {

class ProjectCheck {
 public:
  // `shellAppVersion` as for publish (project_file.h); empty: not checked.
  ProjectCheck(std::string project, std::string shellAppVersion)
      : _project(std::move(project)), _shellAppVersion(std::move(shellAppVersion)) {}

  // Every finding, each naming the file or member at fault; none when the project is sound.
  // Loads the project's code into the process's hot-load runtime.
  std::vector<std::string> Run();
  const std::vector<std::string>& checked() const { return _checked; }  // what was looked at, for the summary
  // What Run found risky but not wrong (an archive path without its version): printed, exit 0.
  const std::vector<std::string>& warnings() const { return _warnings; }

 private:
  std::string _project, _shellAppVersion;
  std::vector<std::string> _checked, _warnings;
};

int CheckCommand(const std::string& project, const std::string& shellAppVersion);  // 0: no findings, 1: some

// The same check in a process of its own (this executable's `check` command), for a caller whose
// hot-load runtime and registry hold a running game: loading the project's code here would
// redefine the types the game runs on. `resources` and `appVersion` name the shell as `check
// --resources --app-version` do (appVersion empty: app.json's). Throws std::runtime_error when
// the check cannot be run.
std::vector<std::string> CheckInChild(const std::string& project, const std::string& resources,
                                      const std::string& appVersion);

// What publish and demo do before writing: every finding refuses the release (a
// std::runtime_error listing them, as `check` prints them) unless `force`, which prints one
// warning line per finding on stderr instead.
void RefuseFindings(const std::vector<std::string>& findings, bool force, const char* command);

}  // namespace hotshell::app
