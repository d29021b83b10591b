// [SECTION] Singleton lifecycle
// [SECTION] Hooks: start, frame rate, destruction, quit
// [SECTION] Registration
#include "features/debugger/debugger.h"

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "services/settings.h"

namespace hotshell {

Ref<Debugger> Debugger::ms_instance;

const std::set<std::string> Debugger::RunTimeAssemblies = {
    modules::kLauncher, modules::kEngine, modules::kEngineCore, modules::kEngineUI, modules::kEnginePhysics,
};

namespace {

DebuggerLaunch& launchSetting() {
  static DebuggerLaunch s;
  return s;
}

std::string& launchSelection() {
  static std::string s;
  return s;
}

}  // namespace

void Debugger::Launch(const DebuggerLaunch& launch) { launchSetting() = launch; }
const DebuggerLaunch& Debugger::Launch() { return launchSetting(); }
void Debugger::LaunchSelection(std::string select) { launchSelection() = std::move(select); }
const std::string& Debugger::LaunchSelection() { return launchSelection(); }

// [SECTION] Singleton lifecycle

Debugger* Debugger::CreateInstance() {
  if (ms_instance) DestroyImmediate(ms_instance->gameObject());
  ms_instance.reset();
  GameObject* go = Instantiate(Resources::Load("Prefab/Debugger"));
  if (!go) {
    Debug::LogError("Debugger: the object template Prefab/Debugger is missing");
    return nullptr;
  }
  ms_instance = Ref<Debugger>(go->GetComponent<Debugger>());
  return ms_instance.get();
}

void Debugger::ForceDestory() { DestroyImmediate(gameObject()); }

// [SECTION] Hooks: start, frame rate, destruction, quit

void Debugger::Awake() {
  SurviveSceneChanges(gameObject());
  AllowDebugging = true;
}

namespace {
// "debugger.maxLogEntries" in the settings store: a positive whole number, else the default.
int64_t MaxLogEntries() {
  try {
    const std::optional<std::string> text = Settings::Main().Find("debugger.maxLogEntries");
    if (!text) return Debugger::kDefaultMaxLogEntries;
    size_t used = 0;
    const long long value = std::stoll(*text, &used);
    if (used == text->size() && value > 0) return value;
    Debug::LogWarning("debugger.maxLogEntries: \"" + *text + "\" is not a positive whole number; keeping " +
                      std::to_string(Debugger::kDefaultMaxLogEntries) + " entries");
  } catch (const std::exception&) {  // no store, or not a number: the default
  }
  return Debugger::kDefaultMaxLogEntries;
}
}  // namespace

void Debugger::Start() {
  _logInformations.cap(MaxLogEntries());
  if (!AllowDebugging) return;
  // The handler holds a reference, not the object: a message that arrives while the debugger
  // is being torn down finds it gone instead of touching freed memory.
  _logSubscription = Debug::Subscribe([self = Ref<Debugger>(this)](const std::string& condition,
                                                                   const std::string& stackTrace, LogType type) {
    if (self) self->LogHandler(condition, stackTrace, type);
  });
  _debuggerScene = std::make_unique<DebuggerScene>(*this);
  MakeStyles();
  const DebuggerLaunch& launch = Launch();
  if (launch.showInfoLog) _showInfoLog = true;
  if (launch.expanded) {
    _debugType = launch.tab;
    Expand();
    // As a click on its tab button would: the Scene tab opens with a rebuild.
    if (_debugType == DebugType::Scene) _debuggerScene->Refresh();
    if (_debugType == DebugType::Scene) _launchSelect = LaunchSelection();
  }
}

void Debugger::Update() {
  if (!AllowDebugging) return;
  ++_frameNumber;
  const float elapsed = static_cast<float>(Time::realtimeSinceStartup()) - _lastShowFPSTime;
  if (elapsed >= 1.0f) {
    _fps = static_cast<int>(static_cast<float>(_frameNumber) / elapsed);
    _frameNumber = 0;
    _lastShowFPSTime = static_cast<float>(Time::realtimeSinceStartup());
  }
}

void Debugger::OnDestroy() {
  // Removed whenever it was added, whatever AllowDebugging says now: a handler left behind would
  // outlive the debugger.
  if (_logSubscription != 0) Debug::Unsubscribe(_logSubscription);
  _logSubscription = 0;
}

void Debugger::OnApplicationQuit() {
  // The launch's selection waited for its object to the end (a debugger a restart replaces
  // hands the wait on to the next, so only the last one says so).
  if (!_launchSelect.empty())
    Debug::LogWarning("Debugger: no object " + _launchSelect.substr(0, _launchSelect.find(':')) + " to select; gave up");
  OnQuit();
}

void Debugger::OnQuit() {
  if (!ms_instance) return;
  DestroyImmediate(ms_instance.get());
  ms_instance.reset();
}

// [SECTION] Registration

HOTSHELL_REGISTER_TYPES(DebuggerTypes) {
  registry.Component<Debugger, Behaviour>("Hotshell.Debugger.Debugger", modules::kLauncher)
      .Field("AllowDebugging", &Debugger::AllowDebugging)
      .Static("Instance", &Debugger::Instance)
      .Static("CreateInstance", &Debugger::CreateInstance)
      .Method("ForceDestory", &Debugger::ForceDestory);
  EnumInfo tabs{"Hotshell.Debugger.DebugType", {}};
  for (DebugType t : kDebugTypes) tabs.values.emplace_back(DebugTypeName(t), static_cast<int64_t>(t));
  registry.AddEnum(std::move(tabs));
}

}  // namespace hotshell
