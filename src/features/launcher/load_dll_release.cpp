// Signed releases: when app.json names a release key, every run first fetches the release
// document and its signature (with the configuration), and every file the run fetches or takes
// from the cache must be the one the document names, by size and SHA-256, before it is cached or
// used. A refusal is handled like a digest mismatch: one error line naming the file and the
// reason, the cache copy deleted, a restart (with the restart backoff).
// [SECTION] The release document
// [SECTION] Checking files
#include <charconv>
#include <chrono>

#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "features/settings_keys.h"
#include "features/stored_settings.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {
namespace {

int64_t HighestAccepted() {
  const std::string stored = stored_settings::Read(settings_keys::kReleaseNumber);
  int64_t n = 0;
  std::from_chars(stored.data(), stored.data() + stored.size(), n);
  return n;
}

int64_t Now() {
  // The device clock: a clock set far ahead makes documents look expired (the boot refuses and
  // keeps retrying); one set back lets a captured document live longer. See docs/security.md.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool LoadDll::Signed() { return !Application::releaseKeys().empty(); }

// [SECTION] The release document

Routine LoadDll::FetchSignedConfiguration(std::string url, TextCallback succCall, TextCallback failCall) {
  _release.reset();  // a run never checks against the document of the run before
  // All three requests go out at once: signing costs no extra round trip.
  // Both are capped while they arrive: a hostile CDN cannot make the device hold a huge body.
  auto document =
      http::Client::Main().Get(CDN() + ReleaseDocument::kPath, SmallRequestDeadlineMs(), ReleaseDocument::kMaxBytes);
  auto signature = http::Client::Main().Get(CDN() + ReleaseDocument::kSignaturePath, SmallRequestDeadlineMs(),
                                            ReleaseDocument::kMaxSignatureBytes);
  auto configuration = http::Client::Main().Get(url, SmallRequestDeadlineMs());
  co_await document;
  co_await signature;
  co_await configuration;
  // What an edge gzipped on its own is inflated before anything is checked: the signature is over
  // the published bytes.
  document->DecodeContentEncoding(ReleaseDocument::kMaxBytes);
  signature->DecodeContentEncoding(ReleaseDocument::kMaxSignatureBytes);
  configuration->DecodeContentEncoding(TextBytesLimit());
  for (const auto* request : {&document, &signature}) {
    if ((*request)->result() == http::Result::Success) continue;
    WarnFetchFailed(**request);
    const char* path = request == &document ? ReleaseDocument::kPath : ReleaseDocument::kSignaturePath;
    // An unsigned CDN (or one that lost its document) is refused like a bad file.
    const bool tooLarge = (*request)->result() == http::Result::DataProcessingError;
    RefuseReleaseFile(path, tooLarge ? (*request)->detail() : "not served (" + (*request)->error() + ")", "");
    co_return;
  }
  try {
    auto verified = std::make_shared<ReleaseDocument>(ReleaseDocument::Verify(
        document->body(), signature->body(), Application::releaseKeys(), Now(), HighestAccepted()));
    if (verified->release > HighestAccepted())
      stored_settings::Write(settings_keys::kReleaseNumber, std::to_string(verified->release));
    trace::Emit("release", {{"release", verified->release}, {"version", verified->version}});
    _release = std::move(verified);
  } catch (const ReleaseDocument::Refusal& e) {
    RefuseReleaseFile(ReleaseDocument::kPath, e.what(), "");
    co_return;
  }
  document.reset();
  signature.reset();
  DeliverCheckedText(std::move(configuration), url, succCall, failCall);
}

// [SECTION] Checking files

std::string LoadDll::ReleasePath(const std::string& url) const { return ReleaseDocument::PathOf(url, CDN()); }

bool LoadDll::AcceptReleaseFile(const std::string& path, ByteView bytes, const std::string& cacheName) {
  const std::string reason = _release ? _release->Check(path, bytes) : "no verified release document";
  if (reason.empty()) return true;
  RefuseReleaseFile(path, reason, cacheName);
  return false;
}

void LoadDll::RefuseReleaseFile(const std::string& path, const std::string& reason, const std::string& cacheName) {
  Debug::LogError("ReleaseCheck refused " + path + ": " + reason);
  trace::Emit("release_refused", {{"file", path}, {"reason", reason}});
  if (!cacheName.empty()) DeleteCachedCopy(cacheName);
  Restart();
}

void LoadDll::RememberRefused(const std::string& url, ByteView bytes, const http::Request& response) {
  if (!Signed() || !_release) return;
  const std::string etag = response.responseHeader("ETag"), lastModified = response.responseHeader("Last-Modified");
  if (etag.empty() && lastModified.empty()) return;  // nothing to ask with: downloaded again
  const std::string reason = _release->Check(ReleasePath(url), bytes);
  if (!reason.empty()) _refusedFiles[url] = RefusedFile{etag, lastModified, reason, NamedDigest(url)};
}

std::optional<http::Headers> LoadDll::RefusedValidators(const std::string& url) const {
  const auto refused = _refusedFiles.find(url);
  // A new release may name other bytes at the same URL: then the refusal says nothing.
  if (refused == _refusedFiles.end() || refused->second.expected != NamedDigest(url)) return std::nullopt;
  http::Headers headers;
  if (!refused->second.etag.empty()) headers.emplace_back("If-None-Match", refused->second.etag);
  if (!refused->second.lastModified.empty()) headers.emplace_back("If-Modified-Since", refused->second.lastModified);
  return headers;
}

bool LoadDll::RefusedUnchanged(const std::string& url, const http::Request& answer, const std::string& cacheName) {
  const auto refused = _refusedFiles.find(url);
  if (refused == _refusedFiles.end()) return false;
  if (answer.result() == http::Result::Success && answer.status() == 304) {
    RefuseReleaseFile(ReleasePath(url), "unchanged since it was refused (" + refused->second.reason + ")", cacheName);
    return true;
  }
  _refusedFiles.erase(refused);  // changed, or an answer of another kind
  return false;
}

Routine LoadDll::FetchText(std::string url, TextCallback succCall, TextCallback failCall) {
  if (Signed()) return FetchCheckedText(std::move(url), std::move(succCall), std::move(failCall));
  return GetText(std::move(url), std::move(succCall), std::move(failCall), true);
}

Routine LoadDll::FetchCheckedText(std::string url, TextCallback succCall, TextCallback failCall) {
  auto request = http::Client::Main().Get(url, SmallRequestDeadlineMs());
  co_await request;
  request->DecodeContentEncoding(TextBytesLimit());
  DeliverCheckedText(std::move(request), url, succCall, failCall);
}

void LoadDll::DeliverCheckedText(std::shared_ptr<http::Request> request, const std::string& url,
                                 const TextCallback& succCall, const TextCallback& failCall) {
  if (request->result() != http::Result::Success) {
    WarnFetchFailed(*request);
    const std::string failure = "connectError " + request->error() + url;
    request.reset();
    if (failCall) failCall(failure);
    return;
  }
  if (!AcceptFetched(url, request->body(), "")) return;  // restarted
  const std::string text = request->text();
  request.reset();  // the transfer goes before the stages the callback runs
  if (succCall) succCall(text);
}

bool LoadDll::PrecompiledByRelease(const std::string& fileName) const {
  // Packaged images never pass the release check, so they are never taken as precompiled.
  const std::string version = CodeImageVersion(fileName);
  return _release && version != Application::version() && _release->Precompiled("HotUpdate/" + version + "_" + fileName);
}

}  // namespace hotshell
