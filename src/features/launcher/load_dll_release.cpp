// Signed releases: when app.json names a release key, every run first fetches the release
// document and its signature (with the configuration), and every file the run fetches or takes
// from the cache must be the one the document names, by size and SHA-256, before it is cached or
// used. A refusal is handled like a digest mismatch: one error line naming the file and the
// reason, the cache copy deleted, a restart (with the restart backoff).
// With a rollout document in the folder, a device may take the candidate release instead
// (load_dll_rollout.cpp): its document, signature and configuration come from the candidate folder.
// [SECTION] The release document
// [SECTION] Checking files
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "features/launcher/rollout_document.h"
#include "features/settings_keys.h"
#include "features/stored_settings.h"
#include "services/http.h"
#include "services/settings.h"
#include "services/trace.h"

namespace hotshell {
namespace {

int64_t Stored(const std::string& key) {
  const std::string stored = stored_settings::Read(key);
  int64_t n = 0;
  std::from_chars(stored.data(), stored.data() + stored.size(), n);
  return n;
}

int64_t HighestAccepted(const std::string& folder) { return Stored(settings_keys::ReleaseNumber(folder)); }

// The configuration is a few hundred bytes; this is far above any real one.
constexpr size_t kMaxConfigurationBytes = size_t{64} << 10;

std::string KeysText() {
  std::vector<std::string> keys = Application::releaseKeys();
  std::sort(keys.begin(), keys.end());
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "" : ",") + key;
  return text;
}

}  // namespace

int64_t LoadDll::DeviceClock() {
  // A clock set far ahead makes documents look expired (the boot refuses and keeps retrying);
  // one set back lets a captured document live longer. See docs/security.md.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t LoadDll::StoredNumber(const std::string& key) { return Stored(key); }

bool LoadDll::Signed() { return !Application::releaseKeys().empty(); }

void LoadDll::DropUnverifiedState() {
  // A store that cannot be read or written costs one line here, as every settings use of the
  // boot does: the boot goes on from memory.
  try {
    Settings& settings = Settings::Main();
    const std::string keys = KeysText();
    const std::optional<std::string> before = settings.Find(settings_keys::kReleaseKeys);
    if (before == keys) return;
    // What the cache holds was taken under no key (or under other keys): none of it is trusted, so
    // every version key goes and each image is fetched and checked again. A release number written
    // while no key guarded the store (by game code, say) goes too; one kept under a key stays.
    std::vector<std::string> dropped = settings.KeysStartingWith(settings_keys::kAssemblyVersionPrefix);
    for (const char* key : {settings_keys::kAotVersion, settings_keys::kBackgroundPath, settings_keys::kBackgroundDigest})
      dropped.emplace_back(key);
    if (!before) {
      for (const char* prefix : {settings_keys::kReleaseNumberPrefix, settings_keys::kRolloutNumberPrefix})
        for (std::string& key : settings.KeysStartingWith(prefix)) dropped.push_back(std::move(key));
    }
    for (const std::string& key : dropped) settings.DeleteKey(key);
    settings.SetString(settings_keys::kReleaseKeys, keys);
    trace::Emit("release_keys_changed", {{"dropped", static_cast<int64_t>(dropped.size())}});
  } catch (const std::exception& e) {
    Debug::LogError(DescribeException(e));
  }
}

const ReleaseDocument::Entry* LoadDll::SignedEntry(const std::string& url, const std::string& path) const {
  if (!Signed() || !_release) return nullptr;
  const auto named = _release->files.find(path.empty() ? ReleasePath(url) : path);
  return named == _release->files.end() ? nullptr : &named->second;
}

std::shared_ptr<http::Request> LoadDll::GetReleaseFile(const std::string& url, long deadlineMs,
                                                       const http::Headers& headers, const std::string& path) {
  const ReleaseDocument::Entry* entry = SignedEntry(url, path);
  if (!entry) return http::Client::Main().Get(url, headers, deadlineMs);
  // The signed size bounds the body, announced or not (one byte more fails the transfer), its
  // buffer is made once, and the transfer must keep a floor rate: no byte sequence holds a boot
  // for longer than the size allows.
  const AppLimits& limits = Application::limits();
  const double floorRate = static_cast<double>(std::max<int64_t>(limits.signedFloorBytesPerSec, 1));
  const double seconds = limits.signedMarginSeconds + static_cast<double>(entry->size) / floorRate;
  const long derived = static_cast<long>(std::min(seconds * 1000, 1e9));
  const long deadline = deadlineMs > 0 ? std::min(deadlineMs, derived) : derived;
  auto request = http::Client::Main().Get(url, headers, deadline, static_cast<size_t>(std::max<int64_t>(entry->size, 1)));
  if (headers.empty()) request->ReserveBody(static_cast<size_t>(entry->size));  // a range brings less
  return request;
}

// [SECTION] The release document

Routine LoadDll::FetchSignedConfiguration(std::string url, TextCallback succCall, TextCallback failCall) {
  _release.reset();  // a run never checks against the document of the run before
  // All requests go out at once: signing costs no extra round trip, nor does a rollout to a
  // device that stays on the current release.
  std::shared_ptr<http::Request> rollout, rolloutSignature;
  if (!_fallingBack) {
    rollout = http::Client::Main().Get(CDN() + RolloutDocument::kPath, SmallRequestDeadlineMs(), RolloutDocument::kMaxBytes);
    rolloutSignature = http::Client::Main().Get(CDN() + RolloutDocument::kSignaturePath, SmallRequestDeadlineMs(),
                                                ReleaseDocument::kMaxSignatureBytes);
  }
  // Both are capped while they arrive: a hostile CDN cannot make the device hold a huge body.
  const auto fetchRelease = [&] {
    return std::array{
        http::Client::Main().Get(BaseUrl() + ReleaseDocument::kPath, SmallRequestDeadlineMs(), ReleaseDocument::kMaxBytes),
        http::Client::Main().Get(BaseUrl() + ReleaseDocument::kSignaturePath, SmallRequestDeadlineMs(),
                                 ReleaseDocument::kMaxSignatureBytes),
        http::Client::Main().Get(url, SmallRequestDeadlineMs(), kMaxConfigurationBytes)};
  };
  auto requests = fetchRelease();
  auto& [document, signature, configuration] = requests;
  if (rollout) {
    co_await Soon{rollout, GoesOnInFrame()};
    co_await Soon{rolloutSignature, GoesOnInFrame()};
    DropUnverifiedState();
    if (!ReadRollout(*rollout, *rolloutSignature)) co_return;  // refused: restarted
    rollout.reset();
    rolloutSignature.reset();
    if (!_candidateBase.empty()) {  // this device takes the candidate: its three files instead
      url = BaseUrl() + kHotUpdateConf;
      requests = fetchRelease();
    }
  }
  co_await Soon{document, GoesOnInFrame()};
  co_await Soon{signature, GoesOnInFrame()};
  co_await Soon{configuration, GoesOnInFrame()};
  DropUnverifiedState();
  // What an edge gzipped on its own is inflated before anything is checked: the signature is over
  // the published bytes.
  document->DecodeContentEncoding(ReleaseDocument::kMaxBytes);
  signature->DecodeContentEncoding(ReleaseDocument::kMaxSignatureBytes);
  configuration->DecodeContentEncoding(TextBytesLimit());
  for (const auto* request : {&document, &signature, &configuration}) {
    if ((*request)->result() == http::Result::Success) continue;
    if (request == &configuration && (*request)->result() != http::Result::DataProcessingError) continue;
    WarnFetchFailed(**request);
    const char* path = request == &document    ? ReleaseDocument::kPath
                       : request == &signature ? ReleaseDocument::kSignaturePath
                                               : kHotUpdateConf;
    // An unsigned CDN (or one that lost its document) is refused like a bad file.
    const bool tooLarge = (*request)->result() == http::Result::DataProcessingError;
    RefuseReleaseFile(path, tooLarge ? (*request)->detail() : "not served (" + (*request)->error() + ")", "");
    co_return;
  }
  try {
    // The kept good release was checked when it arrived; on the device it neither expires nor
    // counts as a rollback. Its signature, app and folder are checked again all the same.
    auto verified = std::make_shared<ReleaseDocument>(VerifyRelease(document->body(), signature->body()));
    if (!_fallingBack && verified->release > HighestAccepted(verified->folder))
      stored_settings::Write(settings_keys::ReleaseNumber(verified->folder), std::to_string(verified->release));
    trace::Emit("release", {{"release", verified->release}, {"version", verified->version}});
    _release = std::move(verified);
    if (_haltedCandidate) LeaveHaltedCandidate();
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

ReleaseDocument LoadDll::VerifyRelease(ByteView text, ByteView signature) const {
  const auto verify = [&](const std::string& base) {
    return ReleaseDocument::Verify(
        text, signature, Application::releaseKeys(),
        ReleaseDocument::AppId(Application::companyName(), Application::productName()), base, _fallingBack ? 0 : DeviceClock(),
        [this](const std::string& folder) { return _fallingBack ? int64_t{0} : HighestAccepted(folder); });
  };
  if (!_fallingBack) return verify(BaseUrl());  // the CDN folder, or its candidate folder
  // The kept good release came from the CDN folder or from its candidate folder: both are the
  // app's own, and the store's copy was checked when it arrived.
  try {
    return verify(CDN());
  } catch (const ReleaseDocument::Refusal&) {
    return verify(CDN() + RolloutDocument::kCandidateFolder);
  }
}

// [SECTION] Checking files

std::string LoadDll::ReleasePath(const std::string& url) const { return ReleaseDocument::PathOf(url, BaseUrl()); }

bool LoadDll::AcceptReleaseFile(const std::string& path, ByteView bytes, const std::string& cacheName,
                                const Validators& seen) {
  const std::string reason = _release ? _release->Check(path, bytes) : "no verified release document";
  if (reason.empty()) {
    KeepForFallback(path, bytes);
    return true;
  }
  if (_release && !seen.url.empty() && !(seen.etag.empty() && seen.lastModified.empty()))
    _refusedFiles[seen.url] = RefusedFile{seen.etag, seen.lastModified, reason, NamedDigest(seen.url)};
  RefuseReleaseFile(path, reason, cacheName);
  return false;
}

void LoadDll::RefuseReleaseFile(const std::string& path, const std::string& reason, const std::string& cacheName) {
  Debug::LogError("ReleaseCheck refused " + path + ": " + reason);
  trace::Emit("release_refused", {{"file", path}, {"reason", reason}});
  if (!cacheName.empty()) DeleteCachedCopy(cacheName);
  Restart();
}

LoadDll::Validators LoadDll::ValidatorsOf(const std::string& url, const http::Request& response) {
  // Without either there is nothing to ask with: a refused file is downloaded again.
  return {url, response.responseHeader("ETag"), response.responseHeader("Last-Modified")};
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
  auto request = GetReleaseFile(url, SmallRequestDeadlineMs());
  co_await Soon{request, GoesOnInFrame()};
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
  _bytesFetched += static_cast<int64_t>(request->body().size());
  if (!AcceptFetched(url, request->body(), "")) return;  // restarted
  // The bytes passed their SHA-256; the Content-Type beside them is not signed, so its charset
  // is not believed: a signed text is UTF-8.
  const Bytes& body = request->body();
  const std::string text(body.begin(), body.end());
  request.reset();  // the transfer goes before the stages the callback runs
  if (succCall) succCall(text);
}

bool LoadDll::PrecompiledByRelease(const std::string& fileName) const {
  // Packaged images never pass the release check, so they are never taken as precompiled.
  const std::string version = CodeImageVersion(fileName);
  return _release && version != Application::version() && _release->Precompiled("HotUpdate/" + version + "_" + fileName);
}

}  // namespace hotshell
