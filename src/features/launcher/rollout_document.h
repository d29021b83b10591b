#pragma once
// The rollout document of a staged rollout: GameConf/rollout.json in the CDN folder, with its
// detached Ed25519 signature GameConf/rollout.json.sig, signed by the release key. It names the
// current release (the folder's own release document) and a candidate release published beside
// it in the subfolder candidate/, and the share of devices that take the candidate:
//   {"format": "hotshell-rollout", "formatVersion": 1, "app": "Hotshell Team/Kiln Demo",
//    "folder": "Kiln_kdemo_android_202612230000_1/", "sequence": 3, "expires": 1767225600,
//    "current": 7, "candidate": 8, "candidateFolder": "Kiln_kdemo_android_202612230000_1/candidate/",
//    "percent": 10, "state": "active"}
// `sequence` grows with every change of the document within the folder, so an older document (a
// share before a halt) is refused like an older release. A device takes the candidate while the
// state is "active" and its install id hashes into the share; "halted" and "complete" end the
// rollout (complete: the candidate has become the folder's current release).
// A folder without the document has no rollout. A document that is there is read as strictly as
// the release document: signature first, a size cap, no member unknown or twice.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "features/launcher/release_document.h"
#include "services/bytes.h"

namespace hotshell {

class RolloutDocument {
 public:
  using Refusal = ReleaseDocument::Refusal;
  enum class State { Active, Halted, Complete };

  static constexpr const char* kFormat = "hotshell-rollout";
  static constexpr int64_t kFormatVersion = 1;
  static constexpr const char* kPath = "GameConf/rollout.json";
  static constexpr const char* kSignaturePath = "GameConf/rollout.json.sig";
  static constexpr const char* kCandidateFolder = "candidate/";  // below the CDN folder
  static constexpr size_t kMaxBytes = size_t{16} << 10;

  std::string app;
  std::string folder;           // the CDN folder, ending in "/"
  int64_t sequence = 0;         // > 0
  int64_t expires = 0;          // seconds since 1970 (UTC)
  int64_t current = 0;          // the folder's release when the candidate was published
  int64_t candidate = 0;        // the candidate's release number, above `current`
  int percent = 0;              // 0 to 100
  State state = State::Active;

  std::string candidateFolder() const { return folder + kCandidateFolder; }

  // Throws Refusal naming the member at fault.
  static RolloutDocument Parse(ByteView text);
  // As ReleaseDocument::Verify: signed by one of `keys`, for `app` and the folder `cdnBase` ends
  // with, not expired at `now`, its sequence not below what `highestAccepted` gives.
  static RolloutDocument Verify(ByteView text, ByteView signature, const std::vector<std::string>& keys,
                                const std::string& app, const std::string& cdnBase, int64_t now,
                                const std::function<int64_t(const std::string& folder)>& highestAccepted);
  std::string Serialize() const;

  // Where the install `installId` falls among 10000 buckets for this rollout's candidate: a
  // keyed hash of the id and the candidate, so one device's answer is stable for one rollout and
  // the shares of different rollouts are independent.
  int Bucket(const std::string& installId) const;
  // True when the device takes the candidate: the rollout is active and its bucket is in the share.
  bool Takes(const std::string& installId) const;

  static const char* StateName(State state);
};

}  // namespace hotshell
