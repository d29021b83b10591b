// [SECTION] Snapshots of the project
// [SECTION] Republishing and restarting
#include "app/project_watcher.h"

#include <cstdio>
#include <stdexcept>

#include "app/project_check.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "features/launcher/load_dll.h"
#include "runtimes/hotload.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// The first file that differs between two snapshots (added, removed or changed).
template <typename Snapshot>
std::string FirstChange(const Snapshot& before, const Snapshot& after) {
  for (const auto& [path, stamp] : after) {
    const auto it = before.find(path);
    if (it == before.end() || it->second != stamp) return path;
  }
  for (const auto& [path, stamp] : before)
    if (!after.contains(path)) return path;
  return "";
}

}  // namespace

// 1.0.1 -> 1.0.2: the last dot-separated number goes up by one.
std::string NextPatch(const std::string& version) {
  const size_t dot = version.rfind('.');
  const std::string last = version.substr(dot == std::string::npos ? 0 : dot + 1);
  if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos || last.size() > 9)
    throw std::runtime_error("the version \"" + version + "\" does not end in a number to raise");
  return version.substr(0, dot == std::string::npos ? 0 : dot + 1) + std::to_string(std::stoul(last) + 1);
}

// [SECTION] Snapshots of the project

ProjectWatcher::Snapshot ProjectWatcher::Take(const std::string& project) {
  Snapshot files;
  std::error_code ec;
  // A file that goes away between listing and stat (an editor's swap file) is skipped.
  for (auto it = sfs::recursive_directory_iterator(project, sfs::directory_options::skip_permission_denied, ec);
       !ec && it != sfs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    const auto time = it->last_write_time(fileEc);
    const auto size = fileEc ? 0 : it->file_size(fileEc);
    if (!fileEc) files[sfs::relative(it->path(), project, fileEc).string()] = {time, size};
  }
  return files;
}

// [SECTION] Republishing and restarting

ProjectWatcher::ProjectWatcher(PublishOptions cdn, std::string version, Say say, std::string resources,
                               std::string appVersion)
    : _cdn(std::move(cdn)),
      _version(std::move(version)),
      _say(std::move(say)),
      _resources(std::move(resources)),
      _appVersion(std::move(appVersion)) {
  _seen = Take(_cdn.project);
}

void ProjectWatcher::Frame() {
  const auto now = Clock::now();
  if (now - _lastPoll < std::chrono::milliseconds(250)) {
    ReportStart(now);
    return;
  }
  _lastPoll = now;
  Snapshot current = Take(_cdn.project);
  if (current != _seen) {
    // An editor writes in steps: publish once the files have held still for one poll.
    if (_changed.empty()) _changed = FirstChange(_seen, current);
    _seen = std::move(current);
    _changedAt = now;
    _pending = true;
    return;
  }
  if (_pending) {
    _pending = false;
    Republish();
  }
  ReportStart(now);
}

void ProjectWatcher::Republish() {
  const std::string change = _changed;
  _changed.clear();
  PublishOptions options = _cdn;
  try {
    options.version = NextPatch(_version);
    // In a child: the check loads the project's code, and this process's runtime runs the game.
    RefuseFindings(CheckInChild(_cdn.project, _resources, _appVersion), false, "demo");
    Publisher(options).Publish();
  } catch (const std::exception& e) {
    // Nothing was switched: the served release and the running game stay as they were.
    _say("the change to " + change + " was not published; the game runs on as " + _version + ":\n" + e.what());
    return;
  }
  _version = options.version;
  _say(_version + " published after a change to " + change + "; restarting the boot");
  // A full restart, as a relaunched app boots: the code state goes (the old game's scripted
  // components turn inert), and so does everything that survives scene loads (the launcher, whose
  // game has started, the loading screen, the debugger, the bridge, what the game kept): a boot
  // scene loaded beside them would bring a second loading screen, drawn over the game, while
  // the singletons answered with the old ones. The boot scene then brings a fresh launcher that
  // fetches the new configuration.
  hotload::Runtime::Main().Reset();
  if (Scene* survivors = SceneManager::survivors()) {
    std::vector<Ref<GameObject>> roots;
    for (GameObject* root : survivors->GetRootGameObjects()) roots.emplace_back(root);
    for (const Ref<GameObject>& root : roots)
      if (root) DestroyImmediate(root.get());
  }
  SceneManager::LoadScene("Start_HotFix");
  ++_restarts;
  _restartedAt = _changedAt;
  _awaitingStart = true;
}

void ProjectWatcher::ReportStart(Clock::time_point now) {
  if (!_awaitingStart) return;
  LoadDll* launcher = LoadDll::Instance();
  if (launcher && !launcher->gameStartError().empty()) {
    _awaitingStart = false;
    _say("version " + _version + " did not start: " + launcher->gameStartError());
    return;
  }
  if (!launcher || !launcher->gameRunning()) return;
  _awaitingStart = false;
  _say("version " + _version + ": the game root started " +
       Seconds(std::chrono::duration<double>(now - _restartedAt).count()) + " after the change");
}

}  // namespace hotshell::app
