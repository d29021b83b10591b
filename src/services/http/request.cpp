// One request: its result, and the transfer behind it.
//
// [SECTION] Request: the public face
// [SECTION] Transfer: libcurl options, the body, result kinds, zip entries, the trace event
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "services/codec.h"
#include "services/http/charset.h"
#include "services/http/status_text.h"
#include "services/http/transfer.h"
#include "services/trace.h"

namespace hotshell::http {
namespace {

// Content-Length comes from outside: reserve by it, but never more than this up front.
constexpr curl_off_t kMaxReserve = curl_off_t{256} << 20;
// Large reads let libcurl hand over fast (loopback, LAN) bodies in few, big pieces: on the
// loopback bench 1 MiB beats 512 KiB by a fifth. A read touches only what it fills, so a slow
// network does not make the buffer resident.
constexpr long kBufferSize = 1024 * 1024;
constexpr long kMaxRedirects = 20;
// Response headers come from outside: a request keeps this many of the final answer's, in all.
constexpr size_t kMaxKeptHeaders = 64;
constexpr size_t kMaxKeptHeaderBytes = 16 * 1024;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// RFC 9110 token characters: what a header name may be made of.
bool IsToken(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

bool IsPrintable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

const char* TraceName(Result result) {
  switch (result) {
    case Result::Success: return "success";
    case Result::ConnectionError: return "connection_error";
    case Result::ProtocolError: return "protocol_error";
    case Result::DataProcessingError: return "data_processing_error";
    case Result::InProgress: break;
  }
  return "in_progress";
}

std::string ProtocolName(long httpVersion) {
  switch (httpVersion) {
    case CURL_HTTP_VERSION_1_0: return "HTTP/1.0";
    case CURL_HTTP_VERSION_2_0: return "HTTP/2";
    case CURL_HTTP_VERSION_3: return "HTTP/3";
    default: return "HTTP/1.1";
  }
}

}  // namespace

const char* ResultName(Result result) {
  switch (result) {
    case Result::InProgress: return "InProgress";
    case Result::Success: return "Success";
    case Result::ConnectionError: return "ConnectionError";
    case Result::ProtocolError: return "ProtocolError";
    case Result::DataProcessingError: return "DataProcessingError";
  }
  return "InProgress";
}

// [SECTION] Request

Request::Request(Client* client, std::string url)
    : _client(client), _url(std::move(url)), _started(std::chrono::steady_clock::now()),
      _impl(std::make_unique<Impl>()) {}

Request::~Request() {
  if (!IsDone() && _client) _client->Cancel(this);
}

std::string Request::text() const { return DecodeText(_body, _contentType); }

std::string Request::responseHeader(std::string_view name) const {
  for (const auto& [key, value] : _responseHeaders)
    if (SameName(key, name)) return value;
  return {};
}

void Request::FailDecoding(const std::string& error, const std::string& detail) {
  if (_result != Result::Success) return;
  _result = Result::DataProcessingError;
  _error = error;
  _detail = detail.empty() ? error : detail;
}

void Request::DecodeContentEncoding(size_t maxBytes) {
  if (_result != Result::Success) return;
  std::string coding = responseHeader("Content-Encoding");
  std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) { return std::tolower(c); });
  coding.erase(0, coding.find_first_not_of(" \t"));
  coding.erase(coding.find_last_not_of(" \t") + 1);
  if (coding.empty() || coding == "identity") return;
  // libcurl's text for the same fault, so logs read alike whoever decodes.
  const char* error = "Unrecognized or bad HTTP Content or Transfer-Encoding";
  if (coding != "gzip" && coding != "x-gzip") {
    FailDecoding(error, "Content-Encoding \"" + coding + "\" is not gzip");
    return;
  }
  try {
    _body = codec::GunzipBounded(_body, maxBytes);
  } catch (const codec::Error& e) {
    FailDecoding(error, std::string("Content-Encoding gzip: ") + e.what());
  }
}

// [SECTION] Transfer

namespace {
std::string BodyTooLarge(int64_t cap) { return "the body exceeds " + std::to_string(cap) + " bytes"; }
}  // namespace

void Request::Impl::AddHeaders(Request& request, const Headers& headers) {
  Impl& impl = *request._impl;
  for (const auto& [name, value] : headers) {
    if (!IsToken(name) || !IsPrintable(value))
      throw std::invalid_argument("not a request header: \"" + name + "\"");
  }
  if (!IsWebUrl(impl.location.url)) return;
  for (const auto& [name, value] : headers) {
    // "Name;" is libcurl's form of a header with an empty value ("Name:" would remove it).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(impl.headers, line.c_str());
    if (!grown) throw std::bad_alloc();
    impl.headers = grown;
    if (SameName(name, "Range")) impl.range = value;
  }
}

void Request::Impl::CapBody(Request& request, int64_t cap) {
  Impl& impl = *request._impl;
  // The bound is for what comes from outside; the device's own files (package, cache) are read whole.
  if (cap <= 0 || !IsWebUrl(impl.location.url)) return;
  if (impl.maxBodyBytes > 0 && impl.maxBodyBytes <= cap) return;
  impl.maxBodyBytes = cap;
  // An announced length past the bound fails before any of the body is read.
  curl_easy_setopt(impl.easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{cap});
}

size_t Request::Impl::OnBody(char* data, size_t size, size_t count, void* user) {
  Request& request = *static_cast<Request*>(user);
  Impl& impl = *request._impl;
  const size_t bytes = size * count;
  // A server that sends without end (or trickles for ever) must not take the device's memory.
  if (impl.maxBodyBytes > 0 && request._body.size() + bytes > static_cast<uint64_t>(impl.maxBodyBytes)) {
    impl.writeFailure = BodyTooLarge(impl.maxBodyBytes);
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    if (!impl.reserved) {
      impl.reserved = true;
      curl_off_t length = -1;
      if (curl_easy_getinfo(impl.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
        request._body.reserve(static_cast<size_t>(std::min(length, kMaxReserve)));
    }
    const auto* first = reinterpret_cast<const uint8_t*>(data);
    request._body.insert(request._body.end(), first, first + bytes);
    return bytes;
  } catch (const std::exception& e) {  // no exception may cross libcurl's C frames
    impl.writeFailure = e.what();
    return CURL_WRITEFUNC_ERROR;
  }
}

void Request::Impl::Setup(Request& request, CURL* easy, const Options& options,
                          std::shared_ptr<const std::string> caBundle) {
  Impl& impl = *request._impl;
  impl.easy = easy;
  impl.caBundle = std::move(caBundle);
  curl_easy_setopt(easy, CURLOPT_URL, impl.location.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &request);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  // What a request may reach: the web and local files; a redirect never leads to a local file.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Requests to one host share a connection where the protocol allows: HTTP/2 over https (asked
  // for by ALPN), where a new request waits for the handshake of a connection still being made to
  // learn whether it multiplexes rather than opening one of its own. Plain http stays http/1.1,
  // whose answer would come too late to tell: the client's pool serves those.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  const std::string_view scheme = std::string_view(impl.location.url).substr(0, 8);
  if (SameName(scheme, "https://")) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  // Bodies arrive exactly as served: no Accept-Encoding is sent and nothing is inflated, since
  // downloads are checked by their digest and unpacked by their own rules.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#if defined(__ANDROID__)
  // A phone keeps its roots as one file per certificate; there is no bundle file.
  curl_easy_setopt(easy, CURLOPT_CAPATH, "/system/etc/security/cacerts");
#endif
  if (impl.caBundle) {
    curl_blob blob{const_cast<char*>(impl.caBundle->data()), impl.caBundle->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!options.pinnedKeys.empty()) {
    std::string pins;
    for (const std::string& pin : options.pinnedKeys) pins += (pins.empty() ? "" : ";") + pin;
    curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pins.c_str());  // libcurl copies it
  }
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  if (impl.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl.headers);
  // The bound is for what comes from outside; the device's own files (package, cache) are read whole.
  CapBody(request, options.maxBodyBytes);
  if (options.lowSpeedSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSec);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
  }
}

void Request::Impl::FinishTransfer(Request& request, CURLcode code) {
  Impl& impl = *request._impl;
  long status = 0;
  long version = 0;
  char* contentType = nullptr;
  curl_easy_getinfo(impl.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(impl.easy, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(impl.easy, CURLINFO_CONTENT_TYPE, &contentType);
  request._status = status;
  if (contentType) request._contentType = contentType;
  // The final answer's headers (request -1: the last of a redirect chain), bounded.
  size_t keptBytes = 0;
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(impl.easy, CURLH_HEADER, -1, h)) != nullptr;) {
    const size_t bytes = std::strlen(h->name) + std::strlen(h->value);
    if (request._responseHeaders.size() >= kMaxKeptHeaders || keptBytes + bytes > kMaxKeptHeaderBytes) break;
    keptBytes += bytes;
    request._responseHeaders.emplace_back(h->name, h->value);
  }

  std::string detail = impl.errorBuffer;
  if (code == CURLE_FILESIZE_EXCEEDED) detail = BodyTooLarge(impl.maxBodyBytes);
  if (!impl.writeFailure.empty()) detail = impl.writeFailure;
  if (status >= 400) {
    Finish(request, Result::ProtocolError, StatusText(ProtocolName(version), status), std::move(detail));
    return;
  }
  if (code == CURLE_OK) {
    Finish(request, Result::Success, {}, {});
    return;
  }
  const bool bodyFault = code == CURLE_PARTIAL_FILE || code == CURLE_WRITE_ERROR ||
                         code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_FILESIZE_EXCEEDED;
  std::string error = curl_easy_strerror(code);
  Finish(request, bodyFault ? Result::DataProcessingError : Result::ConnectionError, std::move(error),
         std::move(detail));
}

void Request::Impl::ReadZipEntry(Request& request) {
  const Location& where = request._impl->location;
  int openError = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(where.zipArchive.c_str(), ZIP_RDONLY, &openError),
                                                         &zip_discard);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    std::string detail = where.zipArchive + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    Finish(request, Result::ConnectionError, "Couldn't open zip archive", std::move(detail));
    return;
  }
  const zip_int64_t index = zip_name_locate(archive.get(), where.zipEntry.c_str(), 0);
  if (index < 0) {
    Finish(request, Result::ConnectionError, "Couldn't find entry in zip archive",
           where.zipEntry + " is not in " + where.zipArchive);
    return;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
    request._body.reserve(static_cast<size_t>(std::min<zip_uint64_t>(stat.size, kMaxReserve)));

  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0), &zip_fclose);
  zip_int64_t got = 0;
  if (file) {
    constexpr size_t kChunk = 256 * 1024;
    do {
      const size_t old = request._body.size();
      request._body.resize(old + kChunk);
      got = zip_fread(file.get(), request._body.data() + old, kChunk);
      request._body.resize(old + static_cast<size_t>(std::max<zip_int64_t>(got, 0)));
    } while (got > 0);
  }
  if (!file || got < 0) {
    // The archive and the entry are there but the entry does not inflate (damaged, encrypted,
    // unknown method): a body fault, keeping what was read.
    std::string detail = where.zipEntry + " in " + where.zipArchive + ": " + zip_strerror(archive.get());
    if (file) detail = where.zipEntry + " in " + where.zipArchive + ": " + zip_file_strerror(file.get());
    Finish(request, Result::DataProcessingError, "Couldn't read entry from zip archive", std::move(detail));
    return;
  }
  Finish(request, Result::Success, {}, {});
}

void Request::Impl::Finish(Request& request, Result result, std::string error, std::string detail) {
  request._result = result;
  if (detail.empty()) detail = error;
  request._error = std::move(error);
  request._detail = std::move(detail);
  request._elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request._started).count();
  request._client = nullptr;  // finished: nothing left to cancel
  // "bytes" is the body that arrived: for a range, the part asked for ("range"), not the file.
  trace::Emit("request", {{"url", request._url},
                          {"result", TraceName(result)},
                          {"status", request._status},
                          {"range", request._impl->range},
                          {"error", request._error},
                          {"detail", request._detail},
                          {"bytes", request._body.size()},
                          {"ms", request._elapsedMs}});
}

}  // namespace hotshell::http
