#pragma once
// Debian's nginx as a CDN for a test: its own configuration file in a temporary folder, on a free
// loopback port, in the foreground (daemon off, one process), stopped by its pid when the object
// goes. Skips cleanly where nginx is not installed (scripts/install-deps installs it).
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace hotshell::testing {

struct NginxSite {
  std::string root;          // the folder served at /
  std::string directives;    // extra directives of the server block (gzip, etag, ranges, proxy ...)
  std::string http;          // extra directives of the http block (a proxy cache's zone)
  std::string certificate;   // PEM files: set both for https (TLS 1.2 and 1.3, HTTP/2)
  std::string key;
};

class NginxServer {
 public:
  // Starts nginx for the site; nullptr with the reason in `whyNot` when it cannot run here.
  static std::unique_ptr<NginxServer> Start(const NginxSite& site, std::string& whyNot);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::string BaseUrl() const;  // "http://127.0.0.1:PORT/" (https for a TLS site)
  int port() const { return _port; }

 private:
  NginxServer() = default;
  bool Launch(const NginxSite& site, std::string& whyNot);
  TempDir _dir{"hotshell-nginx"};
  pid_t _pid = -1;
  int _port = 0;
  bool _tls = false;
};

}  // namespace hotshell::testing
