#pragma once
// Base URLs given on the command line (`run --cdn`, `publish --base-url`). Every path the
// launcher forms is joined to the base as is, so a base without its final slash or without a
// scheme fails every boot far from its cause: it is checked where it is typed.
#include <string>

namespace hotshell::app {

struct BaseUrl {
  std::string url;     // the URL to use: ends with "/"
  std::string notice;  // what was added, for the user; empty when nothing was
};

// http:// or https:// with a host, or file:// with a path. Throws std::invalid_argument saying
// what is wrong; a missing final slash is added and named in the notice.
BaseUrl CheckBaseUrl(const std::string& option, const std::string& url);

}  // namespace hotshell::app
