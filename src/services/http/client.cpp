// The HTTP client on libcurl's multi interface.
//
// [SECTION] Set-up: global init, the CA bundle
// [SECTION] Client: requests in, pumping, waiting, cancelling
//
// One multi handle carries every transfer, so connections and DNS answers are shared and
// reused, and at most a few connections go to one host. Easy handles are pooled. Reads from zip
// files bypass libcurl: they queue and complete on the next Pump, so callers see the same
// asynchronous shape for every location.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "services/http/transfer.h"

namespace hotshell::http {
namespace {

// [SECTION] Set-up

// Easy handles kept for reuse; more are freed. Connections live in the multi handle, so a
// small pool loses nothing, and each idle handle keeps its receive buffer.
constexpr size_t kIdleHandles = 4;
// Connections to one host at once: HTTP/2 multiplexes every request on one; over http/1.1 a
// request takes an idle kept-alive connection when there is one, opens another while fewer than
// these are open, and past them waits inside libcurl until one is free. A queued request's
// whole-transfer deadline counts its wait; its connect time-out does not.
constexpr long kConnectionsPerHost = 6;

// "scheme://host:port" of a web URL, as far as its first path slash; connections are shared per origin.
std::string OriginOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  return url.substr(0, url.find('/', scheme + 3));
}

void InitCurlOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// libcurl's CA option replaces the system's certificates; an extra CA file must add to them,
// so the bundle handed over is the system's bundle followed by the extra file.
std::shared_ptr<const std::string> CaBundleWith(const std::string& caFile) {
  if (caFile.empty()) return nullptr;
  std::ifstream probe(caFile, std::ios::binary);
  if (!probe) throw std::runtime_error("cannot read CA file " + caFile);
  std::string bundle;
  if (CURL* easy = curl_easy_init()) {
    char* systemBundle = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle)
      bundle = ReadFile(systemBundle);
    curl_easy_cleanup(easy);
  }
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += ReadFile(caFile);
  return std::make_shared<const std::string>(std::move(bundle));
}

}  // namespace

// [SECTION] Client

struct Client::Impl {
  CURLM* multi = nullptr;
  std::vector<CURL*> idle;              // reset easy handles ready for the next request
  std::vector<Request*> inFlight;       // every unfinished request, in start order
  std::vector<Request*> zipReads;       // zip reads waiting for the next Pump
  std::shared_ptr<const std::string> caBundle;
  std::set<std::string> multiplexing;   // origins whose last answer came over HTTP/2 or later

  CURL* TakeHandle() {
    if (idle.empty()) return curl_easy_init();
    CURL* easy = idle.back();
    idle.pop_back();
    return easy;
  }

  // Detaches a transfer's handle from the multi handle and keeps it for reuse.
  void Release(Request& request) {
    CURL* easy = request._impl->easy;
    request._impl->easy = nullptr;
    if (!easy) return;
    curl_multi_remove_handle(multi, easy);
    if (idle.size() >= kIdleHandles) {
      curl_easy_cleanup(easy);
      return;
    }
    curl_easy_reset(easy);
    idle.push_back(easy);
  }

  void Forget(Request* request) {
    std::erase(inFlight, request);
    std::erase(zipReads, request);
  }
};

Client::Client() : _impl(std::make_unique<Impl>()) {
  InitCurlOnce();
  _impl->multi = curl_multi_init();
  if (!_impl->multi) throw std::runtime_error("curl_multi_init failed");
  curl_multi_setopt(_impl->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  curl_multi_setopt(_impl->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
}

Client::~Client() {
  // Requests that outlive the client end as cancelled; their destructors then have nothing to do.
  for (Request* request : _impl->inFlight) {
    _impl->Release(*request);
    request->_client = nullptr;
    request->_result = Result::ConnectionError;
    request->_error = "Request cancelled";
    request->_detail = "the HTTP client shut down before the request finished";
  }
  for (CURL* easy : _impl->idle) curl_easy_cleanup(easy);
  curl_multi_cleanup(_impl->multi);
}

Client& Client::Main() {
  static Client client;
  return client;
}

void Client::Configure(const Options& options) {
  _impl->caBundle = CaBundleWith(options.caFile);
  _options = options;
}

std::shared_ptr<Request> Client::Get(const std::string& urlOrPath, long deadlineMs, size_t maxBodyBytes) {
  return Get(urlOrPath, Headers{}, deadlineMs, maxBodyBytes);
}

std::shared_ptr<Request> Client::Get(const std::string& urlOrPath, const Headers& headers, long deadlineMs,
                                     size_t maxBodyBytes) {
  return Start(urlOrPath, headers, deadlineMs, maxBodyBytes, nullptr);
}

std::shared_ptr<Request> Client::Start(const std::string& urlOrPath, const Headers& headers, long deadlineMs,
                                       size_t maxBodyBytes, const std::string* postBody) {
  std::shared_ptr<Request> request(new Request(this, urlOrPath));
  Request::Impl& impl = *request->_impl;
  impl.location = Locate(urlOrPath);
  Request::Impl::AddHeaders(*request, headers);  // throws before anything starts
  if (impl.location.IsZipEntry()) {
    _impl->zipReads.push_back(request.get());
    _impl->inFlight.push_back(request.get());
    return request;
  }

  CURL* easy = _impl->TakeHandle();
  if (!easy) {
    Request::Impl::Finish(*request, Result::ConnectionError, curl_easy_strerror(CURLE_OUT_OF_MEMORY), {});
    return request;
  }
  Request::Impl::Setup(*request, easy, _options, _impl->caBundle);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(deadlineMs, 0L));
  Request::Impl::CapBody(*request, static_cast<int64_t>(maxBodyBytes));
  if (postBody) {  // libcurl copies the body: the caller's string may go
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, postBody->data());
  }
  if (CURLMcode code = curl_multi_add_handle(_impl->multi, easy); code != CURLM_OK) {
    impl.easy = nullptr;
    curl_easy_cleanup(easy);
    Request::Impl::Finish(*request, Result::ConnectionError, curl_multi_strerror(code), {});
    return request;
  }
  _impl->inFlight.push_back(request.get());
  // Send it now rather than at the next pump: the answer can then arrive by the next frame.
  int running = 0;
  curl_multi_perform(_impl->multi, &running);
  return request;
}

std::shared_ptr<Request> Client::Post(const std::string& url, std::string body, const std::string& contentType,
                                      long deadlineMs) {
  if (!IsWebUrl(url)) {
    std::shared_ptr<Request> refused(new Request(this, url));
    Request::Impl::Finish(*refused, Result::ConnectionError, "Unsupported protocol", "a POST goes to http(s) only");
    return refused;
  }
  return Start(url, Headers{{"Content-Type", contentType}}, deadlineMs, 0, &body);
}

void Client::Pump() {
  // Zip reads queued before this pump; a read never starts another, so the list is stable.
  std::vector<Request*> zipReads;
  zipReads.swap(_impl->zipReads);
  for (Request* request : zipReads) {
    _impl->Forget(request);
    Request::Impl::ReadZipEntry(*request);
  }

  // Drive the transfers as far as they go without waiting: on a fast link the connect, the
  // request and the answer can all happen within one pump, so a fetch costs one frame, not three.
  // Bounded, so a stream of data cannot hold the frame.
  int running = 0;
  curl_multi_perform(_impl->multi, &running);
  for (int round = 0; round < 8 && running > 0; ++round) {
    int ready = 0;
    if (curl_multi_poll(_impl->multi, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0) break;
    curl_multi_perform(_impl->multi, &running);
  }
  Collect();
}

size_t Client::Collect() {
  size_t finished = 0;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(_impl->multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    Request* request = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));
    if (!request) continue;
    const CURLcode code = message->data.result;  // read before the handle is released
    long version = 0;
    curl_easy_getinfo(message->easy_handle, CURLINFO_HTTP_VERSION, &version);
    const std::string origin = OriginOf(request->_impl->location.url);
    if (version >= CURL_HTTP_VERSION_2_0) _impl->multiplexing.insert(origin);
    else if (version != 0) _impl->multiplexing.erase(origin);
    Request::Impl::FinishTransfer(*request, code);
    _impl->Release(*request);
    _impl->Forget(request);
    ++finished;
  }
  return finished;
}

bool Client::Wait(int timeoutMs) {
  if (!_impl->zipReads.empty()) return true;  // finished work waits for the next Pump
  // A transfer that already ended (a local file is read at once) needs no waiting for.
  if (Collect() > 0) return true;
  curl_multi_poll(_impl->multi, nullptr, 0, std::max(timeoutMs, 0), nullptr);
  // Activity is not completion: only a finished request is worth an early frame.
  int running = 0;
  curl_multi_perform(_impl->multi, &running);
  return Collect() > 0;
}

bool Client::Multiplexes(const std::string& url) const { return _impl->multiplexing.contains(OriginOf(url)); }

void Client::Wake() { curl_multi_wakeup(_impl->multi); }

size_t Client::InFlight() const { return _impl->inFlight.size(); }

void Client::Cancel(Request* request) {
  _impl->Release(*request);
  _impl->Forget(request);
}

}  // namespace hotshell::http
