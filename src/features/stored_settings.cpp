#include "features/stored_settings.h"

#include "engine/log.h"
#include "services/settings.h"

namespace hotshell::stored_settings {

std::string Read(const std::string& key) {
  try {
    return Settings::Main().GetString(key);
  } catch (const Settings::Error& e) {
    Debug::LogError("Settings: cannot read " + key + ": " + e.what());
    return {};
  }
}

void Write(const std::string& key, const std::string& value) {
  try {
    Settings::Main().SetString(key, value);
  } catch (const Settings::Error& e) {
    Debug::LogError("Settings: cannot store " + key + " (kept for this run): " + e.what());
  }
}

}  // namespace hotshell::stored_settings
