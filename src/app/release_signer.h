#pragma once
// The signed half of hotshell publish (--sign-key) and hotshell keygen: the release document of a
// CDN folder and its detached signature (features/launcher/release_document.h has the format).
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// hotshell keygen --out DIR: DIR/release-key.pem (mode 0600, never overwritten) and
// DIR/release-key.pub (the public key, the text app.json's releaseKey takes).
int KeygenCommand(const std::string& out);

}  // namespace hotshell::app
