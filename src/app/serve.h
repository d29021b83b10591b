#pragma once
// hotshell serve: a folder served over HTTP on the loopback interface, for the demo and for
// trying a published CDN folder by hand.
#include <functional>
#include <memory>
#include <string>

namespace hotshell::app {

class StaticServer {
 public:
  // Binds 127.0.0.1 (port 0: any free port). Throws std::runtime_error when it cannot.
  StaticServer(const std::string& folder, int port);
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;

  std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"
  void Start();                 // serves on a background thread
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

int Serve(const std::string& folder, int port);  // runs until SIGINT or SIGTERM

}  // namespace hotshell::app
