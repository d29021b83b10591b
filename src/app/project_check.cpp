// [SECTION] Code images
// [SECTION] The base archive's path
// [SECTION] Templates and scenes
#include "app/project_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/project_file.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "runtimes/hotload.h"
#include "services/fs.h"

namespace hotshell::app {
namespace {

// "1 code image", "2 code images".
std::string Count(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

namespace sfs = std::filesystem;

ByteView View(const std::string& text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

// [SECTION] Code images

// The images in the order the launcher loads them: hotfixDlls, then the main code image unless
// hotfixDlls already placed it.
std::vector<std::string> LoadOrder(const ProjectFile& p) {
  std::vector<std::string> order;
  for (const std::string& name : p.List("hotfixDlls"))
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  if (std::find(order.begin(), order.end(), "MainCode.dll") == order.end()) order.push_back("MainCode.dll");
  return order;
}

// Loads what a device has loaded by the code image stage: every metadata image, then the code
// images in order. Returns the main code image, or none when it did not load.
std::shared_ptr<hotload::CodeImage> LoadCode(const ProjectFile& p, std::vector<std::string>& findings) {
  hotload::Runtime& runtime = hotload::Runtime::Main();
  std::vector<std::string> modules = hotload::NativeModules();
  for (const char* list : {"aotWebDlls", "aotLocalDlls"})
    for (const std::string& m : p.List(list)) modules.push_back(m);
  for (const std::string& m : modules) runtime.LoadMetadata(View(hotload::MetadataImage(m)), hotload::Mode::Superset);

  const std::vector<std::string> order = LoadOrder(p);
  for (const ProjectCodeImage& image : p.codeImages())
    if (std::find(order.begin(), order.end(), image.name) == order.end())
      findings.push_back("project.json: codeImages." + image.name +
                         ": published but never loaded (the launcher loads hotfixDlls, then MainCode.dll)");
  std::shared_ptr<hotload::CodeImage> main;
  for (const std::string& name : order) {
    const auto image = std::find_if(p.codeImages().begin(), p.codeImages().end(),
                                    [&](const ProjectCodeImage& i) { return i.name == name; });
    if (image == p.codeImages().end()) return nullptr;  // a finding of the project file already
    try {
      auto loaded = runtime.LoadCodeImage(image->image, name);
      if (name == "MainCode.dll") main = loaded;
    } catch (const ScriptError& e) {
      findings.push_back(std::string(e.what()) + " (loading code image " + name + ")");
      return nullptr;  // the launcher stops at an image that does not load
    }
  }
  return main;
}

// [SECTION] The base archive's path

// The launcher asks the main code image where base.bundle sits; publish puts it at
// baseArchiveSubPath. The two must agree or devices on a hot-update release find no archive.
void CheckArchivePath(const hotload::CodeImage& main, const ProjectFile& p, std::vector<std::string>& findings) {
  const hotload::CodeType* type = main.FindType("Kiln.AssetBundleManager");
  if (!type) return findings.push_back("MainCode.dll: defines no type Kiln.AssetBundleManager, which the launcher "
                                       "asks for the base archive's path");
  const hotload::CodeMethod* method = type->FindMethod("GetAssetsBundleWebRequestSubPath");
  if (!method) return findings.push_back("MainCode.dll: Kiln.AssetBundleManager has no public function "
                                         "GetAssetsBundleWebRequestSubPath(name)");
  if (method->takesSelf())
    return findings.push_back("MainCode.dll: Kiln.AssetBundleManager.GetAssetsBundleWebRequestSubPath must be static: "
                              "define it with a dot, not a colon");
  const Value args[] = {std::string("base.bundle")};
  Value result;
  try {
    result = method->Invoke(nullptr, args);
  } catch (const std::exception& e) {
    return findings.push_back("MainCode.dll: GetAssetsBundleWebRequestSubPath(\"base.bundle\") fails: " +
                              std::string(e.what()));
  }
  const std::string* path = std::get_if<std::string>(&result);
  if (!path) return findings.push_back("MainCode.dll: GetAssetsBundleWebRequestSubPath(\"base.bundle\") returns no text");
  if (*path != p.baseArchiveSubPath())
    findings.push_back("project.json: baseArchiveSubPath: \"" + p.baseArchiveSubPath() +
                       "\", but GetAssetsBundleWebRequestSubPath(\"base.bundle\") returns \"" + *path +
                       "\": devices would download the base archive from where it is not");
}

// An archive at a path that stays the same from release to release can be served by an edge
// that cached an older release's copy beside this release's code. Not a finding: the boot
// still works, and a manifest with the archive's digest makes such a mix restart.
void CheckArchiveVersioned(const ProjectFile& p, std::vector<std::string>& warnings) {
  const std::string path = p.baseArchiveSubPath(), version = p.archiveVersion();
  if (version.empty() || path.find(version) != std::string::npos) return;
  warnings.push_back("project.json: baseArchiveSubPath: \"" + path + "\" does not name the archive's version " +
                     version + ": an edge that cached an older release's archive there would serve it to this "
                     "release's code (the default is \"AssetBundles/" + version + "/base.bundle\")");
}

// [SECTION] Templates and scenes

// Returns how many files were checked.
size_t CheckTemplates(const std::string& folder, const std::string& shown, std::vector<std::string>& findings) {
  if (!fs::Exists(fs::Join(folder, "Game.prefab")))
    findings.push_back(shown + ": no Game.prefab, the game root the launcher instantiates");
  std::vector<sfs::path> files;
  for (const auto& entry : sfs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && (entry.path().extension() == ".prefab" || entry.path().extension() == ".scene"))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const sfs::path& path : files) {
    const std::string file = shown + "/" + sfs::relative(path, folder).generic_string();
    const Bytes bytes = fs::ReadAll(path.string());
    const std::string text(bytes.begin(), bytes.end());
    try {
      for (std::string& f : Template::Parse(text, file)->Check()) findings.push_back(std::move(f));
    } catch (const std::exception& e) {
      findings.push_back(e.what());
    }
  }
  return files.size();
}

}  // namespace

std::vector<std::string> ProjectCheck::Run() {
  const ProjectFile p(_project, "", _shellAppVersion);
  std::vector<std::string> findings = p.findings();
  _checked = {"project.json"};
  _warnings.clear();
  if (p.codeImages().empty()) return findings;  // nothing sound enough to run
  const auto main = LoadCode(p, findings);
  _checked.push_back(Count(p.codeImages().size(), "code image", "code images"));
  if (main) CheckArchivePath(*main, p, findings);
  CheckArchiveVersioned(p, _warnings);
  if (!main) return findings;  // templates name the game's types: without its code they cannot be judged
  const std::string archive = p.Text("baseArchive", "base");
  if (const auto folder = fs::JoinInside(_project, archive); folder && fs::FolderExists(*folder))
    _checked.push_back(Count(CheckTemplates(*folder, archive, findings), "template or scene", "templates and scenes"));
  return findings;
}

// [SECTION] Command

int CheckCommand(const std::string& project, const std::string& shellAppVersion) {
  ProjectCheck check(project, shellAppVersion);
  std::vector<std::string> findings;
  try {
    findings = check.Run();
  } catch (const std::exception& e) {
    findings.push_back(e.what());
  }
  for (const std::string& w : check.warnings()) std::fprintf(stderr, "warning: %s\n", w.c_str());
  std::string checked;
  for (const std::string& c : check.checked()) checked += (checked.empty() ? "" : ", ") + c;
  if (findings.empty()) {
    std::printf("%s: no findings (%s)\n", project.c_str(), checked.c_str());
    return 0;
  }
  for (const std::string& f : findings) std::fprintf(stderr, "%s\n", f.c_str());
  std::fprintf(stderr, "%s: %zu finding%s\n", project.c_str(), findings.size(), findings.size() == 1 ? "" : "s");
  return 1;
}

std::vector<std::string> CheckInChild(const std::string& project, const std::string& resources,
                                      const std::string& appVersion) {
  std::vector<std::string> args = {"hotshell", "check", project, "--resources", resources};
  if (!appVersion.empty()) args.insert(args.end(), {"--app-version", appVersion});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error(std::string("cannot run the check: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string err;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      err.append(buffer, static_cast<size_t>(n));
    }
  }
  close(pipeFds[0]);
  if (spawned != 0) throw std::runtime_error(std::string("cannot run the check: ") + std::strerror(spawned));
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return {};
  std::vector<std::string> findings;
  for (size_t at = 0; at < err.size();) {
    const size_t end = std::min(err.find('\n', at), err.size());
    findings.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  // The last line is the count; a check that did not finish says why in its lines.
  if (code == 1 && !findings.empty() && findings.size() > 1) findings.pop_back();
  if (code != 1) findings.push_back("the check ended with " + std::to_string(code));
  return findings;
}

void RefuseFindings(const std::vector<std::string>& findings, bool force, const char* command) {
  if (findings.empty()) return;
  if (!force)
    throw std::runtime_error(FindingLines(findings) + "\n" + std::to_string(findings.size()) + " finding" +
                             (findings.size() == 1 ? "" : "s") + " of hotshell check: nothing was published" +
                             " (--force publishes anyway)");
  for (const std::string& f : findings) std::fprintf(stderr, "hotshell %s: warning: %s\n", command, f.c_str());
}

}  // namespace hotshell::app
