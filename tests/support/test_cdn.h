#pragma once
// The loopback test CDN: an HTTP server on 127.0.0.1 (an ephemeral port) that serves a folder,
// with faults programmable per path. It records every request it sees, so a test can also say
// "no request for X was sent". Safe to use from the test thread while the server answers.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hotshell::testing {

// What to do instead of simply serving a path. Paths are relative to the base URL ("a/b.txt").
struct Fault {
  int status = 0;                       // answer with this status and a short text body
  std::chrono::milliseconds delay{0};   // wait this long before answering
  std::optional<size_t> resetAfter;     // announce the full length, send this many body bytes, close
  std::optional<size_t> stallAfter;     // send headers and this many body bytes, then nothing until stopped
  std::string contentType;              // instead of the type guessed from the file name
  std::string redirectTo;               // answer 302 to this path of the CDN (or absolute URL)
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  // What the CDN holds instead of the file's bytes (a damaged release, an error page, ...); applied
  // before the transport faults below. Called on the server's threads.
  std::function<std::string(const std::string&)> body;
  bool closeWithoutReply = false;       // read the request, then close the connection unanswered
  std::optional<size_t> announcedLength;  // Content-Length to announce; the whole body follows, then close
  size_t trickleBytes = 0;              // send the body this many bytes at a time ...
  std::chrono::milliseconds trickleEvery{0};  // ... with this wait before each piece
  std::optional<uint64_t> endlessBytes; // a generated body this long (never held in memory)
  bool endlessAnnounced = true;         // with a Content-Length; else sent chunked
  bool changing = false;                // the 1st, 3rd, 5th... answer has one byte altered, each time another
  // Served files carry an ETag and a Last-Modified (from the file's size and time) and honour a
  // single "Range: bytes=A-[B]" (206, Content-Range; the cuts above count the 206's own bytes),
  // under an If-Range that names either validator, and an If-None-Match or If-Modified-Since
  // naming the file as it is (304). These switch that off:
  bool ignoreRanges = false;            // answer every range with the whole file (200)
  bool noValidator = false;             // send neither ETag nor Last-Modified
  bool noEtag = false;                  // send the Last-Modified only

  // One fault each, for tables of cases: cdn.SetFault("a.bytes", Fault::ResetAfter(1000)).
  static Fault Status(int code) { Fault f; f.status = code; return f; }
  static Fault Delay(std::chrono::milliseconds time) { Fault f; f.delay = time; return f; }
  static Fault ResetAfter(size_t bytes) { Fault f; f.resetAfter = bytes; return f; }
  static Fault StallAfter(size_t bytes) { Fault f; f.stallAfter = bytes; return f; }
  static Fault ContentType(std::string type) { Fault f; f.contentType = std::move(type); return f; }
  static Fault RedirectTo(std::string target) { Fault f; f.redirectTo = std::move(target); return f; }
  static Fault Body(std::function<std::string(const std::string&)> replace) {
    Fault f;
    f.body = std::move(replace);
    return f;
  }
  static Fault CloseWithoutReply() { Fault f; f.closeWithoutReply = true; return f; }
  static Fault AnnouncedLength(size_t bytes) { Fault f; f.announcedLength = bytes; return f; }
  static Fault Trickle(size_t bytes, std::chrono::milliseconds every) {
    Fault f;
    f.trickleBytes = bytes;
    f.trickleEvery = every;
    return f;
  }
  static Fault Endless(uint64_t bytes, bool announced) {
    Fault f;
    f.endlessBytes = bytes;
    f.endlessAnnounced = announced;
    return f;
  }
  static Fault Changing() { Fault f; f.changing = true; return f; }
  static Fault IgnoreRanges() { Fault f; f.ignoreRanges = true; return f; }
  static Fault NoValidator() { Fault f; f.noValidator = true; return f; }
  static Fault NoEtag() { Fault f; f.noEtag = true; return f; }
  static Fault Header(std::string name, std::string value) {
    Fault f;
    f.headers.emplace_back(std::move(name), std::move(value));
    return f;
  }
};

struct SeenRequest {
  std::string path;  // as served: no leading '/', percent-decoded
  int clientPort;    // the client's side of the connection; equal ports mean a reused connection
  std::string range;    // the Range header, empty when none was sent
  std::string ifRange;  // the If-Range header, empty when none was sent
};

class TestCdn {
 public:
  struct Options {
    std::string folder;  // served folder; empty: a fresh temporary folder, removed at the end
    bool https = false;  // TLS with a self-signed certificate for 127.0.0.1 (see CertificateFile)
    int threads = 64;    // connections served at once (an idle keep-alive connection holds one)
  };

  TestCdn();
  explicit TestCdn(Options options);
  ~TestCdn();  // returns promptly, also while answers are delayed or stalled
  TestCdn(const TestCdn&) = delete;
  TestCdn& operator=(const TestCdn&) = delete;

  const std::string& BaseUrl() const;                     // "http://127.0.0.1:PORT/"
  std::string Url(const std::string& path) const;         // BaseUrl() + path
  int Port() const;
  const std::string& folder() const;
  const std::string& CertificateFile() const;             // PEM of the self-signed certificate (https)

  std::string Put(const std::string& path, const std::string& bytes) const;  // returns the file's path
  void SetFault(const std::string& path, Fault fault);
  void ClearFaults();

  // Holds the answer to each of `paths` until every one of them has been requested since this
  // call, so a client that asks for them one after another gets none; past `timeout` a held
  // answer is a 504 and HoldTimedOut() says so.
  void HoldUntilAllRequested(std::vector<std::string> paths, std::chrono::milliseconds timeout);
  bool HoldTimedOut() const;

  std::vector<SeenRequest> Requests() const;
  std::vector<std::string> RequestedPaths() const;
  size_t RequestCount(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace hotshell::testing
