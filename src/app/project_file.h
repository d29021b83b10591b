#pragma once
// A game project's project.json, read and checked: its members (see publisher.h for the form)
// and the files they name. `hotshell publish` refuses a project with findings before it writes
// anything; `hotshell check` lists them.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "services/bytes.h"

namespace hotshell::app {

struct ProjectCodeImage {
  std::string name;    // "MainCode.dll"
  std::string path;    // as project.json names it: "code/MainCode.lua"
  Bytes source;        // the Lua chunk, compiled once to prove it is one
  Bytes image;         // what is published: the source, naming its file for the errors of devices
};

class ProjectFile {
 public:
  // Reads folder/project.json and every file it names. `shellAppVersion`, when not empty, is
  // the shell's app version: the package, for `packageVersion` (empty: the project's
  // appVersion), must be for exactly that version, or every boot of the shell misses its
  // packaged manifest. Faults become findings; nothing is thrown for them.
  ProjectFile(std::string folder, const std::string& packageVersion = "", const std::string& shellAppVersion = "");

  // Each names the file or the member at fault ("project.json: hotfixDlls[1]: must be a string").
  const std::vector<std::string>& findings() const { return _findings; }
  const std::string& folder() const { return _folder; }

  // Members: absent (or of the wrong kind, which is a finding) gives the fallback.
  std::string Text(const char* member, const std::string& fallback = "") const;
  bool Flag(const char* member) const;
  int Int(const char* member) const;
  std::vector<std::string> List(const char* member) const;
  // A path inside the project folder; outside names throw (they are findings already).
  std::string File(const char* member, const std::string& relative) const;

  const std::vector<ProjectCodeImage>& codeImages() const { return _code; }  // in project.json's order
  std::string baseArchiveFolder() const;  // the folder zipped into base.bundle
  std::string baseArchiveSubPath() const;  // where base.bundle sits in the CDN folder
  std::string archiveVersion() const;      // bundlesversion, or the project's version

 private:
  void CheckMembers();
  void CheckFiles();
  void CheckAppVersion(std::string packageVersion, const std::string& shellAppVersion);

  std::string _folder;
  nlohmann::json _doc;
  std::vector<std::string> _findings;
  std::vector<ProjectCodeImage> _code;
};

// The findings as one text, a line each, for an error.
std::string FindingLines(const std::vector<std::string>& findings);

// A release key as app.json's releaseKey holds it: the text itself, or the first line of the
// file it names (hotshell keygen's release-key.pub); empty when neither is 64 lowercase hex digits.
std::string ReleaseKeyText(const std::string& key);

// What project.json says of the app its game ships in, each empty when it says nothing: the
// product and company (the window's title, the start-up line, the data folder, the app a signed
// release names) and the release key (64 hex digits) its releases are signed for.
struct ProjectIdentity {
  std::string productName, companyName, releaseKey;

  // Reads only these members of folder/project.json; throws naming the file or the member at fault.
  static ProjectIdentity Read(const std::string& folder);
  // What `run --project` and `demo --project` boot with: the names over app.json's, and the key
  // unless one was given already (--release-key).
  void ApplyTo(EngineConfig& config) const;
};

}  // namespace hotshell::app
