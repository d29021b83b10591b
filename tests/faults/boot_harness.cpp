/*
 * Runs the real hotshell binary against a test CDN and judges what it leaves behind. Two releases
 * of the sample game are published once per process, and a rig copies one into its own served
 * folder, so tests can alter it without touching the shared output. Each boot starts a child
 * process, waits for its end or kills it, and only then reads the trace and log it wrote. The data
 * folder stays in place between boots of one rig, so a later boot meets what an earlier one left.
 * The folder check compares cached files byte for byte with the published copies, then compares
 * the stored settings with those files.
 */
#include "faults/boot_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/publisher.h"
#include "support/trace_reader.h"

// posix_spawn takes the environment as an argument, and passing this one gives the child the test
// process's own variables.
extern char** environ;

namespace hotshell::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that is missing or does not open reads as an empty string, not as an error. Boot relies
// on this when a child ends before it has created its log.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa" and ends. The searched text must not be
// empty, since an empty string is found at every position.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// [SECTION] Releases

const Releases& Releases::Get() {
  // Rows run on several threads, and a function-local static is initialised once while other
  // callers wait, so the costly publishing happens a single time and all rigs share the result.
  static const Releases releases = [] {
    Releases r;
    // The releases object holds the temporary folder, because the paths stored below point into it
    // and must stay valid for as long as the static lives.
    r._out = std::make_shared<TempDir>("hotshell-faults-releases");
    const TempDir& out = *r._out;
    auto publish = [](const std::string& project, const std::string& into, const std::string& version, bool cdn) {
      app::PublishOptions o;
      o.project = project;
      o.out = into;
      o.version = version;
      o.baseUrl = kPlaceholderBase;
      o.cdn = cdn;
      // One call publishes either the package or the CDN files, so v1 needs two calls into the
      // same folder.
      o.package = !cdn;
      app::Publisher publisher(o);
      publisher.Publish();
      return publisher.cdnFolder();
    };
    publish(HOTSHELL_SAMPLE_GAME, out / "v1", kAppVersion, false);
    r.cdnFolder = publish(HOTSHELL_SAMPLE_GAME, out / "v1", "", true);
    // 1.0.2 changes both code images, so every cached image of the update differs from 1.0.1's.
    const std::string changed = out / "project-1.0.2";
    fs::copy(HOTSHELL_SAMPLE_GAME, changed, fs::copy_options::recursive);
    // The added first line is a Lua comment: the bytes of the images change while the game's
    // behaviour stays the same.
    for (const char* code : {"code/MainCode.lua", "code/Kiln.Core.lua"})
      WriteFile(fs::path(changed) / code, "-- 1.0.2\n" + ReadFile(fs::path(changed) / code));
    // The copy comes before the 1.0.2 publish, so that publish writes into a folder that already
    // holds the 1.0.1 release, as on a CDN that has been updated.
    fs::copy(out / "v1", out / "v2", fs::copy_options::recursive);
    publish(changed, out / "v2", "1.0.2", true);
    r.package = out / "v1/package";
    r.v1 = out / "v1/cdn";
    r.v2 = out / "v2/cdn";
    return r;
  }();
  return releases;
}

// [SECTION] Child processes

std::string ChildResult::Describe() const {
  // A child stopped at its limit after 8 seconds with a peak of 40960 KiB reads "killed by signal
  // 9, 40 MiB peak, 8.000000 s (overran its limit)".
  std::string s = signal ? "killed by signal " + std::to_string(signal) : "exit " + std::to_string(exitCode);
  s += ", " + std::to_string(maxRssKiB / 1024) + " MiB peak, " + std::to_string(seconds) + " s";
  return overran ? s + " (overran its limit)" : s;
}

ChildResult RunHotshell(const std::vector<std::string>& args, const std::string& outputFile,
                        std::chrono::milliseconds limit, std::optional<std::chrono::microseconds> killAt,
                        const std::vector<std::string>& launcher) {
  // A launcher goes in front of the binary and becomes argv[0]. posix_spawn does not search PATH,
  // so that first entry has to be a full or relative path.
  std::vector<std::string> all = launcher;
  all.push_back(HOTSHELL_BINARY);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of the vector above, which must not change or grow until
  // the spawn has returned.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The file actions run in order: descriptor 1 is opened on the output file first, then copied to
  // 2, so both streams land in one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto started = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + all[0]);

  // The child's end is a readable pidfd: poll waits for it, for the kill moment or the limit.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  ChildResult result;
  auto waitUntil = [&](Clock::time_point until) {
    for (;;) {
      // The time left is computed anew on each turn, so a poll interrupted by a signal goes on
      // waiting for the rest and does not start the whole wait again.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{pidfd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) > 0) return true;
    }
  };
  bool ended = false;
  // A planned kill replaces the limit and does not count as an overrun. If the child ends before
  // that moment it is not killed, and its normal exit status is reported.
  if (killAt) {
    ended = waitUntil(started + *killAt);
    if (!ended) kill(pid, SIGKILL);
  }
  if (!ended && !killAt) {
    ended = waitUntil(started + limit);
    if (!ended) {
      result.overran = true;
      // The child has not been reaped yet, so its pid cannot have been given to another process
      // when the signal is sent.
      kill(pid, SIGKILL);
    }
  }
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and reports the usage of that child alone, which matters because several
  // run at once; a total over all children would mix their peaks. Linux gives ru_maxrss in KiB. An
  // interrupted wait is repeated.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (pidfd >= 0) close(pidfd);
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  result.maxRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// [SECTION] The rig

size_t BootOutcome::Count(const std::string& event) const {
  // An entry without an "event" key reads as an empty name and so is not counted; each match adds
  // one.
  size_t n = 0;
  for (const auto& e : trace) n += e.value("event", "") == event;
  return n;
}

std::string BootOutcome::LastStage() const {
  // Later stage events overwrite earlier ones, and a trace without one gives an empty string.
  std::string stage;
  for (const auto& e : trace)
    if (e.value("event", "") == "stage") stage = e.value("name", "");
  return stage;
}

BootRig::BootRig(const std::string& release) {
  // Short deadlines: a small request gives up after half a second, a large one after a second
  // below 1 KiB/s; bodies past 32 MiB fail.
  _resources = _root / "resources";
  fs::create_directories(_resources);
  // Everything but app.json is copied unchanged; that file is parsed from the sources and written
  // with the limits below, so the source resources are not modified.
  for (const auto& entry : fs::directory_iterator(HOTSHELL_SOURCE_RESOURCES))
    if (entry.path().filename() != "app.json")
      fs::copy(entry.path(), fs::path(_resources) / entry.path().filename(), fs::copy_options::recursive);
  nlohmann::json app = nlohmann::json::parse(ReadFile(fs::path(HOTSHELL_SOURCE_RESOURCES) / "app.json"));
  app["limits"]["smallRequestSeconds"] = 0.5;
  app["limits"]["lowSpeedBytesPerSec"] = 1024;
  app["limits"]["lowSpeedSeconds"] = 1;
  // 32 << 20 is 33554432 bytes, or 32 MiB.
  app["limits"]["responseBytes"] = 32 << 20;
  WriteFile(fs::path(_resources) / "app.json", app.dump(2));
  _served = _root / "cdn";
  TestCdn::Options options;
  options.folder = _served;
  options.threads = 16;
  fs::create_directories(_served);
  // The CDN has to exist before the first release is served, because its base URL is written into
  // the configuration.
  _cdn = std::make_unique<TestCdn>(options);
  ServeRelease(release);
}

void BootRig::ServeRelease(const std::string& release) {
  // The address is taken from the CDN only the first time, so one set through UseServer survives a
  // change of release.
  if (_server.empty()) _server = _cdn->BaseUrl();
  // Wiping the folder also drops whatever Put wrote: a test that damages a manifest and then
  // serves a release again gets the published files back.
  fs::remove_all(_served);
  fs::copy(release, _served, fs::copy_options::recursive);
  const fs::path configuration = fs::path(_served) / PathOf("GameConf/hotUpdateConf.json");
  WriteFile(configuration, Replaced(ReadFile(configuration), Releases::kPlaceholderBase, _server));
}

void BootRig::UseServer(const std::string& baseUrl) {
  const fs::path configuration = fs::path(_served) / PathOf("GameConf/hotUpdateConf.json");
  // The placeholder is already gone from the served configuration, so the present address is what
  // gets replaced. It must be stored afterwards, since the next boot's --cdn argument and the next
  // call here both start from it.
  WriteFile(configuration, Replaced(ReadFile(configuration), _server, baseUrl));
  _server = baseUrl;
}

void BootRig::EditApp(const std::function<void(nlohmann::json&)>& edit) const {
  const fs::path file = fs::path(_resources) / "app.json";
  nlohmann::json app = nlohmann::json::parse(ReadFile(file));
  edit(app);
  WriteFile(file, app.dump(2));
}

// Reads the file from the served folder, so faults set on the CDN do not show in the result.
std::string BootRig::Bytes(const std::string& relative) const { return ReadFile(fs::path(_served) / PathOf(relative)); }

void BootRig::Put(const std::string& relative, const std::string& bytes) const {
  WriteFile(fs::path(_served) / PathOf(relative), bytes);
}

void BootRig::UseData(const std::string& from) {
  fs::remove_all(_data.path());
  fs::copy(from, _data.path(), fs::copy_options::recursive);
}

BootOutcome BootRig::Boot(const BootOptions& o) {
  // The running number keeps the trace, log and output of each boot in files of their own, so a
  // second boot does not overwrite the first one's.
  const std::string name = std::to_string(++_boots);
  const std::string trace = _root / ("trace-" + name + ".jsonl"), log = _root / ("log-" + name + ".jsonl");
  std::ostringstream seconds;
  seconds << o.seconds;
  std::vector<std::string> args = {"run", "--headless", "--fps", "60", "--seconds", seconds.str(), "--resources",
                                   _resources, "--package", Releases::Get().package, "--data", _data.path(),
                                   "--cdn", _server + Releases::Get().cdnFolder, "--trace", trace,
                                   "--log-jsonl", log};
  if (!o.untilLog.empty()) args.insert(args.end(), {"--until-log", o.untilLog});
  if (o.crashAfterWrite > 0) args.insert(args.end(), {"--crash-after-write", std::to_string(o.crashAfterWrite)});
  // Room for start-up and shut-down beyond the run's own bound, slower under the sanitizers.
  const auto limit = std::chrono::milliseconds(static_cast<long>(o.seconds * 1000) + 30000);
  BootOutcome outcome;
  std::vector<std::string> launcher;
  // Dropped from the bounding set, these capabilities are gone from the binary setpriv starts.
  if (o.ownerPermissionsOnly)
    launcher = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner", "--"};
  outcome.child = RunHotshell(args, _root / ("output-" + name + ".txt"), limit, o.killAt, launcher);
  outcome.trace = TraceReader(trace).Events();
  outcome.log = ReadFile(log);
  return outcome;
}

// [SECTION] The data-folder check

namespace {

// Every published copy of each cached name, by version.
using Published = std::map<std::string, std::map<std::string, std::string>>;

// Maps a cached name to its bytes per version. The CDN's image names carry the version as a
// prefix, such as 1.0.1_, while the cached names do not, so the prefix is added only for reading.
// The background has the same name in both releases.
const Published& PublishedCopies() {
  static const Published published = [] {
    const Releases& r = Releases::Get();
    Published p;
    for (const auto& [root, version] : {std::pair{r.v1, "1.0.1"}, std::pair{r.v2, "1.0.2"}}) {
      for (const char* image : {kMetadataImage, kEngineMetadataImage, kCoreImage, kMainImage})
        p[image][version] = ReadFile(fs::path(root) / r.cdnFolder / "HotUpdate" / (std::string(version) + "_" + image));
      p[kBackground][version] = ReadFile(fs::path(root) / r.cdnFolder / "StreamingAssets" / kBackground);
    }
    return p;
  }();
  return published;
}

// A failed query gives false, so only a store that can be read and is really empty is excused.
bool HasNoTables(sqlite3* db) {
  sqlite3_stmt* count = nullptr;
  bool none = false;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &count, nullptr) == SQLITE_OK &&
      sqlite3_step(count) == SQLITE_ROW)
    none = sqlite3_column_int(count, 0) == 0;
  sqlite3_finalize(count);
  return none;
}

std::map<std::string, std::string> ReadSettings(const std::string& file, std::vector<std::string>& problems) {
  std::map<std::string, std::string> values;
  // A folder without a store is no problem: the settings are simply empty.
  if (!fs::exists(file)) return values;
  // Read-write as the app opens it: a kill inside a transaction leaves a hot journal, which the
  // first connection rolls back (a read-only one cannot).
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    problems.push_back("prefs.sqlite3 does not open: " + std::string(db ? sqlite3_errmsg(db) : "?"));
    // SQLite usually hands out a connection even when opening fails, so it is closed here too,
    // after its message has been copied.
    sqlite3_close(db);
    return values;
  }
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &rows, nullptr) != SQLITE_OK) {
    // A kill between creating the file and its table leaves a store with no tables at all.
    if (!HasNoTables(db)) problems.push_back("prefs.sqlite3 has no prefs table: " + std::string(sqlite3_errmsg(db)));
  } else {
    // The text pointers are valid only until the next step, so each row is copied into strings.
    // The loop ends on SQLITE_DONE or on an error, and the check after it tells the two apart.
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows)) == SQLITE_ROW)
      values[reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    if (step != SQLITE_DONE) problems.push_back("prefs.sqlite3 does not read: " + std::string(sqlite3_errmsg(db)));
  }
  // The statement is finalized first, because sqlite3_close refuses a connection that still has
  // one.
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return values;
}

}  // namespace

// Returns one line per problem, and an empty list when the folder is sound. With complete set, the
// stored versions must also match the cached bytes; without it, a version and its image may be out
// of step.
std::vector<std::string> CheckDataFolder(const std::string& data, bool complete, bool temporariesAllowed) {
  std::vector<std::string> problems;
  const Published& published = PublishedCopies();
  std::map<std::string, std::set<std::string>> versionsOf;  // cached name → the releases its bytes are
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    // The store and SQLite's own companions (a kill leaves the write-ahead log and its index).
    if (name == "prefs.sqlite3" || name == "prefs.sqlite3-journal" || name == "prefs.sqlite3-wal" ||
        name == "prefs.sqlite3-shm")
      continue;
    if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) {
      if (!temporariesAllowed) problems.push_back("a stale temporary is left: " + name);
      continue;
    }
    auto copies = published.find(name);
    if (copies == published.end()) {
      problems.push_back("a file that is no cache name: " + name);
      continue;
    }
    const std::string bytes = ReadFile(entry.path());
    // A file that is the same in both releases gets both versions, so a setting that names either
    // one agrees with it.
    for (const auto& [version, copy] : copies->second)
      if (bytes == copy) versionsOf[name].insert(version);
    if (!versionsOf.contains(name))
      problems.push_back(name + " holds " + std::to_string(bytes.size()) + " bytes that are no release's copy");
  }

  const std::map<std::string, std::string> settings = ReadSettings(fs::path(data) / "prefs.sqlite3", problems);
  // Each key and the cached name whose release it names (the background key names the file).
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"aotversion", kMetadataImage},
      {std::string("assemblyversion") + kCoreImage, kCoreImage},
      {std::string("assemblyversion") + kMainImage, kMainImage},
  };
  for (const auto& [key, value] : settings) {
    const bool known = key == "aotbgpath" || std::any_of(keys.begin(), keys.end(), [&, name = key](const auto& k) { return k.first == name; });
    if (!known) problems.push_back("an unknown settings key: " + key);
  }
  // The engine metadata image has no key of its own here, so only its bytes are checked, in the
  // loop over the folder.
  for (const auto& [key, image] : keys) {
    auto it = settings.find(key);
    // An unset or empty version, or the one the package was published with, calls for no cached
    // copy.
    if (it == settings.end() || it->second.empty() || it->second == kAppVersion) continue;
    if (!published.at(image).contains(it->second)) {
      problems.push_back(key + " names " + it->second + ", which was never published");
      continue;
    }
    if (!complete) continue;
    auto cached = versionsOf.find(image);
    // An image whose bytes match no release is absent from this map, so with complete set it is
    // reported here as well as in the folder loop. If the key names 1.0.1 while the bytes are only
    // 1.0.2's, the second message results.
    if (cached == versionsOf.end()) problems.push_back(key + " names " + it->second + " but there is no " + image);
    else if (!cached->second.contains(it->second))
      problems.push_back(key + " names " + it->second + " but " + image + " holds " + *cached->second.begin());
  }
  // Unlike the versions, this is checked even when complete is false: once the key is stored, an
  // intact background has to be in the folder.
  if (auto bg = settings.find("aotbgpath"); bg != settings.end() && !bg->second.empty()) {
    if (bg->second != kBackground) problems.push_back("aotbgpath names " + bg->second + ", which was never published");
    else if (!versionsOf.contains(kBackground)) problems.push_back("aotbgpath names " + bg->second + " but it is missing");
  }
  return problems;
}

}  // namespace hotshell::testing
