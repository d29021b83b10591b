#include "app/serve.h"

#include "app/report_store.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace hotshell::app {

struct StaticServer::Impl {
  httplib::Server server;
  int port = 0;
  socket_t listening = INVALID_SOCKET;
  std::thread thread;
  std::atomic<bool> listenReturned{false};
  mutable std::mutex lock;  // the server's threads add, the caller reads
  std::vector<Served> requests;
  std::function<void(const Served&)> onRequest;
};

namespace {
// A connection is served on one thread from request to answer, so the arrival time of the
// request being answered can live there.
thread_local std::chrono::steady_clock::time_point t_arrived;

// Only SO_REUSEADDR (a port left in TIME_WAIT binds again at once): the library's default adds
// SO_REUSEPORT, with which a second server on a held port binds too and the two answer in turns.
void ExclusiveSocket(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

constexpr size_t kWorkers = 256;  // connections served at once

// Validators of a served file, so that a client cut mid-body can resume with a Range under an
// If-Range: a strong ETag of the file's size and modification time, and Last-Modified. The
// library answers ranges but knows no validators, so an If-Range that names neither (the file
// changed since) drops the range and the whole file goes out.
void AddValidators(const struct stat& info, const httplib::Request& request, httplib::Response& response) {
  const long long nanos = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string&&.
  std::string etag = "\"";
  etag.append(std::to_string(info.st_size)).append("-").append(std::to_string(nanos)).append("\"");
  char modified[40];
  std::tm utc{};
  std::strftime(modified, sizeof modified, "%a, %d %b %Y %H:%M:%S GMT", gmtime_r(&info.st_mtim.tv_sec, &utc));
  response.set_header("ETag", etag);
  response.set_header("Last-Modified", modified);
  const std::string ifRange = request.get_header_value("If-Range");
  if (!ifRange.empty() && ifRange != etag && ifRange != modified)
    const_cast<httplib::Request&>(request).ranges.clear();  // the server's own request object
}

// The types the library would give the files a published folder holds.
const char* ContentTypeOf(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".json", "application/json; charset=utf-8"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".txt", "text/plain"}, {".html", "text/html"}, {".sig", "application/octet-stream"}};
  for (const auto& [extension, type] : kTypes)
    if (path.ends_with(extension)) return type;
  return "application/octet-stream";
}

// Ranges as the library parsed them (-1 for a side left open), cut to the file's size: a range
// that starts past the end is dropped, one that ends past it ends at the last byte. False when
// ranges were asked for and none is left (416).
bool FitRanges(httplib::Request& request, size_t size) {
  if (request.ranges.empty()) return true;
  const auto last = static_cast<ssize_t>(size) - 1;
  std::erase_if(request.ranges, [&](std::pair<ssize_t, ssize_t>& r) {
    if (r.first < 0) return r.second <= 0 || size == 0;  // the last N bytes
    if (r.first > last) return true;
    if (r.second < 0 || r.second > last) r.second = last;
    return false;
  });
  return !request.ranges.empty();
}

// A regular file goes out in pieces read as they are sent, so a download holds one piece and
// never the whole file (the library's own file handler reads it whole for every request). The
// library still answers the range and HEAD around the provider. False for anything else, which
// the mount point answers (a folder's index, 404).
bool ServeFile(const std::string& folder, const httplib::Request& request, httplib::Response& response) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  if (request.path.empty() || request.path[0] != '/' || request.path.back() == '/' ||
      request.path.find("..") != std::string::npos)
    return false;
  const int fd = ::open((folder + request.path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  AddValidators(info, request, response);
  if (!FitRanges(const_cast<httplib::Request&>(request), static_cast<size_t>(info.st_size))) {
    ::close(fd);
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(info.st_size));
    return true;
  }
  response.set_content_provider(
      static_cast<size_t>(info.st_size), ContentTypeOf(request.path),
      [fd](size_t offset, size_t length, httplib::DataSink& sink) {
        char piece[64 * 1024];
        while (length > 0) {
          const ssize_t got = ::pread(fd, piece, std::min(length, sizeof piece), static_cast<off_t>(offset));
          if (got <= 0 || !sink.write(piece, static_cast<size_t>(got))) return false;
          offset += static_cast<size_t>(got);
          length -= static_cast<size_t>(got);
        }
        return true;
      },
      [fd](bool) { ::close(fd); });
  return true;
}

size_t BodyBytes(const httplib::Response& response) {
  if (!response.body.empty()) return response.body.size();
  const std::string length = response.get_header_value("Content-Length");
  return length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
}
}  // namespace

StaticServer::StaticServer(const std::string& folder, int port) : _impl(std::make_unique<Impl>()) {
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error("not a folder: " + folder);
  if (port < 0 || port > 65535) throw std::runtime_error("port " + std::to_string(port) + " is not in 0..65535");
  _impl->server.set_socket_options([impl = _impl.get()](socket_t sock) {
    ExclusiveSocket(sock);
    impl->listening = sock;
  });
  // Mounting serves only files below the folder; ".." in a request path is refused by the server.
  if (!_impl->server.set_mount_point("/", folder)) throw std::runtime_error("cannot serve " + folder);
  _impl->server.set_tcp_nodelay(true);  // small answers on a reused connection must not wait for an ACK
  // Connections are reused for a whole boot; an idle one is let go after a second, which is also
  // how long stopping the server waits for it.
  _impl->server.set_keep_alive_timeout(1);
  _impl->server.set_keep_alive_max_count(1000);
  // The server gives each connection a worker until it closes or idles out, so the pool, not the
  // cores, bounds how many clients are served at once: a pool the size of the cores (the
  // library's default) leaves the 15th of many parallel clients waiting a second per idle peer.
  // Idle workers cost a stack of address space each, not memory.
  _impl->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  _impl->server.set_file_extension_and_mimetype_mapping("json", "application/json; charset=utf-8");
  _impl->server.set_file_extension_and_mimetype_mapping("bytes", "application/octet-stream");
  _impl->server.set_file_extension_and_mimetype_mapping("bundle", "application/octet-stream");
  _impl->server.set_pre_routing_handler([folder](const httplib::Request& request, httplib::Response& response) {
    t_arrived = std::chrono::steady_clock::now();
    return ServeFile(folder, request, response) ? httplib::Server::HandlerResponse::Handled
                                                : httplib::Server::HandlerResponse::Unhandled;
  });
  // The library's file handler calls any answer to a Range a 206, also one whose range was dropped.
  _impl->server.set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.status == 206 && request.ranges.empty()) response.status = 200;
  });
  _impl->server.set_logger([impl = _impl.get()](const httplib::Request& request, const httplib::Response& response) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_arrived).count();
    const Served served{request.path, response.status, request.method, BodyBytes(response), ms};
    {
      std::lock_guard<std::mutex> hold(impl->lock);
      impl->requests.push_back(served);
    }
    if (impl->onRequest) impl->onRequest(served);
  });
  _impl->port = port == 0 ? _impl->server.bind_to_any_port("127.0.0.1") : port;
  if (port != 0 && !_impl->server.bind_to_port("127.0.0.1", port))
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno) +
                             (errno == EADDRINUSE ? " (another server holds it; pick another --port, or 0 for any)" : ""));
  if (_impl->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  // The library listens with a backlog of 5: many clients connecting at once overflow it, and
  // each one dropped retries its connection a second later. Listening again only sets the backlog.
  if (_impl->listening != INVALID_SOCKET) ::listen(_impl->listening, SOMAXCONN);
}

StaticServer::~StaticServer() { Stop(); }

std::string StaticServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_impl->port) + "/"; }

void StaticServer::Start() {
  _impl->thread = std::thread([impl = _impl.get()] {
    impl->server.listen_after_bind();
    impl->listenReturned = true;
  });
  // stop() only takes effect once the server runs: a Stop right after Start must not be lost.
  while (!_impl->server.is_running() && !_impl->listenReturned)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void StaticServer::Stop() {
  _impl->server.stop();
  if (_impl->thread.joinable()) _impl->thread.join();
}

void StaticServer::OnRequest(std::function<void(const Served&)> callback) { _impl->onRequest = std::move(callback); }

void StaticServer::AcceptReports(ReportStore* store) {
  // The server reads no body past this: a larger one is answered 413 before it is read.
  _impl->server.set_payload_max_length(BootReport::kMaxBytes);
  struct Clients {
    std::mutex lock;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recent;  // by address
  };
  auto clients = std::make_shared<Clients>();
  _impl->server.Post("/reports", [store, clients](const httplib::Request& request, httplib::Response& response) {
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> hold(clients->lock);
      auto& times = clients->recent[request.remote_addr];
      while (!times.empty() && now - times.front() > std::chrono::minutes(1)) times.pop_front();
      if (times.size() >= static_cast<size_t>(kReportsPerMinute)) {
        response.status = 429;
        return;
      }
      times.push_back(now);
      if (clients->recent.size() > 10000) clients->recent.clear();  // bounded by what one minute brings
    }
    try {
      const BootReport report = BootReport::FromJson(request.body);
      store->Add(report, request.remote_addr, static_cast<int64_t>(std::time(nullptr)));
      response.status = 204;
    } catch (const std::invalid_argument& e) {
      response.status = 400;
      response.set_content(std::string(e.what()) + "\n", "text/plain");
    } catch (const std::exception& e) {
      response.status = 500;
      response.set_content(std::string(e.what()) + "\n", "text/plain");
    }
  });
}

std::vector<StaticServer::Served> StaticServer::Requests() const {
  std::lock_guard<std::mutex> hold(_impl->lock);
  return _impl->requests;
}

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }
}  // namespace

int Serve(const std::string& folder, int port, bool quiet, const std::string& reports) {
  try {
    std::unique_ptr<ReportStore> store = reports.empty() ? nullptr : std::make_unique<ReportStore>(reports);
    StaticServer server(folder, port);
    if (store) server.AcceptReports(store.get());
    if (!quiet)
      server.OnRequest([](const StaticServer::Served& s) {
        // One printf per line: lines from the server's threads never interleave.
        std::printf("%s %s %d %zu B %.1f ms\n", s.method.c_str(), s.path.c_str(), s.status, s.bytes, s.ms);
        std::fflush(stdout);
      });
    server.Start();
    std::printf("%s\n", server.BaseUrl().c_str());
    // A published cdn/ folder holds one folder per product; its URL is what --cdn takes.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (std::filesystem::is_regular_file(entry.path() / "GameConf" / "hotUpdateConf.json"))
        std::printf("CDN base URL: %s%s/\n", server.BaseUrl().c_str(), entry.path().filename().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell serve: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hotshell::app
