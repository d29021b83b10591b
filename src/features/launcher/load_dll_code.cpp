// The code image stage (the configured images, the main code image last) and the game start
// (the base archive and the game root template).
#include <fmt/format.h>

#include <algorithm>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "features/launcher/load_dll.h"
#include "features/settings_keys.h"
#include "features/stored_settings.h"
#include "runtimes/hotload.h"
#include "services/trace.h"

namespace hotshell {

// [SECTION] The main-code rule

bool LoadDll::IsMainCode(const std::string& fileName) { return fileName.find("MainCode") != std::string::npos; }

std::string LoadDll::CodeImageVersion(const std::string& fileName) const {
  const bool mainLike = IsMainCode(fileName) && !hotUpdateData.mainversion.empty();
  return mainLike ? hotUpdateData.mainversion : hotUpdateData.version;
}

// [SECTION] Code images

void LoadDll::LoadAssemblyCSharps(Callback callback) {
  EnterStage(7, "LoadAssemblyCSharps");
  if (_hotUpdateAss) {
    callback();
    return;
  }
  loadAssemblyCSharpFiles = CodeImageFiles();
  loadAssemblyCSharpCallBack = std::move(callback);
  NoteCodeLaunch();
  NextCodeImage();
}

std::vector<std::string> LoadDll::CodeImageFiles() const {
  std::vector<std::string> files;
  for (const std::string& name : hotUpdateData.hotfixDlls)
    if (std::find(files.begin(), files.end(), name + ".bytes") == files.end()) files.push_back(name + ".bytes");
  if (std::find(files.begin(), files.end(), kMainCode) == files.end()) files.push_back(kMainCode);
  return files;
}

void LoadDll::NextCodeImage() {
  if (_loadingCodeImages) {
    _nextCodeImage = true;
    return;
  }
  _loadingCodeImages = true;
  struct Done {
    bool& loading;
    ~Done() { loading = false; }
  } done{_loadingCodeImages};
  do {
    _nextCodeImage = false;
    if (loadAssemblyCSharpFiles.empty()) return;
    LoadAssemblyCSharp(loadAssemblyCSharpFiles.front());
  } while (_nextCodeImage);
}

void LoadDll::LoadAssemblyCSharp(const std::string& _name) {
  const std::string& f = _name;
  const std::string key = settings_keys::AssemblyVersion(f);
  Debug::Log("Start LoadAssemblyCSharp ：" + key);
  Progress(0.3f, "加载代码");
  const std::string stored = stored_settings::Read(key);
  const std::string v = CodeImageVersion(f);
  const bool cache = stored == v;
  const std::string& app = Application::version();
  Debug::Log(fmt::format("Name:{0} Version:{1}. application version:{2} .AssemblyVersion:{3} .prefabket_all:{4} .cache:{5}",
                         f, v, app, stored, key, BoolText(cache)));
  if (stored.empty() && v == app) {
    stored_settings::Write(key, hotUpdateData.version);
    Debug::Log("LoadStreamingAssetsPath Success AssemblyVersionName:" + key + "   assemblyVersion:" + stored);
  }
  auto load = [this, f](const Bytes* bytes) { LoadCodeImage(f, *bytes); };
  auto downloaded = [this, f, key](const Bytes* bytes) {
    stored_settings::Write(key, CodeImageVersion(f));
    Debug::Log("LoadAssemblyCSharp Success AssemblyVersionName:" + key +
               "   assemblyVersion:" + stored_settings::Read(key));
    LoadCodeImage(f, *bytes);
  };
  ReadImage(ImageKind::Code, f, v, cache, load, downloaded);
}

void LoadDll::LoadCodeImage(const std::string& fileName, const Bytes& bytes) {
  std::shared_ptr<hotload::CodeImage> handle;
  bool unwrapFailed = true;
  try {
    // The runtime reads the image in place: no copy of a code image is made to unwrap it.
    const ByteView image = hotUpdateData.isEncode ? UnwrapView(bytes) : ByteView(bytes);
    unwrapFailed = false;
    handle = hotload::Runtime::Main().LoadCodeImage(image, fileName, PrecompiledByRelease(fileName));
  } catch (const std::exception& e) {
    // A rejected image stops the sequence here: no restart, the loading screen keeps its text.
    Debug::LogError("LoadAssemblyCSharp " + fileName + ": " + e.what());
    // One that cannot even be unwrapped must not be taken from the cache again; packaged images
    // (the app version's) have no cache copy of their own.
    if (unwrapFailed && CodeImageVersion(fileName) != Application::version()) DeleteCachedCopy(fileName);
    _prefetch.Cancel();
    // A signed release that is not yet good falls back to the kept one instead of stopping.
    const std::string reason = "the code image " + fileName + " was refused";
    if (!FailRelease(reason)) ReportBoot(false, reason);
    return;
  }
  if (fileName == kMainCode) _hotUpdateAss = handle;
  Debug::Log("LoadAssemblyCSharp Finish");
  std::erase(loadAssemblyCSharpFiles, fileName);
  if (!loadAssemblyCSharpFiles.empty()) {
    NextCodeImage();
    return;
  }
  _prefetch.Cancel();
  Callback callback = std::move(loadAssemblyCSharpCallBack);
  loadAssemblyCSharpCallBack = nullptr;
  if (callback) callback();
}

// [SECTION] Game start

void LoadDll::LoadGame() {
  EnterStage(8, "LoadGame");
  Progress(0.35f, "加载核心");
  if (hotUpdateData.bundlesversion == Application::version()) {
    const std::string path = Application::packageDataPath() + "/AssetBundles/" + "base.bundle";
    Debug::Log("缓存中streamingAssetsPath加载Aot：" + path);
    StartCoroutine(LoadStreamingAssetsPathBaseAndroid(path));
    return;
  }
  // The game's own code says where its base archive lies on the CDN.
  const hotload::CodeType* type = _hotUpdateAss ? _hotUpdateAss->FindType("Kiln.AssetBundleManager") : nullptr;
  const hotload::CodeMethod* method = type ? type->FindMethod("GetAssetsBundleWebRequestSubPath") : nullptr;
  if (!method) {
    Debug::LogError(std::string("LoadGame: the main code image has no ") +
                    (type ? "method Kiln.AssetBundleManager.GetAssetsBundleWebRequestSubPath" : "type Kiln.AssetBundleManager"));
    return;
  }
  Value subPath;
  try {
    const Value args[] = {std::string("base.bundle")};
    subPath = method->Invoke(this, args);
  } catch (const std::exception& e) {
    Debug::LogError("LoadGame: GetAssetsBundleWebRequestSubPath failed: " + std::string(e.what()));
    return;
  }
  const std::string* text = std::get_if<std::string>(&subPath);
  if (!text) {
    Debug::LogError("LoadGame: GetAssetsBundleWebRequestSubPath did not return text");
    return;
  }
  StartCoroutine(DownloadFromWebAsyncAndroid(BaseUrl() + *text));
}

// The rest of both base archive reads (load_dll_fetch.cpp): open, wait for the open, start the game,
// close the archive keeping what was loaded. A routine of the launcher like them, so a restart stops
// it too.
Routine LoadDll::OpenBaseArchive(Bytes bytes, std::string name) {
  auto opening = AssetArchiveOpening::Open(std::move(bytes), std::move(name));
  if (!opening->isDone()) {  // an open that is already done costs no frame
    WaitUntil opened{[opening] { return opening->isDone(); }};
    co_await opened;
  }
  std::shared_ptr<AssetArchive> archive = opening->archive();
  if (!archive) co_return;
  CreateGame(archive);
  archive->Unload(false);
}

bool LoadDll::CreateGame(const std::shared_ptr<AssetArchive>& baseBundle) {
  if (!baseBundle) return false;
  std::shared_ptr<Template> root = baseBundle->LoadTemplate("Game.prefab");
  // Without the root template the routine ends here with the error, and the archive stays open.
  if (!root) throw std::runtime_error("the base archive " + baseBundle->name() + " has no Game.prefab");
  // A new game root is judged anew: its Awake and Start errors, and whether the game marks its
  // release good (a fallback's root after a failed one, too).
  _gameStartError.clear();
  _gameStartSettled = false;
  _markedGood = false;
  GameObject* game = Instantiate(root);
  _gameRoot = Ref<GameObject>(game);
  _gameStarted = true;
  StartCoroutine(JudgeGameStart());
  trace::Emit("game_started", {{"bytes_saved", _bytesSaved}});
  _gameRootScripts.clear();
  std::vector<GameObject*> walk = {game};
  while (!walk.empty()) {
    GameObject* o = walk.back();
    walk.pop_back();
    if (!o) continue;
    for (Component* c : o->GetComponents())
      if (hotload::ScriptStartOf(*c)) _gameRootScripts.emplace_back(c);
    for (const auto& child : o->children()) walk.push_back(child.get());
  }
  WatchGameStart();  // Awake has run by now
  return true;
}

void LoadDll::WatchGameStart() {
  if (!_gameStarted || _gameStartSettled) return;
  std::optional<hotload::ScriptStart> first;
  bool waiting = false;
  for (const Ref<Component>& ref : _gameRootScripts) {
    Component* c = ref.get();
    if (!c) continue;  // destroyed
    const std::optional<hotload::ScriptStart> s = hotload::ScriptStartOf(*c);
    if (s->errorOrder && (!first || s->errorOrder < first->errorOrder)) first = s;
    const auto* b = dynamic_cast<const Behaviour*>(c);
    waiting = waiting || (!s->ran && b && b->isActiveAndEnabled());
  }
  if (first && _gameStartError.empty()) _gameStartError = first->error;
  if (waiting) return;
  _gameStartSettled = true;
  _gameRootScripts.clear();
}

}  // namespace hotshell
