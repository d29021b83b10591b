#pragma once
// Where a request reads from: a URL that libcurl fetches, or an entry inside a local zip file.
#include <string>

namespace hotshell::http {

struct Location {
  std::string url;         // what libcurl fetches; empty for a zip entry
  std::string zipArchive;  // local path of the zip file when the location runs through one
  std::string zipEntry;    // entry name inside that zip file

  bool IsZipEntry() const { return !zipArchive.empty(); }
};

// Absolute URLs stay as they are; a plain path becomes a file:// URL (made absolute and
// percent-encoded). A local path or file:// URL that runs through a zip file
// ("/data/app.zip!/Android/x.bytes") names that zip entry instead.
Location Locate(const std::string& urlOrPath);

// "/a b/c" → "file:///a%20b/c". Only unreserved characters and '/' stay as they are.
std::string FileUrl(const std::string& absolutePath);

}  // namespace hotshell::http
