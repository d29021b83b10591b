#include "features/launcher/content_store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "features/launcher/release_history.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/trace.h"

namespace hotshell {
namespace {

namespace sfs = std::filesystem;

// Links `path` to `copy` when that holds `size` bytes; false when it cannot.
bool LinkCopy(const std::string& copy, const std::string& path, size_t size) {
  if (copy.empty()) return false;
  std::error_code error;
  if (sfs::file_size(copy, error) != size || error) return false;
  sfs::remove(path, error);
  if (error) return false;
  sfs::create_hard_link(copy, path, error);
  return !error;
}

struct StoredEntry {
  std::string name;
  int64_t size;
  sfs::file_time_type used;
};

}  // namespace

ContentStore::ContentStore(std::string folder, int64_t budgetBytes)
    : _folder(std::move(folder)), _budgetBytes(budgetBytes) {
  fs::CreateFolders(_folder);
  fs::RemoveStaleTemporaries(_folder);
}

// Uppercase hex is refused too. Take and Keep test this before building a path, so a name with
// separators never reaches the disk.
bool ContentStore::IsDigest(const std::string& name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string ContentStore::PathOf(const std::string& sha256) const { return fs::Join(_folder, sha256); }

std::optional<Bytes> ContentStore::Take(const std::string& sha256, int64_t size) {
  if (!IsDigest(sha256)) return std::nullopt;
  const std::string path = PathOf(sha256);
  std::error_code error;
  const auto onDisk = sfs::file_size(path, error);
  if (error) return std::nullopt;
  // A wrong size is settled without reading the file.
  std::optional<Bytes> bytes;
  if (static_cast<int64_t>(onDisk) == size) {
    try {
      bytes = fs::ReadAll(path);
    } catch (const fs::Error&) {
      bytes.reset();
    }
  }
  // Covers a wrong size, a failed read, a file that changed length since the size check, and
  // altered content.
  if (!bytes || static_cast<int64_t>(bytes->size()) != size || crypto::Sha256Hex(*bytes) != sha256) {
    trace::Emit("store_dropped", {{"sha256", sha256}});
    // A failed delete is ignored; the caller gets a miss either way.
    try {
      fs::Delete(path);
    } catch (const fs::Error&) {
    }
    return std::nullopt;
  }
  // If this fails the bytes are still returned; the entry merely looks older to Evict.
  sfs::last_write_time(path, sfs::file_time_type::clock::now(), error);  // the use that LRU counts
  return bytes;
}

// For callers that do not know the size: the file's own is used, so the digest alone decides.
std::optional<Bytes> ContentStore::Take(const std::string& sha256) {
  if (!IsDigest(sha256)) return std::nullopt;
  std::error_code error;
  const auto onDisk = sfs::file_size(PathOf(sha256), error);
  if (error) return std::nullopt;
  return Take(sha256, static_cast<int64_t>(onDisk));
}

void ContentStore::Keep(const std::string& sha256, ByteView bytes, const std::set<std::string>& pinned,
                        const std::string& copy) {
  if (!IsDigest(sha256)) return;
  // An entry is checked whenever it is taken, so one that a power cut lost or tore is only
  // fetched again: it is flushed with the next barrier, not before the boot goes on, and a link
  // to a copy of the same size (whose name appears whole or not at all) does as well as a write.
  // Where links are refused (some phones' app folders), the bytes are written.
  const std::string path = PathOf(sha256);
  if (!LinkCopy(copy, path, bytes.size())) fs::WriteAtomic(path, bytes, fs::Sync::AtBarrier);
  trace::Emit("store_write", {{"sha256", sha256}, {"bytes", static_cast<int64_t>(bytes.size())}});
  Evict(pinned);
}

namespace {
std::vector<StoredEntry> ListEntries(const std::string& folder) {
  std::vector<StoredEntry> entries;
  std::error_code error;
  for (sfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code entryError;
    // Skips the partial folder and any other file not named by a digest, so Evict never deletes
    // those.
    if (!ContentStore::IsDigest(name) || !it->is_regular_file(entryError)) continue;
    const auto size = it->file_size(entryError);
    const auto used = it->last_write_time(entryError);
    if (!entryError) entries.push_back({name, static_cast<int64_t>(size), used});
  }
  return entries;
}

// The partial downloads kept beside the entries (resumable_download.h) count toward the budget.
int64_t PartialBytes(const std::string& folder) {
  int64_t total = 0;
  std::error_code error;
  for (sfs::directory_iterator it(fs::Join(folder, "partial"), error), end; !error && it != end; it.increment(error)) {
    std::error_code entryError;
    const auto size = it->is_regular_file(entryError) ? it->file_size(entryError) : 0;
    if (!entryError) total += static_cast<int64_t>(size);
  }
  return total;
}
}  // namespace

int64_t ContentStore::TotalBytes() const {
  int64_t total = PartialBytes(_folder) + ReleaseHistory(_folder).TotalBytes();
  for (const StoredEntry& entry : ListEntries(_folder)) total += entry.size;
  return total;
}

size_t ContentStore::Evict(const std::set<std::string>& pinned) {
  std::vector<StoredEntry> entries = ListEntries(_folder);
  int64_t total = PartialBytes(_folder) + ReleaseHistory(_folder).TotalBytes();
  for (const StoredEntry& entry : entries) total += entry.size;
  std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) { return a.used < b.used; });
  size_t evicted = 0;
  for (const StoredEntry& entry : entries) {
    if (total <= _budgetBytes) break;
    if (pinned.count(entry.name)) continue;
    try {
      fs::Delete(PathOf(entry.name));
    } catch (const fs::Error&) {
      continue;
    }
    total -= entry.size;
    ++evicted;
    trace::Emit("store_evicted", {{"sha256", entry.name}, {"bytes", entry.size}});
  }
  return evicted;
}

}  // namespace hotshell
