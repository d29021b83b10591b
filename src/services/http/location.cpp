#include "services/http/location.h"

#include <curl/curl.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <new>

namespace hotshell::http {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// A URL is what has a scheme as libcurl reads it, followed by "://"; everything else is a path
// ("file:x" and "a:b/c" stay relative paths). A URL libcurl cannot parse is still a URL: the
// fetch then fails with libcurl's own error.
bool IsUrl(const std::string& text, CURLUcode parseResult) {
  if (parseResult == CURLUE_BAD_SCHEME) return false;  // no scheme at all
  const size_t colon = text.find(':');
  return colon != std::string::npos && text.compare(colon, 3, "://") == 0;
}

// The decoded local path of a file:// URL ("file://localhost/a%20b" → "/a b"); none for other
// URLs, or when the path decodes to a NUL.
bool FileUrlPath(CURLU* url, std::string& path) {
  char* scheme = nullptr;
  if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const bool isFile = CurlText(scheme).get() == std::string_view("file");
  char* decoded = nullptr;
  if (!isFile || curl_url_get(url, CURLUPART_PATH, &decoded, CURLU_URLDECODE) != CURLUE_OK) return false;
  path = CurlText(decoded).get();
  return !path.empty() && path[0] == '/';
}

// Splits "archive!/entry" at the first "!/" that does not belong to a folder name ending in '!'
// (or follow a folder). A missing archive still splits, so the read fails naming the archive.
bool SplitZipPath(const std::string& path, Location& location) {
  if (path.find('\0') != std::string::npos) return false;  // leave it to libcurl, which rejects it
  for (size_t at = path.find("!/"); at != std::string::npos; at = path.find("!/", at + 2)) {
    std::string archive = path.substr(0, at);
    std::error_code ec;
    if (archive.empty() || std::filesystem::is_directory(archive + "!", ec) ||
        std::filesystem::is_directory(archive, ec))
      continue;
    location.zipArchive = std::move(archive);
    location.zipEntry = path.substr(at + 2);
    return true;
  }
  return false;
}

}  // namespace

std::string FileUrl(const std::string& absolutePath) {
  // Escaped a segment at a time, so '/' stays and a NUL is escaped rather than cutting the path.
  std::string url = "file://";
  for (size_t start = 0;;) {
    const size_t slash = absolutePath.find('/', start);
    const size_t length = (slash == std::string::npos ? absolutePath.size() : slash) - start;
    if (length > 0) {  // libcurl reads a length of 0 as "up to the first NUL"
      CurlText escaped(curl_easy_escape(nullptr, absolutePath.data() + start, static_cast<int>(length)));
      if (!escaped) throw std::bad_alloc();
      url += escaped.get();
    }
    if (slash == std::string::npos) return url;
    url += '/';
    start = slash + 1;
  }
}

Location Locate(const std::string& urlOrPath) {
  Location location;
  const Url url(curl_url());
  if (!url) throw std::bad_alloc();
  const CURLUcode parsed =
      curl_url_set(url.get(), CURLUPART_URL, urlOrPath.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (IsUrl(urlOrPath, parsed)) {
    // Only file:// URLs can run through a local zip file; for other URLs "!/" is just text. A NUL
    // would cut what libcurl parsed short, so such a text is never split.
    std::string path;
    if (parsed == CURLUE_OK && urlOrPath.find('\0') == std::string::npos && FileUrlPath(url.get(), path) &&
        SplitZipPath(path, location))
      return location;
    location.url = urlOrPath;
    return location;
  }

  std::error_code ec;
  std::string path = urlOrPath;
  if (path.empty() || path[0] != '/') {
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.string();
  }
  if (SplitZipPath(path, location)) return location;
  location.url = FileUrl(path);
  return location;
}

bool IsWebUrl(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

}  // namespace hotshell::http
