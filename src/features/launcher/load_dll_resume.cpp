// Resumable downloads of signed releases: a large file the release names (the base archive) that
// a failure cut mid-body continues from the kept prefix on the next try. Unsigned boots, small
// files and files the release does not name are fetched whole, with no extra request headers.
#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "services/fs.h"

namespace hotshell {

ResumableDownload LoadDll::ResumableFor(const std::string& url) {
  if (!Signed() || !_release) return ResumableDownload(url);
  const auto named = _release->files.find(ReleasePath(url));
  if (named == _release->files.end()) return ResumableDownload(url);
  const int64_t size = named->second.size;
  // A file past the body bound never arrives whole: continuing it would only step around the bound.
  const int64_t bound = Application::limits().responseBytes;
  if (size <= ResumableDownload::kMinBytes || (bound > 0 && size > bound)) return ResumableDownload(url);
  std::set<std::string> digests;
  for (const auto& [path, entry] : _release->files) digests.insert(entry.sha256);
  try {
    const std::string store = fs::Join(Application::writableDataPath(), "store");
    return ResumableDownload(ResumableDownload::FolderBeside(store), {url, named->second.sha256, size}, digests);
  } catch (const std::exception& e) {  // an unusable folder costs the resume, never the download
    Debug::LogError("ContentStore: " + std::string(e.what()));
    return ResumableDownload(url);
  }
}

}  // namespace hotshell
