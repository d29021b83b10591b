#include "app/run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/desktop_host.h"
#include "app/project_file.h"
#include "app/audio_device.h"
#include "app/display.h"
#include "app/memory_report.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "features/debugger/debugger.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "runtimes/hotload.h"
#include "services/fs.h"
#include "services/trace.h"

namespace hotshell::app {

namespace {
// A name from app.json as one folder name: never a separator, never "." or "..".
std::string FolderName(const std::string& name) {
  std::string out;
  for (const char c : name) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  // For example "a/b" becomes "a_b", ".." becomes "_.." and an empty name becomes "_".
  return out.empty() || out == "." || out == ".." ? "_" + out : out;
}

// The game code goes first: its finalizers run while the state closes, and they must find the
// engine still whole (they are refused native calls then, but their errors are still logged).
void Stop(Engine& engine) {
  hotload::Runtime::Main().Reset();
  engine.Shutdown();
}
}  // namespace

// An empty variable counts as unset, so the choice falls through to the next one. With only
// HOME=/home/u set, company "A/B" and product "Game" give /home/u/.local/share/hotshell/A_B/Game.
std::string DefaultDataFolder(const std::string& company, const std::string& product) {
  std::filesystem::path root;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) root = std::string(xdg) + "/hotshell";
  else if (const char* home = std::getenv("HOME"); home && *home) root = std::string(home) + "/.local/share/hotshell";
  else root = std::filesystem::temp_directory_path() / "hotshell";
  return (root / FolderName(company) / FolderName(product)).string();
}

std::string DefaultResources(const char* argv0) {
  // An installed or copied binary looks beside itself first, then falls back to the source tree.
  std::error_code ec;
  // With an error_code the call does not throw; if the link cannot be resolved, the folder part of
  // argv0 is used instead.
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  const auto beside = (ec ? std::filesystem::path(argv0).parent_path() : exe.parent_path()) / "resources";
  // The test is for app.json itself, so an unrelated folder named resources beside the binary is
  // passed over.
  if (std::filesystem::exists(beside / "app.json")) return beside.string();
  return HOTSHELL_SOURCE_RESOURCES;
}

// An explicit version wins; otherwise app.json is read directly, which needs no started engine.
std::string AppVersionOf(const EngineConfig& config) {
  if (!config.appVersion.empty()) return config.appVersion;
  return Application::LoadIdentity(fs::Join(config.resources, "app.json")).version;
}

namespace {
// app.json's names, with a game project's own over them.
AppIdentity IdentityOf(const EngineConfig& config) {
  AppIdentity app = Application::LoadIdentity(fs::Join(config.resources, "app.json"));
  if (!config.productName.empty()) app.productName = config.productName;
  if (!config.companyName.empty()) app.companyName = config.companyName;
  return app;
}
}  // namespace

std::string AppIdOf(const EngineConfig& config) {
  const AppIdentity app = IdentityOf(config);
  return ReleaseDocument::AppId(app.companyName, app.productName);
}

namespace {

// What a boot that never reached the game says about itself: an error of the game root's Awake or
// Start when there was one, else how often it restarted and the first error it logged (the
// cause; what follows is often a consequence), with the last when it differs, which is where a
// stuck boot keeps failing.
class BootWatch {
 public:
  BootWatch() {
    _subscription = Debug::Subscribe([this](const std::string& condition, const std::string&, LogType type) {
      if (condition == "LoadDll Start Game") ++_starts;
      if (type == LogType::Error || type == LogType::Exception || type == LogType::Assert) {
        _lastError = condition.substr(0, condition.find('\n'));
        if (_firstError.empty()) _firstError = _lastError;
      }
      if (type == LogType::Warning) _lastWarning = condition.substr(0, condition.find('\n'));
    });
  }
  ~BootWatch() { Debug::Unsubscribe(_subscription); }
  BootWatch(const BootWatch&) = delete;
  BootWatch& operator=(const BootWatch&) = delete;

  // Asked after every frame: quitting destroys the launcher, so its state is read while it runs.
  void Frame() {
    if (_started || !_startError.empty()) return;
    LoadDll* launcher = LoadDll::Instance();
    if (!launcher) return;
    _started = launcher->gameRunning();
    _startError = launcher->gameStartError();
  }
  bool started() const { return _started; }

  std::string Diagnosis(int frames) const {
    std::string line = "hotshell run: the game did not start in " + std::to_string(frames) + " frames; ";
    if (!_startError.empty()) return line + "the game root failed in " + _startError;
    if (_starts == 0) return line + "the boot never began (no launcher in the boot scene?)";
    line += std::to_string(_starts - 1) + " restarts; ";
    if (_firstError.empty()) {
      // A failed fetch is a warning (the boot retries it): it says why the boot is still waiting.
      if (!_lastWarning.empty()) return line + "no error was logged; last warning: " + _lastWarning;
      return line + "no error was logged (the boot is still waiting)";
    }
    line += "first error: " + _firstError;
    return _lastError == _firstError ? line : line + "; last: " + _lastError;
  }

 private:
  int _subscription = 0;
  size_t _starts = 0;
  bool _started = false;
  std::string _startError, _firstError, _lastError;
  std::string _lastWarning;
};

// --crash-after-write: the trace announces every cache and settings write once it is done.
int crashAfterWrite = 0;
int writesSeen = 0;
void CountWrite(std::string_view event) {
  if (crashAfterWrite <= 0 || (event != "cache_write" && event != "settings_set")) return;
  if (++writesSeen == crashAfterWrite) std::raise(SIGKILL);
}

// A boot that restarts because the CDN cannot be reached says so on stderr, once a run: the log
// stream and the trace tell every restart, the terminal needs to hear it once.
std::string unreachableUrl;  // the last request, when it found no connection
bool unreachableSaid = false;
void NoteUnreachable(std::string_view event, std::initializer_list<trace::Field> fields) {
  if (event == "restart" && !unreachableUrl.empty() && !unreachableSaid) {
    unreachableSaid = true;
    std::fprintf(stderr, "hotshell run: cannot connect to the CDN (%s); the boot restarts until it can (is --cdn right?)\n",
                 unreachableUrl.c_str());
    return;
  }
  if (event != "request") return;
  std::string_view url, result;
  for (const trace::Field& f : fields) {
    const auto* text = std::get_if<std::string_view>(&f.value);
    if (text && f.key == "url") url = *text;
    if (text && f.key == "result") result = *text;
  }
  unreachableUrl = result == "connection_error" ? std::string(url) : std::string();
}

void OnTraceEvent(std::string_view event, std::initializer_list<trace::Field> fields) {
  CountWrite(event);
  NoteUnreachable(event, fields);
}

// A --package folder that is not there is most often a typo; the boot can still run from the CDN.
void WarnMissingPackage(const std::string& package) {
  if (package.empty() || package.find('!') != std::string::npos || fs::FolderExists(package)) return;
  std::fprintf(stderr, "hotshell run: warning: no package data folder %s; only the cache and the CDN can serve the game\n",
               package.c_str());
}

// --until-log: the run ends after the frame that logged the text.
class LogWatch {
 public:
  explicit LogWatch(std::string text) : _text(std::move(text)) {
    _subscription = Debug::Subscribe([this](const std::string& condition, const std::string&, LogType) {
      // An empty text would match the first message logged, so Run creates this watch only for a
      // non-empty one.
      if (condition.find(_text) != std::string::npos) _seen = true;
    });
  }
  ~LogWatch() { Debug::Unsubscribe(_subscription); }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;
  bool seen() const { return _seen; }

 private:
  std::string _text;
  int _subscription = 0;
  bool _seen = false;
};

}  // namespace

int Run(const RunOptions& options) {
  RunControl control;
  return Run(options, control);
}

namespace {

// What a run opens, closed whatever way it ends: the engine shuts down first (log subscribers
// may hold references into a caller's frame, and only Shutdown drops them), then the sinks, the
// JSON-lines file last so that it holds everything the run logged, its failure included.
class RunScope {
 public:
  RunScope() = default;
  ~RunScope() {
    try {
      Stop();
    } catch (const std::exception& e) {
      Debug::LogException(e);
    }
    Debug::CloseJsonl();
    trace::Close();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  // Called before Engine::Start: a start that fails half-way is shut down as well.
  Engine& engine() {
    _engine = &Engine::Main();
    return *_engine;
  }
  void Stop() {
    if (!_engine) return;
    app::Stop(*std::exchange(_engine, nullptr));
  }

 private:
  Engine* _engine = nullptr;  // the running engine; not owned
};

int RunFrames(const RunOptions& o, RunControl& control, RunScope& scope) {
  if (!o.trace.empty()) trace::Open(o.trace);
  if (!o.logJsonl.empty()) Debug::OpenJsonl(o.logJsonl);
  crashAfterWrite = o.crashAfterWrite;
  unreachableUrl.clear();
  unreachableSaid = false;
  trace::Listen(&OnTraceEvent);
  WarnMissingPackage(o.engine.packageData);
  EngineConfig config = o.engine;
  if (!o.project.empty()) ProjectIdentity::Read(o.project).ApplyTo(config);
  if (config.writableData.empty()) {
    const AppIdentity app = IdentityOf(config);
    config.writableData = DefaultDataFolder(app.companyName, app.productName);
  }
  Engine& engine = scope.engine();
  engine.Start(config);
  std::optional<ErrorOverlay> overlay;
  if (o.dev) overlay.emplace();
  control.errorOverlay = overlay ? &*overlay : nullptr;
  if (o.screenWidth > 0 && o.screenHeight > 0) Screen::SetSize(o.screenWidth, o.screenHeight);
  Application::targetFrameRate(o.fps);
  if (o.host == "java") StartDesktopHost();
  Debug::Log("hotshell " + Application::engineVersion() + ": " + Application::productName() + " " +
             Application::version() + ", package " + Application::packageDataPath() + ", data " +
             Application::writableDataPath());
  if (o.host == "java") Debug::Log("host: the desktop Java host is running");
  if (o.debuggerOpen || !o.debuggerTab.empty() || !o.debuggerSelect.empty()) {
    DebuggerLaunch launch{.expanded = true, .tab = DebugType::Console, .showInfoLog = true};
    if (!o.debuggerSelect.empty()) launch.tab = DebugType::Scene;
    for (DebugType t : kDebugTypes)
      if (o.debuggerTab == DebugTypeName(t)) launch.tab = t;
    Debugger::Launch(launch);
    Debugger::LaunchSelection(o.debuggerSelect);
  }
  Display display({.headless = o.headless, .offscreen = !o.screenshot.empty(), .width = o.screenWidth, .height = o.screenHeight});
  display.Open();
  control.windowed = display.windowed();
  std::optional<AudioDevice> audio(std::in_place, !control.windowed);  // after the window, which owns SDL_Init
  std::optional<BootWatch> watch;
  if (o.expectGame) watch.emplace();
  trace::Emit("scene_load", {{"name", "Start_HotFix"}});
  SceneManager::LoadScene("Start_HotFix");
  std::optional<LogWatch> until;
  if (!o.untilLog.empty()) until.emplace(o.untilLog);
  std::optional<MemoryReport> memory;
  if (!o.memoryReport.empty()) memory.emplace(o.memoryReport, display);
  engine.Run(o.frames, o.seconds, [&control, &watch, &until, &memory] {
    if (watch) watch->Frame();
    if (memory) memory->Frame();
    if (until && until->seen()) return true;
    const bool done = control.headlessDone && control.headlessDone();
    return done && !control.windowed;
  });
  until.reset();
  if (!o.screenshot.empty()) {
    display.SaveScreenshot(o.screenshot);
    Debug::Log("hotshell wrote the screenshot " + o.screenshot);
  }
  audio.reset();
  display.Close();
  Debug::Log("hotshell stopped after " + std::to_string(Time::frameCount()) + " frames");
  control.errorOverlay = nullptr;
  overlay.reset();  // its counts of repeated exceptions go out before the diagnosis
  if (watch && !watch->started()) {
    const std::string diagnosis = watch->Diagnosis(static_cast<int>(Time::frameCount()));
    watch.reset();
    scope.Stop();
    std::fprintf(stderr, "%s\n", diagnosis.c_str());
    return kGameNotStarted;
  }
  return 0;
}

}  // namespace

int Run(const RunOptions& o, RunControl& control) {
  RunScope scope;
  try {
    return RunFrames(o, control, scope);
  } catch (const std::exception& e) {
    // Through the log stream, so that stderr keeps the order of the lines and the log file has it.
    Debug::LogException(e);
    return 1;
  }
}

}  // namespace hotshell::app
