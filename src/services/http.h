#pragma once
// HTTP client: non-blocking GETs on libcurl's multi interface, pumped once per frame.
//
// A request is one GET of an absolute URL (http, https), a file:// URL, or a plain local path.
// A path that runs through a zip file ("/data/app.zip!/Android/x.bytes") reads that zip entry,
// as a phone's package data folder sits inside the app package. Destroying a Request cancels it.
//
// Error texts are stable, so logs and tests can compare them:
//   ProtocolError        "HTTP/1.1 404 Not Found": the response's protocol version, the code and
//                        the standard reason phrase for it (never the server's own phrase)
//   transport failures   libcurl's text for its result code, without timings or addresses:
//                        "Couldn't connect to server", "Timeout was reached" (also the low-speed
//                        abort), "Couldn't read a file:// file", "Transferred a partial file"
//   zip entries          "Couldn't open zip archive", "Couldn't find entry in zip archive",
//                        "Couldn't read entry from zip archive"
// detail() carries the variable particulars (libcurl's error buffer, libzip's reason, the names)
// for logs. A ProtocolError keeps the error page as its body; a transfer that fails mid-body (a
// reset, a time-out, a stall, a body past its bound) keeps the part of the body that arrived, so a
// caller can continue it with a Range request. Any status below 400 is a success, 206 included.
// Local reads (file:// and zip entries) run inside Pump.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/bytes.h"

namespace hotshell::http {

enum class Result {
  InProgress,           // not finished yet
  Success,              //
  ConnectionError,      // no connection, refused, reset, timed out, missing local file
  ProtocolError,        // the server answered with an HTTP status >= 400
  DataProcessingError,  // the body arrived cut short, ran past maxBodyBytes, could not be stored, or
                        // could not be decoded
};
const char* ResultName(Result result);  // "Success", "ConnectionError", ...

// True when a GET of this local path would find a file: a plain file, or an entry of a local zip
// file ("/data/app.zip!/Android/x.bytes"). False for URLs.
bool LocalFileExists(const std::string& path);

// True for an http:// or https:// URL, the scheme in any case: the only requests that code from
// outside the app (downloaded game code) may make; a file:// URL or a plain path reads the device.
bool IsWebUrl(const std::string& url);

struct Options {
  long connectTimeoutMs = 10000;  // 0 = libcurl's default
  long lowSpeedBytesPerSec = 1024;  // abort when slower than this ...
  long lowSpeedSeconds = 20;        // ... for this long (a stalled connection); 0 disables
  int64_t maxBodyBytes = 0;       // a longer body of an http(s) URL fails as a DataProcessingError
                                  // ("Failed writing received data ..."); 0 = no bound
  std::string caFile;             // extra CA bundle, trusted besides the system's; certificates are
                                  // always verified. Configure throws when it cannot be read.
  std::vector<std::string> pinnedKeys;  // "sha256//<base64>" each: an https peer's public key must
                                        // be one of them (besides a verified chain); empty: any
};

// Extra request headers of one GET ({"Range", "bytes=100-"}), sent to http(s) URLs only. A name
// must be a token and a value printable text: Get throws std::invalid_argument otherwise, so a
// value taken from outside (a validator) cannot add headers of its own.
using Headers = std::vector<std::pair<std::string, std::string>>;

class Client;

class Request {
 public:
  ~Request();  // cancels the transfer if it is still running
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  bool IsDone() const { return _result != Result::InProgress; }
  Result result() const { return _result; }
  const std::string& url() const { return _url; }
  const std::string& error() const { return _error; }  // empty on success; stable and human
  const std::string& detail() const { return _detail; }  // libcurl's or libzip's own account, for logs
  long status() const { return _status; }               // HTTP status, 0 when none
  const Bytes& body() const { return _body; }
  Bytes TakeBody() { return std::move(_body); }          // moves the body out (no copy)
  std::string text() const;  // body decoded from the content type's charset to UTF-8
  const std::string& contentType() const { return _contentType; }
  // A header of the final response (after redirects), by name in any case; empty when absent.
  // Kept for web transfers that got an answer, finished or failed.
  std::string responseHeader(std::string_view name) const;
  double elapsedMs() const { return _elapsedMs; }

  // Makes room for a body of known size (a signed one) before it arrives, so it is not grown by
  // doubling; call it right after Get.
  void ReserveBody(size_t bytes) { _body.reserve(bytes); }

  // Marks a finished success as a data-processing error (a body decoder such as the texture
  // decoder failed on it); the body is kept.
  void FailDecoding(const std::string& error, const std::string& detail = {});
  // For texts: a success whose answer names a gzip Content-Encoding (which no request asks for,
  // but caching edges and static-gzip servers send anyway) gets its body inflated, up to
  // maxBytes. Any other coding, or gzip that does not inflate, fails as a data-processing error.
  void DecodeContentEncoding(size_t maxBytes);

 private:
  friend class Client;
  struct Impl;
  Request(Client* client, std::string url);

  Client* _client;
  std::string _url;
  Result _result = Result::InProgress;
  std::string _error;
  std::string _detail;
  long _status = 0;
  Bytes _body;
  std::string _contentType;
  Headers _responseHeaders;
  double _elapsedMs = 0;
  std::chrono::steady_clock::time_point _started;
  std::unique_ptr<Impl> _impl;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  static Client& Main();  // the process-wide client that the frame loop pumps

  void Configure(const Options& options);  // applies to requests started afterwards
  const Options& options() const { return _options; }

  // deadlineMs > 0 bounds the whole transfer (small texts and images that must not hold the boot);
  // 0 lets a large download take as long as it keeps moving.
  // maxBodyBytes > 0 ends a web transfer whose body grows past it, as a DataProcessingError whose
  // detail says so (documents from outside that have a size cap of their own).
  std::shared_ptr<Request> Get(const std::string& urlOrPath, long deadlineMs = 0, size_t maxBodyBytes = 0);
  // The same with extra request headers (see Headers); the trace event names a Range asked for.
  std::shared_ptr<Request> Get(const std::string& urlOrPath, const Headers& headers, long deadlineMs = 0,
                               size_t maxBodyBytes = 0);

  // One POST of `body` to an http(s) URL, sent with the Content-Type given; the answer is read
  // like a GET's. Any other location fails at once as a ConnectionError.
  std::shared_ptr<Request> Post(const std::string& url, std::string body, const std::string& contentType,
                                long deadlineMs);

  void Pump();                  // advances transfers and finishes completed ones; never blocks
  // Blocks until there is activity or the time is up; true when a request has finished (at once
  // while a finished local read awaits the next Pump), false on a time-out or mere progress.
  bool Wait(int timeoutMs);
  void Wake();                  // makes a Wait in progress return; the one call safe from any thread
  size_t InFlight() const;      // requests not yet finished
  // Whether the last answer from url's scheme, host and port came over a protocol that carries
  // many requests on one connection (HTTP/2 or later); false before any answer.
  bool Multiplexes(const std::string& url) const;

 private:
  friend class Request;
  struct Impl;
  void Cancel(Request* request);
  std::shared_ptr<Request> Start(const std::string& urlOrPath, const Headers& headers, long deadlineMs,
                                 size_t maxBodyBytes, const std::string* postBody);
  size_t Collect();  // finishes the transfers libcurl has completed; returns how many
  Options _options;
  std::unique_ptr<Impl> _impl;
};

}  // namespace hotshell::http
