#pragma once
// The signed half of hotshell publish (--sign-key) and hotshell keygen: the release document of a
// CDN folder and its detached signature (features/launcher/release_document.h has the format).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "features/launcher/rollout_document.h"
#include "services/bytes.h"

namespace hotshell::app {

struct SignedRelease {
  std::string document;   // GameConf/release.json
  std::string signature;  // GameConf/release.json.sig: 128 hex digits and a newline
};

// The release number the CDN folder (ending in "/") holds now, 0 when it holds no document.
// Throws for a document that is there but unreadable: its number cannot be known to be passed.
int64_t CurrentReleaseNumber(const std::string& cdnFolderPath);

// What a release document says besides its files.
struct ReleaseNames {
  std::string app;     // ReleaseDocument::AppId of the app
  std::string folder;  // the CDN folder, ending in "/"
  std::string version;
  int64_t number = 0;
  int64_t expires = 0;
};

// `files` are paths below the CDN folder with their bytes as stored there; `precompiled` names
// those that are precompiled chunks.
SignedRelease SignRelease(const std::string& privatePem, const ReleaseNames& names,
                          const std::vector<std::pair<std::string, ByteView>>& files,
                          const std::set<std::string>& precompiled);

// The rollout document the CDN folder (ending in "/") holds now, if any. Throws for one that is
// there but unreadable: what it says (a rollout going on, its sequence) must not be lost.
std::optional<RolloutDocument> CurrentRollout(const std::string& cdnFolderPath);
// The highest release number of the folder and of its candidate folder: the next release of
// either must pass both, since a device on the candidate holds its number.
int64_t HighestReleaseNumber(const std::string& cdnFolderPath);

// GameConf/rollout.json and its signature, by the release key.
SignedRelease SignRollout(const std::string& privatePem, const RolloutDocument& rollout);

// hotshell keygen --out DIR: DIR/release-key.pem (mode 0600, never overwritten) and
// DIR/release-key.pub (the public key, the text app.json's releaseKey takes).
int KeygenCommand(const std::string& out);

}  // namespace hotshell::app
