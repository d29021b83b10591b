// [SECTION] Start-up and shutdown
// [SECTION] The frame
// [SECTION] Routines
// [SECTION] Host messages
#include "engine/engine.h"

#include <algorithm>
#include <filesystem>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "services/clock.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {

Engine& Engine::Main() {
  static Engine engine;
  return engine;
}

// [SECTION] Start-up and shutdown

void Engine::Start(const EngineConfig& config) {
  if (_started) Shutdown();
  // The caller knows where its resources are (the app looks beside the executable); the engine
  // has no built-in fallback.
  if (config.resources.empty()) throw std::runtime_error("no resources folder was given");
  const std::string& resources = config.resources;
  AppIdentity identity = Application::LoadIdentity(fs::Join(resources, "app.json"));
  if (!config.cdn.empty()) identity.defaultCdn = config.cdn;
  if (!config.productName.empty()) identity.productName = config.productName;
  if (!config.companyName.empty()) identity.companyName = config.companyName;
  if (config.releaseKeys) {
    identity.releaseKeys = *config.releaseKeys;
    Application::CheckReleaseKeys(identity.releaseKeys);
  }
  if (config.debugger) identity.debugger = *config.debugger;
  if (config.reportUrl) identity.reportUrl = *config.reportUrl;
  if (config.markReleaseGoodSeconds) identity.markReleaseGoodSeconds = *config.markReleaseGoodSeconds;
  if (!config.writableData.empty()) {
    fs::CreateFolders(config.writableData);
    // A kill inside an atomic write leaves its temporary file; nothing else ever removes it.
    fs::RemoveStaleTemporaries(config.writableData);
  }
  Application::Configure(identity, resources, config.packageData, config.writableData);
  // A real stall trips the low-speed limit; a slow but moving download may go on.
  http::Options options = http::Client::Main().options();
  options.lowSpeedBytesPerSec = static_cast<long>(identity.limits.lowSpeedBytesPerSec);
  options.lowSpeedSeconds = static_cast<long>(identity.limits.lowSpeedSeconds);
  options.maxBodyBytes = identity.limits.responseBytes;
  options.caFile.clear();
  if (!identity.tlsCaFile.empty()) {
    const std::optional<std::string> caFile = fs::JoinInside(resources, identity.tlsCaFile);
    if (!caFile) throw std::runtime_error("app.json: tls.caFile must name a file inside the resources folder");
    options.caFile = *caFile;
  }
  options.pinnedKeys = identity.tlsPinnedKeys;
  http::Client::Main().Configure(options);
  Application::versionOverride(config.appVersion);
  Application::ClearQuit();
  if (!config.writableData.empty()) Settings::UseFolder(config.writableData);
  if (config.virtualClock) Time::UseVirtualClock(config.frameStep);
  else Time::UseRealClock();
  Time::Reset();
  Debug::EchoToStderr(config.echoLog, config.echoLeast);
  _firstFrameDone = false;
  _started = true;
}

void Engine::Shutdown() {
  SceneManager::UnloadAll();
  _routines.StopAll();
  _behaviours.clear();
  _pendingDestroy.clear();
  _graveComponents.clear();
  _graveObjects.clear();
  {
    std::lock_guard<std::mutex> lock(_messageLock);
    _messages.clear();
  }
  Debug::ResetSubscribers();
  Debug::Flush();
  Screen::Reset();
  Time::timeScale(1);
  _started = false;
}

void Engine::Quit() {
  Application::Quit();
  ForEachBehaviour([](Behaviour* b) { b->OnApplicationQuit(); }, false);
}

// [SECTION] The frame

template <class F>
void Engine::ForEachBehaviour(F&& call, bool needsStart) {
  const size_t count = _behaviours.size();  // behaviours added during this pass wait for the next
  for (size_t i = 0; i < count && i < _behaviours.size(); ++i) {
    Behaviour* b = _behaviours[i].get();
    if (!b || !b->isActiveAndEnabled() || (needsStart && !b->_started)) continue;
    Guarded([&] { call(b); });
  }
}

void Engine::Frame() {
  const auto began = std::chrono::steady_clock::now();
  _frameStart = Time::realtimeSinceStartup();
  Time::BeginFrame();
  trace::SetFrame(Time::frameCount());
  if (_hooks.pollEvents) Guarded(_hooks.pollEvents);
  DeliverMessages();
  http::Client::Main().Pump();
  StartPending();
  ForEachBehaviour([](Behaviour* b) { b->Update(); }, true);
  _routines.Resume(false);
  const auto caughtUpFrom = std::chrono::steady_clock::now();
  _routines.CatchUp(began + CatchUpBudget());
  const auto caughtUp = std::chrono::steady_clock::now();
  GuiPass();
  if (_hooks.render) Guarded(_hooks.render);
  _routines.Resume(true);
  RunDeferredDestroys();
  if (!_firstFrameDone) {  // where start-up ends and the app shows something
    _firstFrameDone = true;
    trace::Emit("first_frame", {{"ms", clock::SecondsSinceStartup() * 1000.0}});
  }
  Debug::Flush();
  _frameRest = std::chrono::steady_clock::now() - began - (caughtUp - caughtUpFrom);
}

std::chrono::steady_clock::duration Engine::CatchUpBudget() const {
  const int fps = Application::targetFrameRate();
  if (fps <= 0) return kCatchUpBudget;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
  return std::max<std::chrono::steady_clock::duration>(kCatchUpBudget, period - _frameRest - std::chrono::milliseconds(1));
}

void Engine::StartPending() {
  const size_t count = _behaviours.size();  // behaviours added by a Start start next frame
  for (size_t i = 0; i < count && i < _behaviours.size(); ++i) {
    Behaviour* b = _behaviours[i].get();
    if (!b || b->_started || !b->isActiveAndEnabled()) continue;
    b->_started = true;
    Guarded([b] { b->Start(); });
  }
}

void Engine::GuiPass() {
  if (_hooks.guiUnseen && !GuiPassNeeded()) return;
  if (_hooks.beginGui) Guarded(_hooks.beginGui);
  ForEachBehaviour(
      [this](Behaviour* b) {
        if (_hooks.behaviourGui) _hooks.behaviourGui();
        b->OnGUI();
      },
      true);
  if (_hooks.lateGui) {
    if (_hooks.behaviourGui) _hooks.behaviourGui();
    Guarded(_hooks.lateGui);
  }
  if (_hooks.endGui) Guarded(_hooks.endGui);
}

// A pass nobody sees matters only for what an OnGUI does besides drawing.
bool Engine::GuiPassNeeded() const {
  for (const Ref<Behaviour>& b : _behaviours)
    if (b && b->_started && b->isActiveAndEnabled() && b->NeedsUnseenGui()) return true;
  return false;
}

void Engine::RunDeferredDestroys() {
  std::vector<Ref<Object>> pending = std::move(_pendingDestroy);
  _pendingDestroy.clear();
  {
    detail::DestroyBatch batch;
    for (const Ref<Object>& o : pending)
      if (o) batch.Destroy(o.get());
  }
  _graveComponents.clear();
  _graveObjects.clear();
  std::erase_if(_behaviours, [](const Ref<Behaviour>& b) { return !b; });
  _routines.Sweep();
}

void Engine::Pace() {
  if (Time::IsVirtual()) return;
  const int fps = Application::targetFrameRate();
  if (fps <= 0) return;
  // Frames own consecutive slots of one period. A finished request may start the next frame early,
  // but never before its slot opens, so requests that fail at once cannot raise the rate. A frame
  // that ran late starts a fresh schedule rather than catching up.
  const double period = 1.0 / fps;
  _nextDue = std::max(_nextDue, _frameStart) + period;
  const double slotOpens = _nextDue - period;
  // The HTTP client's wait counts whole milliseconds: it waits the whole ones that are left
  // (rounded down, never past the deadline), and the last fraction is slept on the clock, since
  // a wait of 0 ms returns at once and would spin there.
  for (;;) {
    const double left = _nextDue - Time::realtimeSinceStartup();
    if (left <= 0) return;
    // Nothing in flight can end the wait early: one sleep to the deadline wakes once a frame, as
    // a plain loop does, where the wait and its last fraction woke twice.
    if (left < 0.001 || http::Client::Main().InFlight() == 0) {
      clock::SleepUntil(_nextDue);
      return;
    }
    if (!http::Client::Main().Wait(static_cast<int>(left * 1000.0))) continue;
    if (slotOpens > Time::realtimeSinceStartup()) clock::SleepUntil(slotOpens);
    return;
  }
}

void Engine::RunFrames(int count) {
  for (int i = 0; i < count && !Application::isQuitting(); ++i) Frame();
}

bool Engine::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Frame();
    // Requests take real time even on the virtual clock: wait for them without spinning.
    if (!done() && http::Client::Main().InFlight() > 0) http::Client::Main().Wait(20);
  }
  return done();
}

void Engine::Run(int maxFrames, double maxSeconds, const std::function<bool()>& done) {
  const double start = Time::realtimeSinceStartup();
  for (int frames = 0; !Application::isQuitting(); ++frames) {
    if (maxFrames > 0 && frames >= maxFrames) break;
    if (maxSeconds > 0 && Time::realtimeSinceStartup() - start >= maxSeconds) break;
    Frame();
    if (done && done()) break;
    Pace();
  }
  Quit();
}

bool Engine::RunPacedUntil(const std::function<bool()>& done, int maxFrames) {
  for (int frames = 0; frames < maxFrames && !Application::isQuitting(); ++frames) {
    Frame();
    if (done()) return true;
    Pace();
  }
  return false;
}

void Engine::Track(Behaviour* behaviour) {
  if (behaviour->_tracked) return;
  behaviour->_tracked = true;
  _behaviours.emplace_back(behaviour);
}

void Engine::ScheduleDestroy(Object* object) { _pendingDestroy.emplace_back(object); }
void Engine::Bury(std::unique_ptr<GameObject> object) { _graveObjects.push_back(std::move(object)); }
void Engine::Bury(std::unique_ptr<Component> component) { _graveComponents.push_back(std::move(component)); }

size_t Engine::LiveObjectCount() const {
  size_t count = 0;
  for (int i = 0; i < SceneManager::sceneCount(); ++i) {
    std::vector<GameObject*> stack = SceneManager::GetSceneAt(i)->GetRootGameObjects();
    while (!stack.empty()) {
      GameObject* g = stack.back();
      stack.pop_back();
      if (!g->IsAlive()) continue;
      ++count;
      for (const auto& c : g->children()) stack.push_back(c.get());
    }
  }
  return count;
}

// [SECTION] Routines

void Engine::StartRoutine(Behaviour* owner, Routine routine) { _routines.Start(owner, std::move(routine)); }
void Engine::StopRoutines(Behaviour* owner) { _routines.Stop(owner); }
size_t Engine::RoutineCount(const Behaviour* owner) const { return _routines.Count(owner); }

// [SECTION] Host messages

void Engine::QueueMessage(std::string objectName, std::string operation, std::string text) {
  std::lock_guard<std::mutex> lock(_messageLock);
  _messages.push_back({std::move(objectName), std::move(operation), std::move(text)});
}

void Engine::DeliverMessages() {
  std::vector<Message> batch;
  {
    std::lock_guard<std::mutex> lock(_messageLock);
    batch.swap(_messages);
  }
  for (const Message& m : batch) {
    GameObject* target = GameObject::Find(m.objectName);
    if (!target) {
      Debug::LogWarning("Host message " + m.operation + ": no active object named \"" + m.objectName + "\"");
      continue;
    }
    bool handled = false;
    Guarded([&] { handled = target->SendMessage(m.operation, m.text); });
    if (!handled)
      Debug::LogWarning("Host message: \"" + m.objectName + "\" has no receiver for " + m.operation);
  }
}

}  // namespace hotshell
