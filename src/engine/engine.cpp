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
#include "services/fs.h"
#include "services/http.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {

struct Engine::RoutineSlot {
  Routine::Handle handle;
  const Behaviour* owner = nullptr;  // identity only; liveness comes from ownerRef
  Ref<Behaviour> ownerRef;
  bool running = false;
  bool stopped = false;

  void Destroy() {
    if (handle) std::exchange(handle, {}).destroy();
  }
};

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
  if (!config.writableData.empty()) fs::CreateFolders(config.writableData);
  Application::Configure(identity, resources, config.packageData, config.writableData);
  Application::versionOverride(config.appVersion);
  Application::ClearQuit();
  if (!config.writableData.empty()) Settings::UseFolder(config.writableData);
  if (config.virtualClock) Time::UseVirtualClock(config.frameStep);
  else Time::UseRealClock();
  Time::Reset();
  Debug::EchoToStderr(config.echoLog);
  _started = true;
}

void Engine::Shutdown() {
  SceneManager::UnloadAll();
  for (auto& slot : _routines) {
    slot->stopped = true;
    if (!slot->running) slot->Destroy();
  }
  _routines.clear();
  _behaviours.clear();
  _pendingDestroy.clear();
  _graveComponents.clear();
  _graveObjects.clear();
  {
    std::lock_guard<std::mutex> lock(_messageLock);
    _messages.clear();
  }
  Debug::ResetSubscribers();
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
  _frameStart = Time::realtimeSinceStartup();
  Time::BeginFrame();
  trace::SetFrame(Time::frameCount());
  if (_hooks.pollEvents) Guarded(_hooks.pollEvents);
  DeliverMessages();
  http::Client::Main().Pump();
  StartPending();
  ForEachBehaviour([](Behaviour* b) { b->Update(); }, true);
  ResumeRoutines(false);
  GuiPass();
  if (_hooks.render) Guarded(_hooks.render);
  ResumeRoutines(true);
  RunDeferredDestroys();
}

void Engine::StartPending() {
  for (size_t i = 0; i < _behaviours.size(); ++i) {
    Behaviour* b = _behaviours[i].get();
    if (!b || b->_started || !b->isActiveAndEnabled()) continue;
    b->_started = true;
    Guarded([b] { b->Start(); });
  }
}

void Engine::GuiPass() {
  if (_hooks.beginGui) Guarded(_hooks.beginGui);
  ForEachBehaviour(
      [this](Behaviour* b) {
        if (_hooks.behaviourGui) _hooks.behaviourGui();
        b->OnGUI();
      },
      true);
  if (_hooks.endGui) Guarded(_hooks.endGui);
}

void Engine::RunDeferredDestroys() {
  std::vector<Ref<Object>> pending = std::move(_pendingDestroy);
  _pendingDestroy.clear();
  for (const Ref<Object>& o : pending)
    if (o) DestroyImmediate(o.get());
  _graveComponents.clear();
  _graveObjects.clear();
  std::erase_if(_behaviours, [](const Ref<Behaviour>& b) { return !b; });
  std::erase_if(_routines, [](const std::shared_ptr<RoutineSlot>& s) { return !s->handle && !s->running; });
}

void Engine::Pace() {
  if (Time::IsVirtual()) return;
  const int fps = Application::targetFrameRate();
  if (fps <= 0) return;
  // The next frame is due one period after this one started. Waiting on the HTTP client wakes the
  // loop early when a request makes progress, so a completed fetch is seen without a frame of delay.
  const double remaining = _frameStart + 1.0 / fps - Time::realtimeSinceStartup();
  if (remaining > 0) http::Client::Main().Wait(static_cast<int>(remaining * 1000.0 + 0.5));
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

void Engine::StartRoutine(Behaviour* owner, Routine routine) {
  if (!routine) return;
  if (!IsLive(owner) || !owner->gameObject() || !owner->gameObject()->activeInHierarchy()) {
    Debug::LogError("StartCoroutine: object \"" + (owner ? owner->name() : std::string()) +
                    "\" is inactive or destroyed; the routine does not run");
    return;  // the routine's frame is destroyed with `routine`
  }
  auto slot = std::make_shared<RoutineSlot>();
  slot->handle = routine.Release();
  slot->owner = owner;
  slot->ownerRef = Ref<Behaviour>(owner);
  _routines.push_back(slot);
  Step(slot);
}

void Engine::Step(const std::shared_ptr<RoutineSlot>& slot) {
  if (!slot->handle || slot->stopped) return;
  slot->running = true;
  slot->handle.resume();
  slot->running = false;
  if (slot->stopped) {  // stopped from inside itself: it never runs again
    slot->Destroy();
    return;
  }
  if (!slot->handle.done()) return;
  if (std::exception_ptr error = slot->handle.promise().error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      Debug::LogException(e);
    } catch (...) {
      Debug::LogException("unknown exception in a routine", "");
    }
  }
  slot->Destroy();
}

void Engine::StopRoutines(Behaviour* owner) {
  for (size_t i = 0; i < _routines.size(); ++i) {
    const std::shared_ptr<RoutineSlot> slot = _routines[i];
    if (slot->owner != owner || slot->stopped) continue;
    slot->stopped = true;
    if (!slot->running) slot->Destroy();  // releases what it awaited; a request is cancelled
  }
}

size_t Engine::RoutineCount(const Behaviour* owner) const {
  size_t n = 0;
  for (const auto& slot : _routines)
    if (slot->owner == owner && slot->handle && !slot->stopped) ++n;
  return n;
}

void Engine::ResumeRoutines(bool endOfFrame) {
  const int64_t frame = Time::frameCount();
  const std::vector<std::shared_ptr<RoutineSlot>> snapshot = _routines;
  for (const auto& slot : snapshot) {
    if (!slot->handle || slot->stopped || slot->running) continue;
    if (!slot->ownerRef) {  // owner destroyed without stopping: nothing may run for it
      slot->stopped = true;
      slot->Destroy();
      continue;
    }
    RoutineWait& wait = slot->handle.promise().wait;
    bool ready = false;
    switch (wait.kind) {
      case RoutineWait::Kind::EndOfFrame: ready = endOfFrame; break;
      case RoutineWait::Kind::NextFrame: ready = !endOfFrame && wait.frame < frame; break;
      case RoutineWait::Kind::Until: {
        if (endOfFrame) break;
        try {
          ready = wait.ready();
        } catch (const std::exception& e) {
          Debug::LogException(e);
          slot->stopped = true;
          slot->Destroy();
          continue;
        }
        break;
      }
      case RoutineWait::Kind::None: ready = !endOfFrame; break;
    }
    if (!ready) continue;
    wait = RoutineWait{};
    Step(slot);
  }
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wait = {RoutineWait::Kind::NextFrame, Time::frameCount(), {}};
  return {};
}

std::suspend_always Routine::promise_type::await_transform(EndOfFrame) {
  wait = {RoutineWait::Kind::EndOfFrame, Time::frameCount(), {}};
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil& w) {
  wait = {RoutineWait::Kind::Until, Time::frameCount(), w.ready};
  return {};
}

void Routine::promise_type::SetUntilDone(const std::shared_ptr<http::Request>& request) {
  http::Request* raw = request.get();
  wait = {RoutineWait::Kind::Until, Time::frameCount(), [raw] { return !raw || raw->IsDone(); }};
}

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
