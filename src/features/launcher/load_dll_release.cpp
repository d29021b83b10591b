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
#include "services/http.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {
namespace {

int64_t HighestAccepted() {
  const std::string stored = Settings::Main().GetString(settings_keys::kReleaseNumber);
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
      http::Client::Main().Get(BaseUrl() + ReleaseDocument::kPath, SmallRequestDeadlineMs(), ReleaseDocument::kMaxBytes);
  auto signature = http::Client::Main().Get(BaseUrl() + ReleaseDocument::kSignaturePath, SmallRequestDeadlineMs(),
                                            ReleaseDocument::kMaxSignatureBytes);
  auto configuration = http::Client::Main().Get(url, SmallRequestDeadlineMs());
  co_await document;
  co_await signature;
  co_await configuration;
  for (const auto* request : {&document, &signature}) {
    if ((*request)->result() == http::Result::Success) continue;
    const char* path = request == &document ? ReleaseDocument::kPath : ReleaseDocument::kSignaturePath;
    // An unsigned CDN (or one that lost its document) is refused like a bad file.
    const bool tooLarge = (*request)->result() == http::Result::DataProcessingError;
    RefuseReleaseFile(path, tooLarge ? (*request)->detail() : "not served (" + (*request)->error() + ")", "");
    co_return;
  }
  try {
    // The kept good release was checked when it arrived; on the device it neither expires nor
    // counts as a rollback. Its signature is checked again all the same.
    auto verified = std::make_shared<ReleaseDocument>(
        ReleaseDocument::Verify(document->body(), signature->body(), Application::releaseKeys(),
                                _fallingBack ? 0 : Now(), _fallingBack ? 0 : HighestAccepted()));
    if (!_fallingBack && verified->release > HighestAccepted())
      Settings::Main().SetString(settings_keys::kReleaseNumber, std::to_string(verified->release));
    trace::Emit("release", {{"release", verified->release}, {"version", verified->version}});
    _release = std::move(verified);
  } catch (const ReleaseDocument::Refusal& e) {
    RefuseReleaseFile(ReleaseDocument::kPath, e.what(), "");
    co_return;
  }
  _bytesFetched += static_cast<int64_t>(document->body().size() + signature->body().size());
  if (SkipFailedRelease()) co_return;  // restarted on the kept release
  KeepForFallback(ReleaseDocument::kPath, document->body());
  KeepForFallback(ReleaseDocument::kSignaturePath, signature->body());
  document.reset();
  signature.reset();
  DeliverCheckedText(std::move(configuration), url, succCall, failCall);
}

// [SECTION] Checking files

std::string LoadDll::ReleasePath(const std::string& url) const { return ReleaseDocument::PathOf(url, BaseUrl()); }

bool LoadDll::AcceptReleaseFile(const std::string& path, ByteView bytes, const std::string& cacheName) {
  const std::string reason = _release ? _release->Check(path, bytes) : "no verified release document";
  if (reason.empty()) {
    KeepForFallback(path, bytes);
    return true;
  }
  RefuseReleaseFile(path, reason, cacheName);
  return false;
}

void LoadDll::RefuseReleaseFile(const std::string& path, const std::string& reason, const std::string& cacheName) {
  Debug::LogError("ReleaseCheck refused " + path + ": " + reason);
  trace::Emit("release_refused", {{"file", path}, {"reason", reason}});
  if (!cacheName.empty()) DeleteCachedCopy(cacheName);
  Restart();
}

Routine LoadDll::FetchText(std::string url, TextCallback succCall, TextCallback failCall) {
  if (Signed()) return FetchCheckedText(std::move(url), std::move(succCall), std::move(failCall));
  return HttpsGetRequestString(std::move(url), std::move(succCall), std::move(failCall));
}

Routine LoadDll::FetchCheckedText(std::string url, TextCallback succCall, TextCallback failCall) {
  auto request = http::Client::Main().Get(url, SmallRequestDeadlineMs());
  co_await request;
  DeliverCheckedText(std::move(request), url, succCall, failCall);
}

void LoadDll::DeliverCheckedText(std::shared_ptr<http::Request> request, const std::string& url,
                                 const TextCallback& succCall, const TextCallback& failCall) {
  if (request->result() != http::Result::Success) {
    const std::string failure = "connectError " + request->error() + url;
    request.reset();
    if (failCall) failCall(failure);
    return;
  }
  _bytesFetched += static_cast<int64_t>(request->body().size());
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
