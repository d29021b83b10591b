#pragma once
// The frame loop. One frame, in this fixed order:
//   window input → deliver queued host messages → pump the HTTP client → Start for behaviours
//   that became active → Update → resume routines whose wait is over → GUI pass (OnGUI) →
//   render → end-of-frame routines → deferred destroys → pace the frame.
// Pacing (in the paced runs, Run and RunPacedUntil) holds the target rate: frames own consecutive
// slots of one period, and a finished request may start a frame early within its slot only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/log.h"
#include "engine/routine.h"

namespace hotshell {

struct EngineConfig {
  std::string resources;     // packaged resources folder (app.json, scenes, templates)
  std::string packageData;   // package data folder
  std::string writableData;  // writable data folder (created if missing)
  std::string appVersion;    // overrides app.json's version when not empty
  std::string cdn;           // overrides app.json's default CDN base URL when not empty
  std::string productName, companyName;  // override app.json's when not empty (a game project's own)
  std::optional<std::vector<std::string>> releaseKeys;  // overrides app.json's releaseKey when set
  std::optional<DebuggerOptions> debugger;               // overrides app.json's "debugger" when set
  std::optional<std::string> reportUrl;                 // overrides app.json's reportUrl when set
  std::optional<double> markReleaseGoodSeconds;         // overrides app.json's markReleaseGoodSeconds
  bool virtualClock = false; // tests: real time moves by frameStep per frame
  double frameStep = 1.0 / 60.0;
  bool echoLog = true;
  LogType echoLeast = LogType::Log;  // the mildest log level echoed on stderr (Debug::EchoToStderr)
};

// What the window and GUI layers hook into the frame.
struct FrameHooks {
  std::function<void()> beginGui;  // before the OnGUI calls
  std::function<void()> endGui;    // after them
  std::function<void()> behaviourGui;  // before each behaviour's OnGUI (resets the GUI state)
  std::function<void()> lateGui;   // after every OnGUI, before endGui: what is drawn over the game's GUI
  std::function<void()> render;    // draws the frame
  std::function<void()> pollEvents;  // window input, before host messages
  bool guiUnseen = false;  // nothing draws the GUI pass and no input reaches it (headless)
};

class Engine {
 public:
  static Engine& Main();

  // Sets up identity, folders, the settings store and the clock. Throws with a clear message.
  void Start(const EngineConfig& config);
  // Destroys every scene object, routine and queued message; the engine can Start again.
  void Shutdown();
  bool started() const { return _started; }

  // One frame. After its routine step, the launcher's boot chain goes on (RoutineScheduler::
  // CatchUp) for what the frame's period leaves after the rest of the previous frame (GUI,
  // rendering, less a millisecond's margin), and at least kCatchUpBudget, so the loading screen
  // still animates.
  void Frame();
  static constexpr std::chrono::milliseconds kCatchUpBudget{8};
  void RunFrames(int count);         // test driver
  bool RunUntil(const std::function<bool()>& done, int maxFrames);  // true when done held
  // Runs paced frames until quit, or the frame or time bound (<= 0: none) is reached, or done
  // (when given) holds after a frame.
  void Run(int maxFrames, double maxSeconds, const std::function<bool()>& done = {});
  // Runs paced frames until done holds after a frame; true when it did within maxFrames.
  bool RunPacedUntil(const std::function<bool()>& done, int maxFrames);
  void Quit();  // OnApplicationQuit on every live behaviour, then Shutdown-ready

  FrameHooks& hooks() { return _hooks; }

  // Host → shell messages, from any thread: delivered at the start of the next frame to the
  // named operation of the named scene object.
  void QueueMessage(std::string objectName, std::string operation, std::string text);

  // Engine-internal bookkeeping used by game objects and behaviours.
  void Track(Behaviour* behaviour);
  void ScheduleDestroy(Object* object);
  void Bury(std::unique_ptr<GameObject> object);            // freed at the end of the frame
  void Bury(std::unique_ptr<Component> component);
  void StartRoutine(Behaviour* owner, Routine routine);
  void StopRoutines(Behaviour* owner);
  size_t RoutineCount(const Behaviour* owner) const;
  size_t LiveObjectCount() const;  // live game objects in all scenes (for leak checks)

 private:
  struct Message {
    std::string objectName, operation, text;
  };

  void DeliverMessages();
  void StartPending();
  void UpdateAll();
  void GuiPass();
  bool GuiPassNeeded() const;  // some OnGUI must run even where the pass is unseen
  void RunDeferredDestroys();
  void Pace();
  std::chrono::steady_clock::duration CatchUpBudget() const;
  template <class F>
  void ForEachBehaviour(F&& call, bool needsStart);

  bool _started = false;
  bool _firstFrameDone = false;
  FrameHooks _hooks;
  std::vector<Ref<Behaviour>> _behaviours;
  RoutineScheduler _routines;
  std::vector<Ref<Object>> _pendingDestroy;
  std::vector<std::unique_ptr<GameObject>> _graveObjects;
  std::vector<std::unique_ptr<Component>> _graveComponents;
  std::mutex _messageLock;  // host messages arrive on host threads
  std::vector<Message> _messages;
  double _frameStart = 0;  // real time at which the current frame began
  std::chrono::steady_clock::duration _frameRest{};  // the last frame's time outside its catch-up
  double _nextDue = 0;     // real time at which the next frame's slot ends
};

// Runs a callable at an engine edge: an escaping exception is logged as an exception entry.
template <class F>
void Guarded(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    Debug::LogException(e);
  } catch (...) {
    Debug::LogException("unknown exception", "");
  }
}

}  // namespace hotshell
