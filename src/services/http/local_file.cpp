/*
 * Tells whether a plain path names a regular file or, when Locate splits it at "!/", an entry in a
 * zip archive.
 */
#include <zip.h>

#include <filesystem>
#include <memory>

#include "services/http.h"
#include "services/http/location.h"

namespace hotshell::http {

bool LocalFileExists(const std::string& path) {
  if (path.find("://") != std::string::npos) return false;
  const Location where = Locate(path);
  if (!where.IsZipEntry()) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(where.zipArchive.c_str(), ZIP_RDONLY, nullptr),
                                                         &zip_discard);
  // A failed open leaves the archive null, which reads as "does not exist".
  return archive && zip_name_locate(archive.get(), where.zipEntry.c_str(), 0) >= 0;
}

}  // namespace hotshell::http
