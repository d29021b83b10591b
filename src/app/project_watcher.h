#pragma once
// demo --watch: republishes a game project onto the CDN folder being served on every change
// and restarts the boot, as a relaunched app would boot the new version.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/publisher.h"

namespace hotshell::app {

class ProjectWatcher {
 public:
  using Say = std::function<void(const std::string& line)>;
  // cdn: how the served release was published; version: the version it has now; resources and
  // appVersion: the shell the project is checked against before each publish.
  ProjectWatcher(PublishOptions cdn, std::string version, Say say, std::string resources, std::string appVersion);

  // Called after every frame; polls the project a few times a second.
  void Frame();
  int restarts() const { return _restarts; }  // boots restarted for a published change

 private:
  // What a change is judged by: each regular file's modification time and size.
  using Snapshot = std::map<std::string, std::pair<std::filesystem::file_time_type, uintmax_t>>;
  using Clock = std::chrono::steady_clock;

  static Snapshot Take(const std::string& project);
  void Republish();
  void ReportStart(Clock::time_point now);

  PublishOptions _cdn;
  std::string _version;  // the version the served release has
  Say _say;
  std::string _resources, _appVersion;
  Snapshot _seen;
  std::string _changed;  // the first file changed since the last publish
  bool _pending = false, _awaitingStart = false;
  int _restarts = 0;
  Clock::time_point _lastPoll, _changedAt, _restartedAt;
};

// 1.0.1 -> 1.0.2: the last dot-separated number goes up by one. Throws std::runtime_error for a
// version that does not end in a number.
std::string NextPatch(const std::string& version);

}  // namespace hotshell::app
