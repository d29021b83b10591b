#pragma once
// The release document of a signed release: GameConf/release.json on the CDN, with its detached
// Ed25519 signature GameConf/release.json.sig (128 hex digits). It names the app and the CDN
// folder it was signed for, the release (version, a number that only grows within the folder,
// an expiry) and the SHA-256 and size of every file a device may fetch for it, by path below the
// CDN base URL, as stored there:
//   {"format": "hotshell-release", "formatVersion": 2, "app": "Hotshell Team/Kiln Demo",
//    "folder": "Kiln_kdemo_android_202612230000_1/", "version": "1.0.1", "release": 7,
//    "expires": 1767225600,
//    "files": {"GameConf/hotUpdateConf.json": {"sha256": "<64 hex>", "size": 312},
//              "HotUpdate/1.0.1_MainCode.dll.bytes": {"sha256": "...", "size": 9, "precompiled": true}}}
// A patch is a file of the release like any other, at Patches/<SHA-256 of its base>/<path of the
// file it makes>: its entry is the patch's own SHA-256 and size, the file's entry is the result's.
// Listing patches in the paths leaves the format as it was, so shells that predate patches read
// such a document unchanged (they never fetch the patches).
// The document is downloaded, so its reader is strict: a size cap, an entry cap, a patch cap per
// file, every member of the kind named, no member it does not know, no member twice. Format 1
// (without app and folder) is refused: a release signed for one folder could be replayed at
// another.
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/bytes.h"

namespace hotshell {

class ReleaseDocument {
 public:
  struct Entry {
    std::string sha256;        // 64 lowercase hex digits
    int64_t size = 0;
    bool precompiled = false;  // a precompiled Lua chunk, loaded as such only because it is named here
  };

  struct Patch {
    std::string path;  // of the patch file, below the CDN base URL; its entry is in `files`
    std::string from;  // SHA-256 of the file the patch applies to
  };

  // Why a document or a file was refused; the text says it in a few words.
  struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  static constexpr const char* kFormat = "hotshell-release";
  static constexpr int64_t kFormatVersion = 2;
  static constexpr const char* kPath = "GameConf/release.json";
  static constexpr const char* kSignaturePath = "GameConf/release.json.sig";
  static constexpr size_t kMaxBytes = size_t{4} << 20;
  static constexpr size_t kMaxEntries = 20000;
  static constexpr size_t kMaxPathLength = 1024;
  static constexpr size_t kMaxSignatureBytes = 256;
  static constexpr const char* kPatchFolder = "Patches/";
  static constexpr size_t kMaxPatchesPerFile = 8;

  std::string app;     // AppId of the app the release is for
  std::string folder;  // the CDN folder, ending in "/", as publish names it (cdnFolder)
  std::string version;
  int64_t release = 0;  // > 0
  int64_t expires = 0;  // seconds since 1970 (UTC)
  std::map<std::string, Entry> files;
  std::map<std::string, std::vector<Patch>> patches;  // by the path of the file they make

  // Throws Refusal naming the member at fault.
  static ReleaseDocument Parse(ByteView text);
  // The document of a fetched pair, when one of `keys` signed exactly these bytes for `app` and a
  // folder the CDN base URL `cdnBase` ends with, it has not expired at `now` and its number is not
  // below what `highestAccepted` gives for its folder; Refusal otherwise.
  static ReleaseDocument Verify(ByteView text, ByteView signature, const std::vector<std::string>& keys,
                                const std::string& app, const std::string& cdnBase, int64_t now,
                                const std::function<int64_t(const std::string& folder)>& highestAccepted);
  // How a document names an app: its company and product name, as app.json gives them.
  static std::string AppId(const std::string& companyName, const std::string& productName) {
    return companyName + "/" + productName;
  }
  std::string Serialize() const;  // the text Parse reads back

  // "" when `bytes` are the file the document names at `path`, else the reason.
  std::string Check(const std::string& path, ByteView bytes) const;
  bool Precompiled(const std::string& path) const;
  // Where the patch from the file whose SHA-256 is `from` to the file at `path` lives.
  static std::string PatchPath(const std::string& from, const std::string& path);
  // A URL below `base` as a document path: the base and any leading slashes taken off (the code
  // image URLs have two slashes after the base). A URL elsewhere stays whole, and no document
  // names it.
  static std::string PathOf(const std::string& url, const std::string& base);
};

}  // namespace hotshell
