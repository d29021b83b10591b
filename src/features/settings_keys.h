#pragma once
// Every settings-store key the shell itself reads or writes. The names are what prefs.sqlite3 on
// a device already holds, so they never change.
#include <string>

namespace hotshell::settings_keys {

inline constexpr const char* kAotVersion = "aotversion";  // the version whose metadata images the cache holds
inline constexpr const char* kBackgroundPath = "aotbgpath";  // the bgPath whose image the cache holds
// Signed releases only: the highest release number this device has accepted; never goes down.
inline constexpr const char* kReleaseNumber = "releasenumber";
// Signed releases only: the last release that became good here, and the highest that failed here.
inline constexpr const char* kReleaseGood = "releasegood";
inline constexpr const char* kReleaseFailed = "releasefailed";
inline constexpr const char* kAssemblyVersionPrefix = "assemblyversion";  // + code image file name

// The key of a code image's cached version: the prefix followed directly by its file name.
inline std::string AssemblyVersion(const std::string& fileName) { return kAssemblyVersionPrefix + fileName; }

}  // namespace hotshell::settings_keys
