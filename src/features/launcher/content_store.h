#pragma once
// The content-addressed store in the writable data folder: large files of a signed release (the
// base archive) kept under their SHA-256, so a later boot whose release names the same bytes opens
// them from disk without a request. An entry is written whole and atomically after the release
// check passed, and checked again (size and SHA-256) every time it is taken: a damaged entry is
// dropped, never used. Entries beyond the size budget go least recently used first, never one
// the current release names; the partial downloads in its "partial" folder and the releases kept
// for a fallback (release_history.h) count toward the budget.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "services/bytes.h"

namespace hotshell {

class ContentStore {
 public:
  // `folder` is created when missing; the temporaries a killed write left there are removed.
  ContentStore(std::string folder, int64_t budgetBytes);

  static bool IsDigest(const std::string& name);  // 64 lowercase hex digits

  // The entry's bytes when it holds exactly `size` bytes whose SHA-256 is `sha256`; it then
  // counts as used now. A damaged entry is deleted and nothing is returned.
  std::optional<Bytes> Take(const std::string& sha256, int64_t size);
  // The same for an entry of whatever size it holds (a patch's base, known by its digest only).
  std::optional<Bytes> Take(const std::string& sha256);
  // Keeps verified bytes under their digest, then evicts down to the budget sparing `pinned`.
  // `copy`: a file already holding these bytes (a release's kept copy), linked instead of
  // written again when it can be. Throws fs::Error when the entry cannot be written.
  void Keep(const std::string& sha256, ByteView bytes, const std::set<std::string>& pinned,
            const std::string& copy = {});
  // Deletes least recently used entries not in `pinned` until the store fits its budget;
  // returns how many went.
  size_t Evict(const std::set<std::string>& pinned);

  int64_t TotalBytes() const;  // the entries and the partial downloads beside them
  const std::string& folder() const { return _folder; }

 private:
  std::string PathOf(const std::string& sha256) const;
  std::string _folder;
  int64_t _budgetBytes;
};

}  // namespace hotshell
