#pragma once
// The patches of a signed release (publish --patch-from DIR): for each file that changed since
// the previous release in DIR, a patch from the previous version's bytes, which devices that
// hold those bytes download instead of the file (features/launcher/release_document.h has where
// a patch lives and how the document lists it).
#include <string>
#include <utility>
#include <vector>

#include "services/bytes.h"

namespace hotshell::app {

struct PatchCandidate {
  std::string path;          // below the CDN folder, in this release
  std::string previousPath;  // below DIR: the same file in the previous release
  ByteView bytes;            // as this release stores it
};

// The versions the previous release in `folder` (ending in "/") names in its configuration.
// Throws std::runtime_error when the folder holds no readable one.
struct PreviousRelease {
  std::string version, mainversion, bundlesversion;  // bundlesversion: the version when not named
};
PreviousRelease PreviousVersions(const std::string& folder);

// (path below the CDN folder, patch) for each candidate whose previous version is there and
// differs, when the patch is under half the file (a larger one saves too little to be worth a
// second way to the same bytes).
std::vector<std::pair<std::string, Bytes>> MakeReleasePatches(const std::string& folder,
                                                              const std::vector<PatchCandidate>& candidates);

}  // namespace hotshell::app
