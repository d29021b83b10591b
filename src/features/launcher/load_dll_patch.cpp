// Patches of signed releases: a file about to be downloaded whose release lists a patch from a
// copy this device holds (a code image's previous version in the cache, the base archive's in
// the content store) comes as that patch, applied to the copy. The copy, the patch and the result
// are each checked by SHA-256 against the release; on any fault the caller downloads the whole
// file, after one warning line. Unsigned boots never ask for a patch.
#include <filesystem>
#include <system_error>

#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/content_store.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "services/codec.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {
namespace {

// A cache file's size; nothing when there is no such file.
std::optional<int64_t> SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<int64_t>(size);
}

// The previous version in the cache, when the release has a patch from exactly these bytes.
std::optional<std::pair<ReleaseDocument::Patch, Bytes>> CachedBase(const std::vector<ReleaseDocument::Patch>& patches,
                                                                    const std::string& path, int64_t maxBytes) {
  const std::optional<int64_t> size = SizeOf(path);
  if (!size || *size > maxBytes) return std::nullopt;
  Bytes bytes;
  try {
    bytes = fs::ReadAll(path);
  } catch (const fs::Error&) {
    return std::nullopt;
  }
  const std::string digest = crypto::Sha256Hex(bytes);
  for (const ReleaseDocument::Patch& p : patches)
    if (p.from == digest) return std::make_pair(p, std::move(bytes));
  return std::nullopt;  // another version, or a copy changed on the device
}

// The previous version in the content store, which checks its digest as it hands it out.
std::optional<std::pair<ReleaseDocument::Patch, Bytes>> StoredBase(const std::vector<ReleaseDocument::Patch>& patches) {
  try {
    ContentStore store(fs::Join(Application::writableDataPath(), "store"), Application::limits().storeBytes);
    for (const ReleaseDocument::Patch& p : patches)
      if (std::optional<Bytes> bytes = store.Take(p.from)) return std::make_pair(p, std::move(*bytes));
  } catch (const std::exception& e) {  // an unusable store costs a whole download, never the boot
    Debug::LogError("ContentStore: " + std::string(e.what()));
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<LoadDll::PatchFetch> LoadDll::StartPatch(const std::string& url, const std::string& cacheName) {
  if (!Signed() || !_release) return nullptr;
  const std::string file = ReleasePath(url);
  const auto listed = _release->patches.find(file);
  const auto entry = _release->files.find(file);
  if (listed == _release->patches.end() || entry == _release->files.end()) return nullptr;
  const int64_t maxBytes = Application::limits().responseBytes;
  if (entry->second.size > maxBytes) return nullptr;  // refused as a whole download too
  std::optional<std::pair<ReleaseDocument::Patch, Bytes>> base;
  if (cacheName.empty()) {
    base = StoredBase(listed->second);
  } else if (const std::optional<std::string> cached = CachePath(cacheName)) {
    base = CachedBase(listed->second, *cached, maxBytes);
  }
  if (!base) return nullptr;  // nothing to patch from: a first install, or a device further behind
  const auto patchEntry = _release->files.find(base->first.path);
  if (patchEntry == _release->files.end() || patchEntry->second.size <= 0) return nullptr;
  auto patch = std::make_unique<PatchFetch>();
  patch->release = _release;
  patch->file = file;
  patch->path = base->first.path;
  patch->base = std::move(base->second);
  // Capped at the size the release gives it: a CDN cannot make the device hold more.
  patch->request = GetReleaseFile(BaseUrl() + patch->path, 0);
  return patch;
}

std::optional<Bytes> LoadDll::UnchangedCopy(const std::string& url, const std::string& cacheName) {
  if (!Signed() || !_release || cacheName.empty()) return std::nullopt;
  const std::string file = ReleasePath(url);
  const auto entry = _release->files.find(file);
  const std::optional<std::string> cached = CachePath(cacheName);
  if (entry == _release->files.end() || !cached || SizeOf(*cached) != entry->second.size) return std::nullopt;
  try {
    Bytes bytes = fs::ReadAll(*cached);
    if (!_release->Check(file, bytes).empty()) return std::nullopt;  // another version
    _bytesSaved += static_cast<int64_t>(bytes.size());
    trace::Emit("copy_reused", {{"file", file}, {"bytes", static_cast<int64_t>(bytes.size())}});
    return bytes;
  } catch (const fs::Error&) {
    return std::nullopt;
  }
}

bool LoadDll::MayComeFromCopy(const std::string& url, const std::string& cacheName) const {
  if (!Signed() || !_release) return false;
  const std::string file = ReleasePath(url);
  const auto entry = _release->files.find(file);
  const std::optional<std::string> cached = CachePath(cacheName);
  if (entry == _release->files.end() || !cached) return false;
  const std::optional<int64_t> size = SizeOf(*cached);
  return size && (*size == entry->second.size || _release->patches.contains(file));
}

std::optional<Bytes> LoadDll::FinishPatch(std::unique_ptr<PatchFetch> patch) {
  if (!patch) return std::nullopt;
  const ReleaseDocument& release = *patch->release;
  const http::Request& request = *patch->request;
  std::string fault;
  std::optional<Bytes> result;
  if (request.result() != http::Result::Success) {
    fault = "not served (" + request.error() + ")";
  } else if (std::string reason = release.Check(patch->path, request.body()); !reason.empty()) {
    fault = reason;
  } else {
    try {
      result = codec::ApplyPatch(patch->base, request.body(), static_cast<size_t>(release.files.at(patch->file).size));
      if (std::string wrong = release.Check(patch->file, *result); !wrong.empty()) {
        fault = "its result has " + wrong;
        result.reset();
      }
    } catch (const std::exception& e) {  // codec::Error, or no memory for the result
      fault = e.what();
    }
  }
  const int64_t patchBytes = static_cast<int64_t>(request.body().size());
  patch->request.reset();
  if (!result) {
    Debug::LogWarning("Patch " + patch->path + " failed: " + fault + "; downloading the whole file");
    trace::Emit("patch_failed", {{"file", patch->file}, {"reason", fault}});
    return std::nullopt;
  }
  const int64_t resultBytes = static_cast<int64_t>(result->size());
  _bytesSaved += resultBytes - patchBytes;
  trace::Emit("patch", {{"file", patch->file}, {"bytes", patchBytes}, {"result", resultBytes}});
  return result;
}

}  // namespace hotshell
