// The settings store as game code sees it: string values by key that persist across runs.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/application.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "services/settings.h"

namespace hotshell {
namespace {
// The launcher's own keys hold what decides which releases a device accepts: game code that
// could write them could lock the app out of every honest release.
const std::string& Writable(const std::string& key) {
  if (Settings::Reserved(key)) throw std::runtime_error("Settings: \"" + key + "\" is a key of the launcher; game code may not change it");
  return key;
}

int64_t FileBytes(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(size);
}

// A script may fill the store only up to limits.settingsStoreBytes on disk (the database and its
// log): every value is kept on the device across runs, so a loop of writes would fill its storage.
// Values and keys are texts, already cut at limits.textBytes.
void SetStringBounded(const std::string& key, const std::string& value) {
  Settings& settings = Settings::Main();
  Writable(key);
  const int64_t old = static_cast<int64_t>(settings.Find(key).value_or(std::string()).size());
  const int64_t growth = static_cast<int64_t>(key.size() + value.size()) - old;
  const int64_t cap = Application::limits().settingsStoreBytes;
  if (growth > 0 && FileBytes(settings.file()) + FileBytes(settings.file() + "-wal") + growth > cap)
    throw std::runtime_error("SetString(\"" + key.substr(0, 64) + "\"): the settings store is full (" +
                             std::to_string(cap >> 20) + " MiB, limits.settingsStoreBytes)");
  settings.SetString(key, value);
}

}  // namespace

HOTSHELL_REGISTER_TYPES(SettingsTypes) {
  registry.Type<Settings>("Hotshell.Engine.Settings", modules::kEngineCore)
      .Static("GetString", +[](std::string key) { return Settings::Main().GetString(key); })
      .Static("GetString", +[](std::string key, std::string fallback) { return Settings::Main().GetString(key, fallback); })
      .Static("SetString", &SetStringBounded)
      .Static("HasKey", +[](std::string key) { return Settings::Main().HasKey(key); })
      .Static("DeleteKey", +[](std::string key) { Settings::Main().DeleteKey(Writable(key)); });
}

}  // namespace hotshell
