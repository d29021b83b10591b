// The two metadata stages: images named by the configuration (package, cache or CDN) and the
// images always taken from the package. Each image reaches the hot-load runtime once per process.
#include <fmt/format.h>

#include <algorithm>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "features/launcher/load_dll.h"
#include "features/settings_keys.h"
#include "features/stored_settings.h"
#include "runtimes/hotload.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {

struct LoadDll::MetadataRun {
  std::vector<std::string> modules;  // fixed when the stage begins
  hotload::Mode mode = hotload::Mode::Superset;
  size_t completed = 0;
  bool fromWeb = false;
  Callback callback;
};

namespace {
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}
}  // namespace

void LoadDll::LoadMetadataForAOTAssembliesFromWeb(Callback callback) {
  EnterStage(5, "LoadMetadataForAOTAssembliesFromWeb");
  if (hotUpdateData.aotWebDlls.empty()) {
    callback();
    return;
  }
  const std::string& version = hotUpdateData.version;
  const std::string stored = stored_settings::Read(settings_keys::kAotVersion);
  const bool cache = stored == version;
  Debug::Log(fmt::format("Version:{0}. application version:{1} .AOTversion:{2} .cache:{3}", version,
                         Application::version(), stored, BoolText(cache)));
  Progress(0.15f, "加载Meta配置");
  auto run = std::make_shared<MetadataRun>();
  run->modules = hotUpdateData.aotWebDlls;
  run->fromWeb = true;
  run->callback = std::move(callback);
  const std::vector<std::string> modules = run->modules;  // the loop may outlive a restart's reset
  for (const std::string& n : modules) {
    const std::string f = n + ".bytes";
    if (Contains(aotMetaAssemblyCacheFiles, f)) {
      CompleteMetadataImage(run);
      continue;
    }
    auto load = [this, run, n](const Bytes* bytes) { LoadMetadataImage(run, n, *bytes); };
    ReadImage(ImageKind::Metadata, f, version, cache, load, load);
  }
}

void LoadDll::LoadMetadataForAOTAssemblies(Callback callback) {
  EnterStage(6, "LoadMetadataForAOTAssemblies");
  auto run = std::make_shared<MetadataRun>();
  for (const std::string& n : PatchedAOTAssemblyList)
    if (!Contains(run->modules, n)) run->modules.push_back(n);
  if (!Contains(run->modules, modules::kHostBridge)) run->modules.push_back(modules::kHostBridge);
  for (const std::string& n : hotUpdateData.aotLocalDlls)
    if (!Contains(run->modules, n)) run->modules.push_back(n);
  std::erase_if(run->modules, [this](const std::string& n) { return Contains(hotUpdateData.aotWebDlls, n); });
  if (run->modules.empty()) {
    callback();
    return;
  }
  Progress(0.2f, "加载Meta配置");
  run->callback = std::move(callback);
  const std::vector<std::string> modules = run->modules;
  for (const std::string& n : modules) {
    const std::string f = n + ".bytes";
    if (Contains(aotMetaAssemblyCacheFiles, f)) {
      CompleteMetadataImage(run);
      continue;
    }
    ReadBytesFromStreamingAssets(
        PackagedMetadataFile(f), [this, run, n](const Bytes* bytes) { LoadMetadataImage(run, n, *bytes); },
        [this](const Bytes*) { Restart(); });
  }
}

// The package holds the metadata of the native modules under the app version: they are fixed by
// the app build. A configuration naming a newer version cannot have put files with its prefix
// there, so when that file is absent the app version's file is read instead; otherwise every boot
// would fail here and restart for ever.
std::string LoadDll::PackagedMetadataFile(const std::string& fileName) const {
  const std::string configured = hotUpdateData.version + "_" + fileName;
  const std::string& app = Application::version();
  if (hotUpdateData.version == app) return configured;
  // The package may be a folder or a path into a zip file (always so on a phone).
  const std::string folder = PackageFolder();
  if (http::LocalFileExists(folder + configured) || !http::LocalFileExists(folder + app + "_" + fileName))
    return configured;
  return app + "_" + fileName;
}

void LoadDll::LoadMetadataImage(const std::shared_ptr<MetadataRun>& run, const std::string& module, const Bytes& bytes) {
  const hotload::LoadResult ret = hotload::Runtime::Main().LoadMetadata(bytes, run->mode, module);
  const char* mode = hotload::ModeName(run->mode);
  const char* result = hotload::ResultName(ret);
  const char* format = run->fromWeb ? "LoadMetadataForAOTAssemblyFromWeb:{0}. mode:{1} ret:{2}"
                                    : "LoadMetadataForAOTAssembly StreamingAssetsPath:{0}. mode:{1} ret:{2}";
  Debug::Log(fmt::format(fmt::runtime(format), module, mode, result));
  const std::string f = module + ".bytes";
  if (!Contains(aotMetaAssemblyCacheFiles, f)) aotMetaAssemblyCacheFiles.push_back(f);
  CompleteMetadataImage(run);
}

void LoadDll::CompleteMetadataImage(const std::shared_ptr<MetadataRun>& run) {
  ++run->completed;
  if (run->completed < run->modules.size()) return;
  run->completed = 0;
  if (run->fromWeb) {
    stored_settings::Write(settings_keys::kAotVersion, hotUpdateData.version);
    Debug::Log("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:" + hotUpdateData.version +
               " .aotversion:" + stored_settings::Read(settings_keys::kAotVersion));
  } else {
    Debug::Log("LoadMetadataForAOTAssembly Finish");
  }
  if (run->callback) run->callback();
}

}  // namespace hotshell
