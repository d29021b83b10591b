/*
 * Records which releases worked on this device and moves their files between folders. A release
 * goes through Try, then Keep for each file, then NoteLaunch before its code runs, and ends in
 * MarkGood or MarkFailed. An object holds nothing but the folder path; the state is in the store
 * folder and the settings, so separate short-lived instances see the same history.
 */
#include "features/launcher/release_history.h"

#include <charconv>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "features/launcher/release_document.h"
#include "features/settings_keys.h"
#include "services/fs.h"
#include "services/settings.h"

namespace hotshell {
namespace {

namespace sfs = std::filesystem;

constexpr const char* kGood = "good";
constexpr const char* kLaunch = "launch";
// Try and TotalBytes find staging folders by this prefix, so no other name in the store folder may
// start with it.
constexpr const char* kStagingPrefix = "release-";

// Text without a leading number, or one too large for int64_t, leaves n at 0, which callers read
// as "none".
int64_t Number(const std::string& text) {
  int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  sfs::remove_all(path, error);  // what cannot go now goes with the next release
}

int64_t TreeBytes(const std::string& path) {
  int64_t total = 0;
  std::error_code error;
  for (sfs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    std::error_code entryError;
    if (it->is_regular_file(entryError)) total += static_cast<int64_t>(it->file_size(entryError));
  }
  return total;
}

}  // namespace

ReleaseHistory::ReleaseHistory(std::string storeFolder) : _folder(std::move(storeFolder)) {}

int64_t ReleaseHistory::good() const { return Number(Settings::Main().GetString(settings_keys::kReleaseGood)); }
int64_t ReleaseHistory::failed() const { return Number(Settings::Main().GetString(settings_keys::kReleaseFailed)); }

std::string ReleaseHistory::goodFolder() const { return fs::Join(_folder, kGood); }

// Needs both the setting and the two files, as either can exist without the other. The remaining
// files of good/ are not looked at.
bool ReleaseHistory::HasGood() const {
  return good() > 0 && fs::Exists(fs::Join(goodFolder(), ReleaseDocument::kPath)) &&
         fs::Exists(fs::Join(goodFolder(), ReleaseDocument::kSignaturePath));
}

std::string ReleaseHistory::StagingFolder(int64_t n) const {
  return fs::Join(_folder, kStagingPrefix + std::to_string(n));
}

void ReleaseHistory::Try(int64_t n) {
  std::error_code error;
  std::vector<std::string> others;
  // Names are collected first and removed after the loop, so the folder does not change under the
  // iterator. Release n's own folder stays, and with it what an earlier try gathered.
  for (sfs::directory_iterator it(_folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kStagingPrefix) && name != kStagingPrefix + std::to_string(n)) others.push_back(it->path());
  }
  for (const std::string& other : others) RemoveTree(other);
}

std::string ReleaseHistory::KeptPath(int64_t n, const std::string& path) const {
  return fs::JoinInside(StagingFolder(n), path).value_or("");
}

void ReleaseHistory::Keep(int64_t n, const std::string& path, ByteView bytes) {
  const std::optional<std::string> target = fs::JoinInside(StagingFolder(n), path);
  if (!target) return;
  // Document paths have subfolders: GameConf/release.json needs release-7/GameConf to exist first.
  fs::CreateFolders(sfs::path(*target).parent_path().string());
  fs::WriteAtomic(*target, bytes, fs::Sync::AtBarrier);
}

// Without a staging folder only the number and the marker are updated, and good/ stays as it is. A
// failed rename throws before either is touched.
void ReleaseHistory::MarkGood(int64_t n) {
  const std::string staged = StagingFolder(n);
  if (fs::FolderExists(staged)) {
    const std::string old = fs::Join(_folder, "good-old");
    // A leftover from an interrupted swap must go first, because a folder cannot be renamed onto
    // one that is not empty.
    RemoveTree(old);
    std::error_code error;
    if (fs::FolderExists(goodFolder())) sfs::rename(goodFolder(), old, error);
    if (error) throw fs::Error("cannot replace " + goodFolder() + ": " + error.message());
    sfs::rename(staged, goodFolder(), error);
    if (error) throw fs::Error("cannot keep " + staged + ": " + error.message());
    RemoveTree(old);
  }
  // Written after the renames, so the setting does not name a release whose files are not yet in
  // good/.
  Settings::Main().SetString(settings_keys::kReleaseGood, std::to_string(n));
  fs::Delete(fs::Join(_folder, kLaunch));
}

void ReleaseHistory::MarkFailed(int64_t n) {
  // The number only rises: after 9 failed, a failure of 8 leaves 9 in place, but release-8/ is
  // still removed.
  if (n > failed()) Settings::Main().SetString(settings_keys::kReleaseFailed, std::to_string(n));
  RemoveTree(StagingFolder(n));
  fs::Delete(fs::Join(_folder, kLaunch));
}

int ReleaseHistory::Launches(int64_t n) const {
  try {
    const Bytes bytes = fs::ReadAll(fs::Join(_folder, kLaunch));
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    int64_t release = 0;
    int count = 0;
    // With "7 2" in the marker, release 7 gives 2 and release 8 gives 0. Malformed text also gives
    // 0.
    if (in >> release >> count && release == n && count > 0) return count;
  } catch (const fs::Error&) {  // no marker: no launch pending
  }
  return 0;
}

int ReleaseHistory::NoteLaunch(int64_t n) {
  // The marker holds one release at a time: from "7 2", a launch of 7 writes "7 3", while a launch
  // of 8 writes "8 1" and the count of 7 is lost.
  const int count = Launches(n) + 1;
  fs::CreateFolders(_folder);
  const std::string text = std::to_string(n) + " " + std::to_string(count) + "\n";
  // Flushed now: the marker must outlive the crash it is there to see.
  fs::WriteAtomic(fs::Join(_folder, kLaunch), ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return count;
}

// Folders that are missing or cannot be listed add nothing, so an empty store gives 0.
int64_t ReleaseHistory::TotalBytes() const {
  int64_t total = TreeBytes(goodFolder());
  std::error_code error;
  for (sfs::directory_iterator it(_folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with(kStagingPrefix)) total += TreeBytes(it->path().string());
  return total;
}

}  // namespace hotshell
