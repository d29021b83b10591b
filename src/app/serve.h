#pragma once
// hotshell serve: a folder served over HTTP on the loopback interface, for the demo and for
// trying a published CDN folder by hand.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hotshell::app {

class ReportStore;

class StaticServer {
 public:
  // Binds 127.0.0.1 (port 0: any free port) for this server alone: a port another server
  // holds is refused, never shared. Throws std::runtime_error when it cannot bind, or when the
  // port is not 0..65535.
  StaticServer(const std::string& folder, int port);
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;

  std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"
  void Start();                 // serves on a background thread
  void Stop();

  // The paths asked for so far ("/Kiln_.../GameConf/hotUpdateConf.json"), oldest first, with
  // the status each got; safe to call while serving.
  struct Served {
    std::string path;
    int status = 0;
    std::string method;
    size_t bytes = 0;  // of the body sent
    double ms = 0;     // from the request's arrival to its answer
  };
  std::vector<Served> Requests() const;
  // Told of each request once answered, on the server's threads; set before Start.
  void OnRequest(std::function<void(const Served&)> callback);
  // Accepts boot reports on POST /reports into `store` (kept alive by the caller while serving);
  // set before Start. A body past BootReport::kMaxBytes gets 413, one that is no report 400, a
  // client past kReportsPerMinute 429.
  static constexpr int kReportsPerMinute = 120;
  void AcceptReports(ReportStore* store);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// Prints the base URL (and the CDN base URL of each published folder inside), then serves
// until SIGINT or SIGTERM, with a line per request on stdout unless quiet.
// With `reports`, boot reports are accepted into that SQLite file as well.
int Serve(const std::string& folder, int port, bool quiet = false, const std::string& reports = "");

}  // namespace hotshell::app
