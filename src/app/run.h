#pragma once
// hotshell run: boot the game from the boot scene and run frames. `hotshell demo` boots through
// the same code after it has published and served the sample game.
#include <functional>
#include <string>

#include "engine/engine.h"
#include "features/overlays/error_overlay.h"

namespace hotshell::app {

struct RunOptions {
  EngineConfig engine;
  bool headless = false;
  double seconds = 0;  // 0: no limit
  int frames = 0;      // 0: no limit
  int fps = 60;
  std::string logJsonl;
  std::string trace;
  std::string screenshot;  // the last frame as a PNG, also without a display
  std::string host;        // "java": the desktop JVM host; empty: no host
  bool debuggerOpen = false;
  std::string debuggerTab;  // a DebugType name; opens the debugger on that tab
  std::string debuggerSelect;  // PATH[:Component]: selected on the Scene tab once it has rebuilt
  bool expectGame = false;  // exit 3 with a one-line diagnosis when the game root has not started
  std::string untilLog;     // end the run after the frame that logged a line containing this text
  std::string memoryReport;  // the shell's memory counters, written a second after the game root started
  int crashAfterWrite = 0;  // diagnostic: SIGKILL the process right after this cache or settings write
  std::string project;  // a game project whose project.json names the app (run --project)
  int screenWidth = 0, screenHeight = 0;  // the screen's size in pixels; 0: the default (a window's, else portrait)
  bool dev = false;  // for the game's developers: the error overlay, and stderr's repeated exceptions counted
};

inline constexpr int kGameNotStarted = 3;  // Run's exit code for expectGame when the game did not start

// What a caller adds to a plain run.
struct RunControl {
  // Asked after every frame; true ends a run without a window there. A windowed run goes on
  // until the window is closed (or a frame or time bound is reached) whatever it answers.
  std::function<bool()> headlessDone;
  bool windowed = false;  // set by Run: whether the run had a window
  ErrorOverlay* errorOverlay = nullptr;  // set by Run while it runs with dev
};

// The writable data folder of one app, as a phone keeps one per installed app: below
// $XDG_DATA_HOME/hotshell (else ~/.local/share/hotshell), a folder per company and product of
// app.json, so one game's cache is never loaded for another. Run uses it when --data is empty.
std::string DefaultDataFolder(const std::string& company, const std::string& product);
std::string DefaultResources(const char* argv0);  // resources/ beside the executable, else the source tree's
// The app version a boot with these settings has: the override, else app.json's. Throws naming
// the file when app.json cannot be read.
std::string AppVersionOf(const EngineConfig& config);
// The app a signed release names: the company and product name (ReleaseDocument::AppId) of
// app.json, or of the config where it gives them.
std::string AppIdOf(const EngineConfig& config);

// Boots and runs; 0 when the run ended normally, 1 when it could not start (printed to stderr),
// kGameNotStarted as described above.
int Run(const RunOptions& options, RunControl& control);
int Run(const RunOptions& options);

}  // namespace hotshell::app
