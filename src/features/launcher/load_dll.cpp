// [SECTION] Statics and accessors
// [SECTION] Path messages
// [SECTION] Lifecycle
// [SECTION] Boot sequence: StartGame, restart, progress
// [SECTION] Stage 1: configuration
// [SECTION] Stage 2: MD5 manifest
#include "features/launcher/load_dll.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "features/debugger/debugger.h"
#include "features/loader_ui/ui_loader.h"
#include "features/settings_keys.h"
#include "services/fs.h"
#include "services/json.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {

// [SECTION] Statics and accessors

std::string LoadDll::abversion = "2003";
std::string LoadDll::cdn;
Ref<LoadDll> LoadDll::ms_instance;
// The modules whose metadata images always come from the package, in the order they are read.
const std::vector<std::string> LoadDll::PatchedAOTAssemblyList = {
    modules::kTween,          modules::kProtobuf,      modules::kLauncher,   modules::kJson,
    modules::kCoreLibExt,     modules::kCoreLibSystem, modules::kEngineArchive, modules::kEngineCore,
    modules::kEngineUI,       modules::kCoreLib,
};

LoadDll* LoadDll::Instance() {
  if (!ms_instance) ms_instance = Ref<LoadDll>(FindComponent<LoadDll>());
  return ms_instance.get();
}

std::string LoadDll::CDN() { return cdn.empty() ? Application::defaultCdn() : cdn; }

// [SECTION] Path messages

void LoadDll::GetMessage(const std::string& message) {
  Debug::Log("GetMessage:" + message);
  try {
    pathData = PathData::FromJson(message);
    if (!pathData.path.empty()) cdn = pathData.path;
  } catch (const std::exception& e) {
    Debug::LogError(DescribeException(e));
  }
}

// [SECTION] Lifecycle

void LoadDll::Start() { SurviveSceneChanges(gameObject()); }

// Runs after the frame's Start pass, before the game root's first Update.
void LoadDll::Update() { WatchGameStart(); }

void LoadDll::OnDestroy() {
  _prefetch.Cancel();
  loadAssemblyCSharpFiles.clear();
  loadAssemblyCSharpCallBack = nullptr;
  aotMetaAssemblyCacheFiles.clear();
  StopAllCoroutines();
  SettleWrites(false);
  _hotUpdateAss.reset();
}

void LoadDll::OnApplicationQuit() {
  if (!ms_instance) return;
  DestroyImmediate(ms_instance.get());
  ms_instance.reset();
}

// [SECTION] Boot sequence: StartGame, restart, progress

void LoadDll::StartGame() {
  trace::Emit("stage", {{"name", "StartGame"}});
  _stage = 0;
  _bytesSaved = 0;
  _candidateBase.clear();  // each run reads the rollout again
  RecreateDataFolder();
  if (_bootStartedAt < 0) {  // a boot's first run; restarts and a fallback belong to it
    _bootStartedAt = Time::realtimeSinceStartup();
    _bootRestarts = 0;
    _bytesFetched = 0;
    _failedRelease = 0;
    _leftAtStage = 0;
    _bootError.clear();
  }
  Debug::Log("LoadDll Start Game");
  Debugger::CreateInstance();
  hotUpdateData.version = Application::version();
  hotUpdateData.isEncode = false;
  hotUpdateData.isCompress = false;
  if (UILoader* ui = UILoader::Instance()) ui->SetActive(true);
  Progress(0.25f, "加载代码");
  // Each stage runs the next from its success path.
  LoadHotFixConf([this] {
    LoadDllMd5([this] {
      LoadBg([this] {
        LoadLogo([this] {
          LoadMetadataForAOTAssembliesFromWeb([this] {
            LoadMetadataForAOTAssemblies([this] { LoadAssemblyCSharps([this] { LoadGame(); }); });
          });
        });
      });
    });
  });
}

// A failing release or a phone without network would otherwise restart many times a frame, and
// every device of that release would hammer the CDN together. The first restarts in a row are
// immediate (a passing glitch costs nothing); after them the wait doubles up to a cap, with jitter
// so devices spread out. A run that gets further than the one before starts the count again.
namespace {
constexpr int kImmediateRestarts = 3;
constexpr double kFirstWaitSeconds = 0.5;
constexpr double kMaxWaitSeconds = 30;
constexpr double kJitter = 0.2;  // a wait is shortened by up to this fraction

double RestartWait(int restartsInARow) {
  const int doublings = std::min(restartsInARow - kImmediateRestarts - 1, 16);
  const double wait = std::min(kMaxWaitSeconds, kFirstWaitSeconds * std::ldexp(1.0, doublings));
  static std::mt19937 random{std::random_device{}()};
  return wait * (1.0 - kJitter * std::uniform_real_distribution<double>(0.0, 1.0)(random));
}
}  // namespace

void LoadDll::Restart() {
  trace::Emit("restart");
  _restartFrame = Time::frameCount();
  ++_bootRestarts;
  StopAllCoroutines();
  _prefetch.Cancel();  // the downloads ahead of their stages go with the routines
  SettleWrites(false);
  if (_stage > _failedStage) _restartsInARow = 0;
  _failedStage = _stage;
  ++_restartsInARow;
  if (_restartsInARow <= kImmediateRestarts) {
    StartGame();
    return;
  }
  const double wait = RestartWait(_restartsInARow);
  Debug::Log(fmt::format("LoadDll restart {0} in a row: waiting {1:.2f} s", _restartsInARow, wait));
  StartCoroutine(RestartAfter(wait));
}

// A routine of the launcher, so the frame loop (loading screen, debugger) goes on during the
// wait, and stopping the launcher's routines cancels it like any fetch.
Routine LoadDll::RestartAfter(double seconds) {
  const double until = Time::realtimeSinceStartup() + seconds;
  WaitUntil waited{[until] { return Time::realtimeSinceStartup() >= until; }};
  co_await waited;
  StartGame();
}

void LoadDll::EnterStage(int n, const char* name) {
  // The game's own settings writes after the last stage are committed one by one, as ever.
  SettleWrites(n < 8);
  trace::Emit("stage", {{"name", name}});
  _stage = n;
}

// What a stage writes becomes durable together when it ends: its cache files are flushed once
// each, their folder once, then its settings values in one commit. Until then a kill keeps the old
// values and whole files, so a value never names a file that is not there.
void LoadDll::SettleWrites(bool holdNext) {
  if (Application::writableDataPath().empty()) return;  // no store to settle
  try {
    Settings& settings = Settings::Main();
    settings.Barrier();
    if (holdNext) settings.Hold();
  } catch (const std::exception& e) {
    Debug::LogError(DescribeException(e));
  }
}

// A data folder removed while the app ran (storage cleared, a cleaner) is made again for the
// next run, and the settings store reopened in it; one that cannot be made is one line, and the
// run goes on from memory and the network.
void LoadDll::RecreateDataFolder() {
  const std::string& folder = Application::writableDataPath();
  if (folder.empty() || fs::FolderExists(folder)) return;
  try {
    fs::CreateFolders(folder);
    Settings::Main().ReopenIfGone();
  } catch (const std::exception& e) {
    Debug::LogError("LoadDll: cannot make the writable data folder again: " + std::string(e.what()));
  }
}

void LoadDll::Progress(float progress, const std::string& content) {
  trace::Emit("progress", {{"progress", static_cast<double>(progress)}, {"content", content}});
  if (UILoader* ui = UILoader::Instance()) ui->RefreshProgress(progress, content);
}

// [SECTION] Stage 1: configuration

void LoadDll::LoadHotFixConf(Callback callback) {
  EnterStage(1, "LoadHotFixConf");
  Progress(0.1f, "加载配置");
  const std::string url = BaseUrl() + kHotUpdateConf;
  auto parsed = [this, callback](const std::string& text) {
    try {
      hotUpdateData = HotUpdateData::FromJson(text);
    } catch (const std::exception& e) {
      // A captive portal's page or an edge's stray variant: logged, then tried again with the
      // restart's backoff, as a failed fetch is, so the boot goes on once the network is sound.
      Debug::LogError(DescribeException(e));
      Restart();
      return;
    }
    Debug::Log("HotUpdateData Version:" + hotUpdateData.version);
    callback();
  };
  auto failed = [this](const std::string&) { Restart(); };
  // A signed release: the configuration comes with the release document and is checked by it.
  if (Signed()) StartCoroutine(FetchSignedConfiguration(url, std::move(parsed), std::move(failed)));
  else StartCoroutine(GetText(url, std::move(parsed), std::move(failed), true));
}

// [SECTION] Stage 2: MD5 manifest

void LoadDll::LoadDllMd5(Callback callback) {
  EnterStage(2, "LoadDllMd5");
  if (hotUpdateData.version == Application::version()) {
    const std::string path = PackageFolder() + "dll_" + hotUpdateData.version + ".json";
    PlanEarlyFetches();
    StartCoroutine(LoadStreamingAssetsPathMD5Android(
        path,
        [this, callback] {
          Progress(0.05f, "MD5加载");
          PlanFetches();
          callback();
        },
        [this] { Restart(); }));
    return;
  }
  const std::string url = BaseUrl() + "HotUpdate/dll_" + hotUpdateData.version + ".json";
  StartCoroutine(FetchText(
      url,
      [this, callback](const std::string& text) {
        Progress(0.05f, "MD5加载");
        try {
          md5 = json::ParseStringMap(text);
          PlanFetches();  // every URL of the stages ahead is known now
          callback();
        } catch (const std::exception& e) {
          Debug::LogError(DescribeException(e));
          Restart();
        }
      },
      [this](const std::string&) { Restart(); }));
  // The manifest's request goes first: over http/1.1 it takes the configuration's connection.
  StartCoroutine(PlanEarlyFetchesAfter());
}

HOTSHELL_REGISTER_TYPES(LauncherTypes) {
  // Under a release key the launcher's keys decide what the device accepts; without one game code
  // keeps the store as the app always gave it.
  Settings::ReserveKeys(
      +[](const std::string& key) { return !Application::releaseKeys().empty() && settings_keys::IsLauncherKey(key); });
  registry.Component<LoadDll, Behaviour>("Hotshell.Launcher.LoadDll", modules::kLauncher)
      .Static("Instance", &LoadDll::Instance)
      .StaticProperty("CDN", &LoadDll::CDN)
      .Method("StartGame", &LoadDll::StartGame)
      .Method("MarkReleaseGood", &LoadDll::MarkReleaseGood)
      .Method("HttpsGetRequestString", &LoadDll::WebGetRequestString)
      .Message("GetMessage", &LoadDll::GetMessage);
}

}  // namespace hotshell
