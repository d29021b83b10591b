#include "services/http/location.h"

#include <filesystem>
#include <string_view>

namespace hotshell::http {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "scheme://" per RFC 3986: a letter, then letters, digits, '+', '-' or '.'.
size_t SchemeLength(std::string_view s) {
  if (s.empty() || !IsAsciiAlpha(s[0])) return 0;
  size_t i = 1;
  while (i < s.size() && (IsAsciiAlpha(s[i]) || IsAsciiDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  return s.substr(i, 3) == "://" ? i : 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const int hi = s[i] == '%' && i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(s[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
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
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "file://";
  url.reserve(url.size() + absolutePath.size() * 3);
  for (unsigned char c : absolutePath) {
    if (IsAsciiAlpha(static_cast<char>(c)) || IsAsciiDigit(static_cast<char>(c)) || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

Location Locate(const std::string& urlOrPath) {
  Location location;
  const size_t scheme = SchemeLength(urlOrPath);
  if (scheme > 0) {
    // Only file:// URLs can run through a local zip file; for other URLs "!/" is just text.
    if (EqualsIgnoreCase(std::string_view(urlOrPath).substr(0, scheme), "file")) {
      std::string_view rest = std::string_view(urlOrPath).substr(scheme + 3);
      if (EqualsIgnoreCase(rest.substr(0, 9), "localhost")) rest.remove_prefix(9);
      if (!rest.empty() && rest[0] == '/' && SplitZipPath(PercentDecode(rest), location)) return location;
    }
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

}  // namespace hotshell::http
