/*
 * Compares a new release with an already published folder: one function reads the version names
 * from that folder's configuration, the other builds patches from its old bytes to the new ones.
 * Both only read the folder and keep their results in memory, so storing the patches is left to
 * the caller.
 */
#include "app/release_patches.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "features/launcher/release_document.h"
#include "services/codec.h"
#include "services/crypto.h"
#include "services/fs.h"

namespace hotshell::app {

PreviousRelease PreviousVersions(const std::string& folder) {
  const std::string path = folder + "GameConf/hotUpdateConf.json";
  if (!fs::Exists(path)) throw std::runtime_error("--patch-from: " + folder + " holds no GameConf/hotUpdateConf.json: not a published CDN folder");
  try {
    const Bytes bytes = fs::ReadAll(path);
    const nlohmann::json c = nlohmann::json::parse(bytes.begin(), bytes.end());
    const std::string version = c.at("version").get<std::string>();
    return {version, c.value("mainversion", std::string()), c.value("bundlesversion", version)};
  } catch (const std::exception& e) {
    throw std::runtime_error("--patch-from: cannot read " + path + ": " + e.what());
  }
}

std::vector<std::pair<std::string, Bytes>> MakeReleasePatches(const std::string& folder,
                                                              const std::vector<PatchCandidate>& candidates) {
  std::vector<std::pair<std::string, Bytes>> patches;
  for (const PatchCandidate& c : candidates) {
    const std::optional<std::string> previousFile = fs::JoinInside(folder, c.previousPath);
    if (!previousFile || !fs::Exists(*previousFile)) continue;  // new in this release
    const Bytes previous = fs::ReadAll(*previousFile);
    // The four-iterator form also compares lengths, so a file that only had bytes appended still
    // counts as changed.
    if (std::equal(previous.begin(), previous.end(), c.bytes.begin(), c.bytes.end())) continue;
    Bytes patch = codec::MakePatch(previous, c.bytes);
    // For a new file of 101 bytes a patch of 50 is kept (100 < 101) and one of 51 is dropped. An
    // empty new file never gets a patch.
    if (patch.size() * 2 >= c.bytes.size()) continue;
    patches.emplace_back(ReleaseDocument::PatchPath(crypto::Sha256Hex(previous), c.path), std::move(patch));
  }
  return patches;
}

}  // namespace hotshell::app
