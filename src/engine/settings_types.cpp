// The settings store as game code sees it: string values by key that persist across runs.
#include "engine/modules.h"
#include "engine/registry.h"
#include "services/settings.h"

namespace hotshell {

HOTSHELL_REGISTER_TYPES(SettingsTypes) {
  registry.Type<Settings>("Hotshell.Engine.Settings", modules::kEngineCore)
      .Static("GetString", +[](std::string key) { return Settings::Main().GetString(key); })
      .Static("GetString", +[](std::string key, std::string fallback) { return Settings::Main().GetString(key, fallback); })
      .Static("SetString", +[](std::string key, std::string value) { Settings::Main().SetString(key, value); })
      .Static("HasKey", +[](std::string key) { return Settings::Main().HasKey(key); })
      .Static("DeleteKey", +[](std::string key) { Settings::Main().DeleteKey(key); });
}

}  // namespace hotshell
