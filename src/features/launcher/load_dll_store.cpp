// The content store of signed releases: the base archive is kept under its SHA-256 once the
// release check passed, and a boot whose release names a digest the store holds opens it from
// disk with no request. Unsigned boots never touch the store: only a signed document says which
// bytes a path must be, so only it can vouch for a stored copy.
#include <set>

#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/content_store.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "features/launcher/release_history.h"
#include "services/fs.h"
#include "services/trace.h"

namespace hotshell {
namespace {

ContentStore OpenStore() {
  return ContentStore(fs::Join(Application::writableDataPath(), "store"), Application::limits().storeBytes);
}

std::set<std::string> NamedBy(const ReleaseDocument& release) {
  std::set<std::string> digests;
  for (const auto& [path, entry] : release.files) digests.insert(entry.sha256);
  return digests;
}

}  // namespace

std::optional<Bytes> LoadDll::TakeStored(const std::string& url) {
  if (!Signed() || !_release) return std::nullopt;
  const auto named = _release->files.find(ReleasePath(url));
  if (named == _release->files.end()) return std::nullopt;
  try {
    std::optional<Bytes> bytes = OpenStore().Take(named->second.sha256, named->second.size);
    if (!bytes) return std::nullopt;
    _bytesSaved += static_cast<int64_t>(bytes->size());
    KeepForFallback(named->first, *bytes);
    trace::Emit("store_hit", {{"file", named->first}, {"bytes", static_cast<int64_t>(bytes->size())}});
    return bytes;
  } catch (const std::exception& e) {  // an unusable store costs a download, never the boot
    Debug::LogError("ContentStore: " + std::string(e.what()));
    return std::nullopt;
  }
}

void LoadDll::KeepStored(const std::string& url, ByteView bytes) {
  if (!Signed() || !_release) return;
  const auto named = _release->files.find(ReleasePath(url));
  if (named == _release->files.end()) return;
  try {
    // The release's kept copy (KeepForFallback) holds the same bytes.
    const ReleaseHistory history(fs::Join(Application::writableDataPath(), "store"));
    OpenStore().Keep(named->second.sha256, bytes, NamedBy(*_release), history.KeptPath(_release->release, named->first));
  } catch (const std::exception& e) {
    Debug::LogError("ContentStore: " + std::string(e.what()));
  }
}

}  // namespace hotshell
