#pragma once
// What the fault suite and the kill soak share: the sample game's releases published once per
// test process, a rig that boots the real hotshell binary as a child process against a loopback
// CDN serving one of them, and the data-folder check.
//
// [SECTION] Releases
// [SECTION] Child processes
// [SECTION] The rig
// [SECTION] The data-folder check
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_cdn.h"

namespace hotshell::testing {

inline constexpr const char* kAppVersion = "1.0.0";
inline constexpr const char* kGameReady = "Kiln: game ready (version ";
// The cached names a boot of the sample game may write, and the settings keys that name them.
inline constexpr const char* kMetadataImage = "Hotshell.Engine.UI.dll.bytes";
inline constexpr const char* kEngineMetadataImage = "Hotshell.Engine.dll.bytes";
inline constexpr const char* kCoreImage = "Kiln.Core.dll.bytes";
inline constexpr const char* kMainImage = "MainCode.dll.bytes";
inline constexpr const char* kBackground = "kiln_bg.png";

// [SECTION] Releases

// The sample game published for the app version 1.0.0 (the package), as 1.0.1 onto a CDN
// folder ("v1"), and that folder again with a changed 1.0.2 on top ("v2"), for an update. Made
// once per process; the configuration names a placeholder base URL that a rig replaces with its
// CDN's.
struct Releases {
  static const Releases& Get();
  std::string package;       // the package data folder
  std::string v1, v2;        // CDN roots
  std::string cdnFolder;     // "Kiln_.../", the folder below a CDN root
  static constexpr const char* kPlaceholderBase = "http://127.0.0.1:1/";

 private:
  Releases() = default;
  std::shared_ptr<TempDir> _out;
};

// [SECTION] Child processes

struct ChildResult {
  int exitCode = -1;     // when it exited
  int signal = 0;        // when a signal ended it
  long maxRssKiB = 0;    // its peak resident memory
  double seconds = 0;
  bool overran = false;  // the parent had to kill it at its limit
  std::string Describe() const;
};

// Runs the hotshell binary with these arguments, output to `outputFile`. It is killed (SIGKILL)
// at `killAt` when one is given, and in any case at `limit`, which then counts as an overrun.
// `launcher`, when given, is a command (full path first) that runs the binary and its arguments.
ChildResult RunHotshell(const std::vector<std::string>& args, const std::string& outputFile,
                        std::chrono::milliseconds limit, std::optional<std::chrono::microseconds> killAt = {},
                        const std::vector<std::string>& launcher = {});

// [SECTION] The rig

struct BootOptions {
  double seconds = 20;        // the run's own bound (--seconds); most runs end on untilLog
  std::string untilLog = kGameReady;  // --until-log; empty: run to the bound
  int crashAfterWrite = 0;    // --crash-after-write
  std::optional<std::chrono::microseconds> killAt;  // SIGKILL from the parent
  // Root without its override of file permissions, as an app's own user is: a folder owned by
  // another user is then not writable (needs root to set up; the caller skips otherwise).
  bool ownerPermissionsOnly = false;
};

struct BootOutcome {
  ChildResult child;
  std::vector<nlohmann::json> trace;
  std::string log;  // the JSON lines of the log stream
  size_t Count(const std::string& event) const;
  bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  bool GameReady() const { return Logged(kGameReady); }
  std::string LastStage() const;
  int Writes() const { return static_cast<int>(Count("cache_write") + Count("settings_set")); }
};

// One device: a CDN serving a copy of a release, the app's resources with short deadlines (so a
// stall or a trickle is cut in about a second), and a writable data folder that outlives its boots.
class BootRig {
 public:
  explicit BootRig(const std::string& release);
  TestCdn& cdn() { return *_cdn; }
  // The path a fault names for a file of the release: "Kiln_.../GameConf/hotUpdateConf.json".
  std::string PathOf(const std::string& relative) const { return Releases::Get().cdnFolder + relative; }
  std::string Bytes(const std::string& relative) const;  // the file the CDN holds
  void Put(const std::string& relative, const std::string& bytes) const;
  void ServeRelease(const std::string& release);  // replaces the CDN's files (an update, a rollback)
  const std::string& data() const { return _data.path(); }
  // Another server in front of the served folder (a real web server, an edge): boots ask it, and
  // the configuration names it.
  const std::string& served() const { return _served; }
  void UseServer(const std::string& baseUrl);
  const std::string& resources() const { return _resources; }
  void EditApp(const std::function<void(nlohmann::json&)>& edit) const;  // resources/app.json
  void UseData(const std::string& from);  // starts from a copy of another data folder
  BootOutcome Boot(const BootOptions& options);

 private:
  TempDir _root{"hotshell-faults"};
  TempDir _data{"hotshell-faults-data"};
  std::unique_ptr<TestCdn> _cdn;
  std::string _resources, _served;
  std::string _server;  // the base URL boots ask; the test CDN's unless UseServer named another
  int _boots = 0;
};

// [SECTION] The data-folder check

// What the folder must look like after any boot, killed or not: no file but the settings store and
// the cache names; every cached file byte for byte the CDN's copy of some release (never a part,
// an error page or damaged bytes); every settings value absent, the app version or a published
// version. After a boot that reached the game (`complete`), each key also names exactly its file:
// the launcher writes a copy before it moves the key, and a kill between the two may leave a key
// naming a copy that is gone or of another release, which the next read's digest check drops.
// Temporaries of interrupted writes are allowed only when `temporariesAllowed` (the next start
// removes them). Returns the problems found, empty when there are none.
std::vector<std::string> CheckDataFolder(const std::string& data, bool complete, bool temporariesAllowed);

}  // namespace hotshell::testing
