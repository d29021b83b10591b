#pragma once
// Every settings-store key the shell itself reads or writes. The names are what prefs.sqlite3 on
// a device already holds, so they never change.
#include <string>

namespace hotshell::settings_keys {

inline constexpr const char* kAotVersion = "aotversion";  // the version whose metadata images the cache holds
inline constexpr const char* kBackgroundPath = "aotbgpath";  // the bgPath whose image the cache holds
// Signed releases only: the highest release number this device has accepted from a CDN folder
// ("releasenumber" + the folder); never goes down.
inline constexpr const char* kReleaseNumberPrefix = "releasenumber";
// Signed releases only: the highest rollout sequence this device has accepted from a CDN folder
// ("rolloutnumber" + the folder); never goes down.
inline constexpr const char* kRolloutNumberPrefix = "rolloutnumber";
// Signed releases only: the SHA-256 of the cached background, as the verified release named it.
inline constexpr const char* kBackgroundDigest = "aotbgsha256";
// Signed releases only: the release keys (joined by ",") whose releases the cache and the values
// above come from; the keys of the unsigned era are dropped when it differs.
inline constexpr const char* kReleaseKeys = "releasekeys";
// Signed releases only: the last release that became good here, and the highest that failed here.
inline constexpr const char* kReleaseGood = "releasegood";
inline constexpr const char* kReleaseFailed = "releasefailed";
inline constexpr const char* kAssemblyVersionPrefix = "assemblyversion";  // + code image file name

// The key of a code image's cached version: the prefix followed directly by its file name.
inline std::string AssemblyVersion(const std::string& fileName) { return kAssemblyVersionPrefix + fileName; }
inline std::string ReleaseNumber(const std::string& folder) { return kReleaseNumberPrefix + folder; }
inline std::string RolloutNumber(const std::string& folder) { return kRolloutNumberPrefix + folder; }

// True for every key above: the launcher's own state, which game code may not change.
inline bool IsLauncherKey(const std::string& key) {
  for (const char* exact : {kAotVersion, kBackgroundPath, kBackgroundDigest, kReleaseKeys, kReleaseGood, kReleaseFailed})
    if (key == exact) return true;
  for (const char* prefix : {kReleaseNumberPrefix, kRolloutNumberPrefix, kAssemblyVersionPrefix})
    if (key.starts_with(prefix)) return true;
  return false;
}

}  // namespace hotshell::settings_keys
