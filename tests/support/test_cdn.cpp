// The loopback test CDN.
//
// [SECTION] Self-signed certificate (https)
// [SECTION] Serving: files, faults, the request record
// [SECTION] Start and stop
//
// Delays and stalls wait on one condition variable that stopping signals, so the server's
// worker threads are always free to finish when the CDN goes away.
#include "support/test_cdn.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

namespace fs = std::filesystem;

// [SECTION] Self-signed certificate

struct KeyAndCertificate {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
};

// A certificate for 127.0.0.1 that is its own issuer; a client trusts it only when told to.
KeyAndCertificate MakeSelfSigned() {
  KeyAndCertificate made;
  made.key.reset(EVP_EC_gen("P-256"));
  made.certificate.reset(X509_new());
  X509* x = made.certificate.get();
  if (!made.key || !x) throw std::runtime_error("cannot make a test key");
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, made.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(x, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) throw std::runtime_error("cannot make a test certificate extension");
    X509_add_ext(x, extension, -1);
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(x, made.key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");
  return made;
}

void WritePem(X509* certificate, const std::string& file) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out) throw std::runtime_error("cannot write " + file);
  const int ok = PEM_write_X509(out, certificate);
  std::fclose(out);
  if (!ok) throw std::runtime_error("cannot write " + file);
}

// [SECTION] Serving

std::string GuessContentType(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".txt", "text/plain"}, {".json", "application/json"}, {".html", "text/html"}, {".zip", "application/zip"},
  };
  auto it = types.find(fs::path(path).extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// The file below the folder that a request path names; nothing for a path that leaves it.
std::optional<fs::path> Confined(const std::string& folder, const std::string& path) {
  const fs::path relative = fs::path(path).lexically_normal();
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
  return fs::path(folder) / relative;
}

std::shared_ptr<const std::string> ReadWhole(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::make_shared<const std::string>(bytes.str());
}

// The validators a web server derives from a file: an ETag of its size and time, and its time.
struct Validators {
  std::string etag, lastModified;
};
Validators ValidatorsOf(const fs::path& file) {
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0) return {};
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(info.st_mtim.tv_nsec));
  std::tm utc{};
  gmtime_r(&info.st_mtim.tv_sec, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return {etag, date};
}

// A single "bytes=A-" or "bytes=A-B"; nothing for any other form (which is then ignored).
std::optional<std::pair<size_t, std::optional<size_t>>> ParseRange(const std::string& value) {
  if (value.rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string range = value.substr(6);
  const size_t dash = range.find('-');
  if (dash == 0 || dash == std::string::npos || range.find_first_not_of("0123456789-") != std::string::npos ||
      range.find('-', dash + 1) != std::string::npos)
    return std::nullopt;
  try {
    const size_t first = std::stoull(range.substr(0, dash));
    if (dash + 1 == range.size()) return std::make_pair(first, std::optional<size_t>());
    const size_t last = std::stoull(range.substr(dash + 1));
    if (last < first) return std::nullopt;
    return std::make_pair(first, std::optional<size_t>(last));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool IsAbsoluteUrl(const std::string& target) { return target.find("://") != std::string::npos; }

// The server listens with a backlog of a handful of connections; when many clients connect at
// once the kernel drops the surplus handshakes and they retry only a second or more later.
// Listening again on the bound socket raises the backlog.
template <class Base>
struct WideBacklog : Base {
  using Base::Base;
  void RaiseBacklog() { ::listen(this->svr_sock_, 1024); }
};

}  // namespace

struct TestCdn::Impl {
  std::unique_ptr<TempDir> ownFolder;
  std::unique_ptr<TempDir> certificateFolder;
  std::string folder;
  std::string baseUrl;
  std::string certificateFile;
  int port = -1;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> listenReturned{false};

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, Fault> faults;
  std::vector<SeenRequest> seen;
  std::map<std::string, size_t> answers;  // per path, for changing bodies
  std::map<std::string, bool> held;       // HoldUntilAllRequested: path → requested yet
  std::chrono::milliseconds holdTimeout{0};
  bool holdTimedOut = false;
  std::condition_variable requested;      // a held path was requested

  // Sleeps for the time, or less when the CDN stops; true when it stopped.
  bool Sleep(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex);
    return stopped.wait_for(lock, time, [this] { return stopping; });
  }
  // False when the CDN stopped or the hold timed out before every held path was requested.
  bool Hold(const std::string& path) {
    std::unique_lock lock(mutex);
    const auto found = held.find(path);
    if (found == held.end()) return true;
    found->second = true;
    requested.notify_all();
    const bool all = requested.wait_for(lock, holdTimeout, [this] {
      return stopping || std::all_of(held.begin(), held.end(), [](const auto& h) { return h.second; });
    });
    if (!all) holdTimedOut = true;
    return all && !stopping;
  }
  void WaitUntilStopping() {
    std::unique_lock lock(mutex);
    stopped.wait(lock, [this] { return stopping; });
  }

  void Answer(const httplib::Request& request, httplib::Response& response) {
    // As web servers do, leading slashes merge: "//HotUpdate/x" names "HotUpdate/x".
    const size_t start = request.path.find_first_not_of('/');
    const std::string path = start == std::string::npos ? std::string() : request.path.substr(start);
    // Ranges are answered here, below; the server library would slice the answer once more.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = 200;  // else the library calls any answer to a Range a 206
    const std::string range = request.get_header_value("Range"), ifRange = request.get_header_value("If-Range");
    Fault fault;
    {
      std::lock_guard lock(mutex);
      seen.push_back({path, request.remote_port, range, ifRange});
      if (auto it = faults.find(path); it != faults.end()) fault = it->second;
    }
    if (!Hold(path)) {
      response.status = 504;
      return;
    }
    if (fault.delay.count() > 0 && Sleep(fault.delay)) {
      response.status = 503;
      return;
    }
    for (const auto& [name, value] : fault.headers) response.set_header(name, value);
    if (!fault.redirectTo.empty()) {
      response.set_redirect(IsAbsoluteUrl(fault.redirectTo) ? fault.redirectTo : baseUrl + fault.redirectTo);
      return;
    }
    if (fault.status != 0) {
      response.status = fault.status;
      response.set_content("status " + std::to_string(fault.status) + "\n", "text/plain");
      return;
    }

    if (fault.closeWithoutReply) {
      ShutdownConnection(request.remote_port);
      return;  // what httplib then writes goes nowhere
    }
    if (fault.endlessBytes) {
      ServeEndless(*fault.endlessBytes, fault.endlessAnnounced, response);
      return;
    }
    std::shared_ptr<const std::string> bytes;
    const std::optional<fs::path> file = Confined(folder, path);
    if (file) bytes = ReadWhole(*file);
    if (!bytes) {
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    if (fault.body) bytes = std::make_shared<const std::string>(fault.body(*bytes));
    if (fault.changing) bytes = Changed(path, bytes);
    const std::string type = fault.contentType.empty() ? GuessContentType(path) : fault.contentType;
    Validators validators = fault.noValidator ? Validators{} : ValidatorsOf(*file);
    if (fault.noEtag) validators.etag.clear();
    if (!validators.etag.empty()) response.set_header("ETag", validators.etag);
    if (!validators.lastModified.empty()) response.set_header("Last-Modified", validators.lastModified);
    if (!fault.ignoreRanges) response.set_header("Accept-Ranges", "bytes");
    // A conditional GET that names the file as it is now: 304, no body.
    const std::string ifNoneMatch = request.get_header_value("If-None-Match");
    const std::string ifModifiedSince = request.get_header_value("If-Modified-Since");
    if ((!ifNoneMatch.empty() && ifNoneMatch == validators.etag) ||
        (ifNoneMatch.empty() && !ifModifiedSince.empty() && ifModifiedSince == validators.lastModified)) {
      response.status = 304;
      return;
    }
    if (bytes->empty() && !fault.announcedLength) {
      response.set_content("", type);
      return;
    }
    // The part of the file this answer sends: all of it, or the range asked for when the
    // If-Range (if any) names the file as it is now.
    size_t first = 0, length = bytes->size();
    const bool current = ifRange.empty() || (!validators.etag.empty() && ifRange == validators.etag) ||
                         (!validators.lastModified.empty() && ifRange == validators.lastModified);
    if (auto asked = ParseRange(range); asked && !fault.ignoreRanges && current) {
      const size_t total = bytes->size();
      if (asked->first >= total) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(total));
        response.set_content("range not satisfiable\n", "text/plain");
        return;
      }
      first = asked->first;
      length = std::min(asked->second.value_or(total - 1), total - 1) - first + 1;
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                               std::to_string(first + length - 1) + "/" + std::to_string(total));
    }
    // Bodies go out through a provider so that a fault can end them early; Content-Length is
    // the full size (of the range) unless a fault announces another.
    const std::optional<size_t> cut = fault.resetAfter ? fault.resetAfter : fault.stallAfter;
    const size_t sendable = cut ? std::min(*cut, length) : length;
    const bool stall = fault.stallAfter.has_value() && !fault.resetAfter.has_value();
    // A wrong length leaves the connection unusable: the server closes it after the body.
    if (fault.announcedLength) response.set_header("Connection", "close");
    const size_t piece = fault.trickleBytes > 0 ? fault.trickleBytes : sendable;
    const std::chrono::milliseconds every = fault.trickleEvery;
    response.set_content_provider(
        fault.announcedLength.value_or(length), type,
        [this, bytes, first, sendable, stall, piece, every](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < sendable) {
            if (every.count() > 0 && Sleep(every)) return false;
            return sink.write(bytes->data() + first + offset, std::min(piece, sendable - offset));
          }
          if (stall) WaitUntilStopping();
          return false;  // closes the connection mid-body
        });
  }

  // Every other answer for a path has one byte altered, a different one each time: an edge that
  // serves a copy changing under it.
  std::shared_ptr<const std::string> Changed(const std::string& path, std::shared_ptr<const std::string> bytes) {
    size_t n = 0;
    {
      std::lock_guard lock(mutex);
      n = answers[path]++;
    }
    if (n % 2 == 1 || bytes->empty()) return bytes;
    auto altered = std::make_shared<std::string>(*bytes);
    (*altered)[(n / 2 * 7919) % altered->size()] ^= 0x5A;
    return altered;
  }

  static void ServeEndless(uint64_t total, bool announced, httplib::Response& response) {
    static const std::string block(64 * 1024, 'x');
    auto write = [total](size_t offset, httplib::DataSink& sink) {
      const size_t left = static_cast<size_t>(std::min<uint64_t>(total - offset, block.size()));
      return sink.write(block.data(), left);
    };
    if (announced) {
      response.set_content_provider(static_cast<size_t>(total), "application/octet-stream",
                                    [write](size_t offset, size_t, httplib::DataSink& sink) { return write(offset, sink); });
      return;
    }
    response.set_chunked_content_provider("application/octet-stream",
                                          [write, total](size_t offset, httplib::DataSink& sink) {
                                            if (offset >= total) {
                                              sink.done();
                                              return true;
                                            }
                                            return write(offset, sink);
                                          });
  }

  // The server side of the connection the client holds at this port: shutting it down ends the
  // connection before any answer, and httplib's own writes then fail quietly.
  void ShutdownConnection(int clientPort) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
      int fd = -1;
      try {
        fd = std::stoi(entry.path().filename().string());
      } catch (const std::exception&) {
        continue;
      }
      sockaddr_in local{}, peer{};
      socklen_t localLength = sizeof local, peerLength = sizeof peer;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || local.sin_family != AF_INET ||
          ntohs(local.sin_port) != port)
        continue;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || ntohs(peer.sin_port) != clientPort)
        continue;
      ::shutdown(fd, SHUT_RDWR);
    }
  }
};

// [SECTION] Start and stop

TestCdn::TestCdn() : TestCdn(Options{}) {}

TestCdn::TestCdn(Options options) : _impl(std::make_unique<Impl>()) {
  Impl& impl = *_impl;
  // A client that gives up mid-body (a deadline, a size bound) must not take the test down with
  // the server's next write.
  std::signal(SIGPIPE, SIG_IGN);
  if (options.folder.empty()) {
    impl.ownFolder = std::make_unique<TempDir>("hotshell-cdn");
    options.folder = impl.ownFolder->path();
  }
  impl.folder = options.folder;
  if (options.https) {
    KeyAndCertificate made = MakeSelfSigned();
    impl.certificateFolder = std::make_unique<TempDir>("hotshell-cdn-cert");
    impl.certificateFile = *impl.certificateFolder / "cdn.pem";
    WritePem(made.certificate.get(), impl.certificateFile);
    impl.server = std::make_unique<WideBacklog<httplib::SSLServer>>(made.certificate.get(), made.key.get());
  } else {
    impl.server = std::make_unique<WideBacklog<httplib::Server>>();
  }
  httplib::Server& server = *impl.server;
  const int threads = std::max(options.threads, 1);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // Idle keep-alive connections hold a worker; a short timeout bounds how long stopping waits.
  server.set_keep_alive_timeout(1);
  server.set_tcp_nodelay(true);  // headers and body go out in separate writes
  server.set_keep_alive_max_count(1000);
  server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    _impl->Answer(request, response);
  });

  impl.port = server.bind_to_any_port("127.0.0.1");
  if (impl.port <= 0) throw std::runtime_error("the test CDN cannot bind a port on 127.0.0.1");
  if (options.https) static_cast<WideBacklog<httplib::SSLServer>&>(server).RaiseBacklog();
  else static_cast<WideBacklog<httplib::Server>&>(server).RaiseBacklog();
  impl.baseUrl = std::string(options.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl.port) + "/";
  impl.thread = std::thread([&impl, &server] {
    server.listen_after_bind();
    impl.listenReturned = true;
  });
  // stop() only takes effect once the server runs, so wait for that before handing out the CDN.
  while (!server.is_running() && !impl.listenReturned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server.is_running()) {
    impl.thread.join();
    throw std::runtime_error("the test CDN did not start");
  }
}

TestCdn::~TestCdn() {
  {
    std::lock_guard lock(_impl->mutex);
    _impl->stopping = true;
  }
  _impl->stopped.notify_all();
  _impl->requested.notify_all();
  _impl->server->stop();
  _impl->thread.join();
}

const std::string& TestCdn::BaseUrl() const { return _impl->baseUrl; }
std::string TestCdn::Url(const std::string& path) const { return _impl->baseUrl + path; }
int TestCdn::Port() const { return _impl->port; }
const std::string& TestCdn::folder() const { return _impl->folder; }
const std::string& TestCdn::CertificateFile() const { return _impl->certificateFile; }

std::string TestCdn::Put(const std::string& path, const std::string& bytes) const {
  auto file = Confined(_impl->folder, path);
  if (!file) throw std::invalid_argument("not a path inside the CDN folder: " + path);
  fs::create_directories(file->parent_path());
  std::ofstream out(*file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file->string());
  return file->string();
}

void TestCdn::SetFault(const std::string& path, Fault fault) {
  std::lock_guard lock(_impl->mutex);
  _impl->faults[path] = std::move(fault);
}

void TestCdn::ClearFaults() {
  std::lock_guard lock(_impl->mutex);
  _impl->faults.clear();
}

void TestCdn::HoldUntilAllRequested(std::vector<std::string> paths, std::chrono::milliseconds timeout) {
  std::lock_guard lock(_impl->mutex);
  _impl->held.clear();
  for (std::string& path : paths) _impl->held.emplace(std::move(path), false);
  _impl->holdTimeout = timeout;
  _impl->holdTimedOut = false;
}

bool TestCdn::HoldTimedOut() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->holdTimedOut;
}

std::vector<SeenRequest> TestCdn::Requests() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->seen;
}

std::vector<std::string> TestCdn::RequestedPaths() const {
  std::vector<std::string> paths;
  for (const SeenRequest& request : Requests()) paths.push_back(request.path);
  return paths;
}

size_t TestCdn::RequestCount(const std::string& path) const {
  std::lock_guard lock(_impl->mutex);
  return static_cast<size_t>(
      std::count_if(_impl->seen.begin(), _impl->seen.end(), [&](const SeenRequest& r) { return r.path == path; }));
}

}  // namespace hotshell::testing
