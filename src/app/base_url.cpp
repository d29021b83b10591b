/*
 * Splits a base URL's text at its scheme and host, refuses a bad one with a message that names the
 * option, and otherwise returns it ending in a slash, so that a path can be appended to it
 * directly.
 */
#include "app/base_url.h"

#include <stdexcept>

namespace hotshell::app {

BaseUrl CheckBaseUrl(const std::string& option, const std::string& url) {
  const auto refuse = [&](const std::string& why) {
    return std::invalid_argument(option + ": \"" + url + "\" is not a base URL: " + why +
                                 " (for example http://127.0.0.1:8000/Folder/)");
  };
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) throw refuse("it has no scheme");
  const std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https" && name != "file") throw refuse("the scheme must be http, https or file");
  const std::string rest = url.substr(scheme + 3);
  // With "host:8000/Folder/" as the rest, the host is "host:8000". A rest with no slash, query or
  // fragment mark is taken whole, because substr accepts npos as its length.
  const std::string host = rest.substr(0, rest.find_first_of("/?#"));
  if (name != "file" && (host.empty() || host.front() == ':')) throw refuse("it has no host");
  if (name == "file" && rest.empty()) throw refuse("it has no path");
  if (url.find_first_of(" \t\r\n?#") != std::string::npos) throw refuse("a base URL holds no spaces, query or fragment");
  // The text holds at least "://" by now, so back() has a character to read.
  if (url.back() == '/') return {url, ""};
  return {url + "/", option + ": added the missing final slash: " + url + "/"};
}

}  // namespace hotshell::app
