// The settings store as game code sees it: string values by key that persist across runs.
#include <stdexcept>
#include <string>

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
}  // namespace

HOTSHELL_REGISTER_TYPES(SettingsTypes) {
  registry.Type<Settings>("Hotshell.Engine.Settings", modules::kEngineCore)
      .Static("GetString", +[](std::string key) { return Settings::Main().GetString(key); })
      .Static("GetString", +[](std::string key, std::string fallback) { return Settings::Main().GetString(key, fallback); })
      .Static("SetString", +[](std::string key, std::string value) { Settings::Main().SetString(Writable(key), value); })
      .Static("HasKey", +[](std::string key) { return Settings::Main().HasKey(key); })
      .Static("DeleteKey", +[](std::string key) { Settings::Main().DeleteKey(Writable(key)); });
}

}  // namespace hotshell
