// Every way the launcher moves bytes: fetches from the CDN, reads of the package data folder (maybe
// inside the app package, so always through the HTTP client) and of the cache in the writable data
// folder, the gzip step every image read ends with, and the choice among them for an image.
// [SECTION] Places: the package folder and the cache path
// [SECTION] Fetching (remote)
// [SECTION] Reads (package data folder and cache)
// [SECTION] Base archive reads
// [SECTION] Decompression
// [SECTION] Image sources
// [SECTION] Fetches ahead of their stages
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/native_memory.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "features/settings_keys.h"
#include "features/stored_settings.h"
#include "services/codec.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/json.h"
#include "services/trace.h"

namespace hotshell {
namespace {
// A read of the package fails on a connection or protocol error only: a data-processing error
// still hands on whatever body arrived.
bool PackageReadFailed(const http::Request& request) {
  return request.result() == http::Result::ConnectionError || request.result() == http::Result::ProtocolError;
}
}  // namespace

// [SECTION] Places: the package folder and the cache path

std::string LoadDll::PackageFolder() {
  return Application::packageDataPath() + "/" + Application::platformFolder() + "/";
}

std::optional<std::string> LoadDll::CachePath(const std::string& name) const {
  return fs::JoinInside(Application::writableDataPath(), name);
}

// [SECTION] Fetching (remote)

long LoadDll::SmallRequestDeadlineMs() {
  return static_cast<long>(std::max(Application::limits().smallRequestSeconds, 0.0) * 1000);
}

Routine LoadDll::HttpsGetRequest(std::string flieName, std::string url, FileCallback succCall,
                                 BytesCallback failCall, bool useCompress) {
  return FetchFile(std::move(flieName), std::move(url), std::move(succCall), std::move(failCall), useCompress, 0,
                   nullptr, false);
}

Routine LoadDll::FetchFile(std::string flieName, std::string url, FileCallback succCall, BytesCallback failCall,
                           bool useCompress, long deadlineMs, std::shared_ptr<http::Request> started,
                           bool inFrame, bool awaitDone) {
  // Under a signed release the cached copy may already be these bytes, or the base of a patch;
  // on any fault the whole file follows. A download started ahead of its turn was planned without.
  std::optional<Bytes> local = started ? std::nullopt : UnchangedCopy(url, flieName);
  if (!started && !local) {
    std::unique_ptr<PatchFetch> patch = StartPatch(url, flieName);
    if (patch && !patch->request->IsDone()) co_await Soon{patch->request, inFrame && GoesOnInFrame()};
    local = FinishPatch(std::move(patch));
  }
  Bytes bytes;
  Validators seen;
  if (local) {
    Debug::Log("connectSuccess " + url);
    bytes = std::move(*local);
  } else {
    // The same bytes refused by this release before: asked for only if they changed since.
    if (std::optional<http::Headers> validators = started ? std::nullopt : RefusedValidators(url)) {
      auto conditional = GetReleaseFile(url, deadlineMs, *validators);
      co_await Soon{conditional, inFrame && GoesOnInFrame()};
      if (RefusedUnchanged(url, *conditional, flieName)) co_return;  // restarted
    }
    auto request = started ? std::move(started) : GetReleaseFile(url, deadlineMs);
    // One started ahead that is done goes on at once, unless its caller starts others after it
    // (the metadata stage logs each image's start before any completes). The launcher's go on
    // within the frame; game code's (HttpsGetRequest) resume in the routine step as ever.
    if (!request->IsDone() || awaitDone) co_await Soon{request, inFrame && GoesOnInFrame()};
    if (request->result() != http::Result::Success) {
      Debug::LogError("connectError " + request->error() + url);
      WarnFetchFailed(*request);
      if (failCall) failCall(nullptr);
      co_return;
    }
    Debug::Log("connectSuccess " + request->error() + url);
    bytes = request->TakeBody();
    _bytesFetched += static_cast<int64_t>(bytes.size());
    seen = ValidatorsOf(url, *request);
    request.reset();  // the body is ours now; release the transfer before the callbacks run
  }
  if (!AcceptFetched(url, bytes, flieName, seen)) co_return;  // a signed release names other bytes: restarted

  // The cache copy: only a name that stays inside the writable data folder, written atomically so
  // an interrupted write never leaves part of an image behind.
  const std::optional<std::string> path = CachePath(flieName);
  if (!path) {
    Debug::LogError("HttpsGetRequest: file name \"" + flieName + "\" leaves the writable data folder; " + url);
    if (failCall) failCall(nullptr);
    co_return;
  }
  try {
    // Replaces an existing file as a whole, never appends; flushed when the stage settles.
    fs::WriteAtomic(*path, bytes, fs::Sync::AtBarrier);
    trace::Emit("cache_write", {{"path", *path}, {"bytes", static_cast<int64_t>(bytes.size())}});
  } catch (const std::exception& e) {
    // The bytes are here and whole: a full disk, a read-only or vanished folder costs the copy,
    // not the boot. An older copy of that name must not stay to be taken for this one.
    Debug::LogError("HttpsGetRequest: cannot write the cache file (using it from memory): " + std::string(e.what()));
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
  if (useCompress && !Decompress(bytes, url)) {
    // Bytes that do not inflate must not stay: a later boot whose version key matches would
    // take them from the cache for good.
    DeleteCachedCopy(flieName);
    if (failCall) failCall(nullptr);
    co_return;
  }
  if (succCall) succCall(flieName, &bytes);
}

Routine LoadDll::HttpsGetRequestString(std::string url, TextCallback succCall, TextCallback failCall,
                                       std::shared_ptr<void> slot) {
  return GetText(std::move(url), std::move(succCall), std::move(failCall), false, std::move(slot));
}

Routine LoadDll::GetText(std::string url, TextCallback succCall, TextCallback failCall, bool warn,
                         std::shared_ptr<void> slot) {
  // Texts are small (configuration, manifest): a trickle must not hold the boot for minutes.
  auto request = http::Client::Main().Get(url, SmallRequestDeadlineMs());
  // A game request's body counts against the scripts' native memory as it arrives (the client is
  // pumped a bounded amount a frame): past the budget the request ends as a failure.
  NativeCharge body(NativeKind::RequestBodies);
  std::string refused;
  if (slot.use_count() > 0) {  // a game request holds a place in flight
    WaitUntil arrived{[&] {
      body.Set(static_cast<int64_t>(request->body().capacity()));
      if (!request->IsDone() && NativeMemory::Over()) refused = NativeMemory::OverText();
      return request->IsDone() || !refused.empty();
    }};
    co_await arrived;
  } else {
    co_await Soon{request, warn && GoesOnInFrame()};  // the launcher's own texts go on within the frame
  }
  if (!refused.empty()) {
    request.reset();
    body.Set(0);
    if (failCall) failCall("connectError " + refused + url);
    co_return;
  }
  request->DecodeContentEncoding(TextBytesLimit());
  if (request->result() == http::Result::Success) {
    const std::string text = request->text();
    request.reset();
    if (succCall) succCall(text);
    co_return;
  }
  if (warn) WarnFetchFailed(*request);
  const std::string failure = "connectError " + request->error() + url;
  request.reset();
  if (failCall) failCall(failure);
}

size_t LoadDll::TextBytesLimit() {
  const int64_t limit = Application::limits().responseBytes;
  return limit > 0 ? static_cast<size_t>(limit) : SIZE_MAX;
}

void LoadDll::WarnFetchFailed(const http::Request& request) {
  // Says why, where the Part's own lines do not: an expired certificate, a wrong host, a 404 and
  // no network must not all look alike.
  std::string line = "Fetch failed: " + request.url() + ": " + request.error();
  if (!request.detail().empty() && request.detail() != request.error()) line += " (" + request.detail() + ")";
  Debug::LogWarning(line);
}

namespace {
// Each request holds its body until it is done: a script starting thousands at once would make the
// app hold them all. Counted from the call, so routines made but not yet started count too.
constexpr int kMaxGameRequests = 64;
int g_gameRequests = 0;

Routine RefuseBusyRequest(std::string url, LoadDll::TextCallback failCall) {
  Debug::LogError("HttpsGetRequestString: " + std::to_string(kMaxGameRequests) +
                  " requests of game code are in flight already: " + url);
  if (failCall) failCall("connectError Too many requests in flight" + url);
  co_return;
}
}  // namespace

Routine LoadDll::WebGetRequestString(std::string url, TextCallback succCall, TextCallback failCall) {
  if (!http::IsWebUrl(url)) return RefuseRequest(std::move(url), std::move(failCall));
  if (g_gameRequests >= kMaxGameRequests) return RefuseBusyRequest(std::move(url), std::move(failCall));
  ++g_gameRequests;
  std::shared_ptr<void> slot(nullptr, [](void*) { --g_gameRequests; });
  return HttpsGetRequestString(std::move(url), std::move(succCall), std::move(failCall), std::move(slot));
}

Routine LoadDll::RefuseRequest(std::string url, TextCallback failCall) {
  // The failure line has the shape of a transport failure; "Unsupported protocol" is libcurl's.
  Debug::LogError("HttpsGetRequestString: game code may request http and https URLs only: " + url);
  if (failCall) failCall("connectError Unsupported protocol" + url);
  co_return;
}

void LoadDll::ReadDllFromWeb(std::string file, std::string url, FileCallback succCall, BytesCallback failCall,
                             bool useCompress) {
  StartCoroutine(HttpsGetRequest(std::move(file), std::move(url), std::move(succCall), std::move(failCall),
                                 useCompress));
}

// [SECTION] Reads (package data folder and cache)

void LoadDll::ReadBytesFromStreamingAssets(const std::string& file, BytesCallback succCall, BytesCallback failCall) {
  const std::string folder = PackageFolder();
  Debug::Log("ReadBytesFromStreamingAssets：" + folder);
  StartCoroutine(LoadStreamingAssetsPathWWW(folder + file, std::move(succCall), std::move(failCall)));
}

Routine LoadDll::LoadStreamingAssetsPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall) {
  return ReadLocalFile(path, "LoadStreamingAssetsPathWWW：" + path, true, std::move(succCall), std::move(failCall));
}

Routine LoadDll::LoadPersistentDataPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall) {
  // A file:// URL of the path: the client builds it with every special character encoded, so a
  // '%' or '#' in a cached name can neither break the read nor climb out of the folder.
  return ReadLocalFile(path, path, false, std::move(succCall), std::move(failCall));
}

Routine LoadDll::ReadLocalFile(std::string path, std::string line, bool packaged, BytesCallback succCall,
                               BytesCallback failCall, std::function<bool(const Bytes&)> accept) {
  Debug::Log(line);
  auto request = http::Client::Main().Get(path);
  co_await Soon{request, GoesOnInFrame()};
  if (packaged ? PackageReadFailed(*request) : !request->error().empty()) {
    Debug::LogError(request->error());
    if (failCall) failCall(nullptr);
    co_return;
  }
  Bytes bytes = request->TakeBody();
  request.reset();
  if (accept && !accept(bytes)) co_return;
  if (!Decompress(bytes, path)) {
    if (failCall) failCall(nullptr);
  } else if (succCall) {
    succCall(&bytes);
  }
}

Routine LoadDll::LoadStreamingAssetsPathMD5Android(std::string path, Callback succCallBack, Callback failCallBack) {
  Debug::Log("LoadStreamingAssetsPathMD5Android：" + path);
  auto request = http::Client::Main().Get(path);
  co_await Soon{request, GoesOnInFrame()};
  if (PackageReadFailed(*request)) {
    Debug::LogError(request->error());
    if (failCallBack) failCallBack();
    co_return;
  }
  try {
    md5 = json::ParseStringMap(request->text());
    request.reset();
    if (succCallBack) succCallBack();
  } catch (const std::exception& e) {
    // The success callback may have run partly (the stages it started) before this.
    Debug::LogError(DescribeException(e));
    request.reset();
    if (failCallBack) failCallBack();
  }
}

// [SECTION] Base archive reads

Routine LoadDll::LoadStreamingAssetsPathBaseAndroid(std::string path) {
  Debug::Log("LoadStreamingAssetsPathWWW：" + path);
  auto request = http::Client::Main().Get(path);
  co_await Soon{request, GoesOnInFrame()};
  if (PackageReadFailed(*request)) {
    Debug::LogError(request->error());
    co_return;
  }
  StartCoroutine(OpenBaseArchive(request->TakeBody(), path));
}

Routine LoadDll::DownloadFromWebAsyncAndroid(std::string path) {
  if (std::optional<Bytes> stored = TakeStored(path)) {
    StartCoroutine(OpenBaseArchive(std::move(*stored), path));
    co_return;
  }
  // A signed release may offer a patch from the previous archive in the store.
  std::unique_ptr<PatchFetch> patch = StartPatch(path, "");
  if (patch) co_await Soon{patch->request, GoesOnInFrame()};
  if (std::optional<Bytes> patched = FinishPatch(std::move(patch))) {
    if (!AcceptArchive(path, *patched)) co_return;  // restarted
    KeepStored(path, *patched);
    StartCoroutine(OpenBaseArchive(std::move(*patched), path));
    co_return;
  }
  // The same bytes refused by this release before: asked for only if they changed since.
  if (std::optional<http::Headers> validators = RefusedValidators(path)) {
    auto conditional = GetReleaseFile(path, 0, *validators);
    co_await Soon{conditional, GoesOnInFrame()};
    if (RefusedUnchanged(path, *conditional, "")) co_return;  // restarted
  }
  ResumableDownload download = ResumableFor(path);  // a plain GET unless signed and large
  download.StartWith([this](const std::string& url, const http::Headers& headers) { return GetReleaseFile(url, 0, headers); });
  auto request = download.Start();
  co_await Soon{request, GoesOnInFrame()};
  if (download.MustRestart(*request)) {  // the range was answered with other bytes: the whole file
    request = download.Start();
    co_await Soon{request, GoesOnInFrame()};
  }
  if (request->result() != http::Result::Success) {
    download.KeepPrefix(*request);
    Debug::LogError(std::string("ERROR/") + http::ResultName(request->result()));
    WarnFetchFailed(*request);
    // A cut or refused download is the network's fault, not the archive's: tried again with the
    // restart's backoff (a signed one resumes from the prefix kept above).
    request.reset();
    Restart();
    co_return;
  }
  Bytes bytes = download.Finish(*request);
  _bytesSaved += download.resumedBytes();
  _bytesFetched += static_cast<int64_t>(bytes.size()) - download.resumedBytes();
  // A lagging edge may serve the old archive for a while: the next tries ask whether it changed
  // instead of downloading it again, as long as the release stays the same.
  const Validators seen = ValidatorsOf(path, *request);
  request.reset();
  if (!AcceptArchive(path, bytes, seen)) co_return;  // restarted
  KeepStored(path, bytes);
  StartCoroutine(OpenBaseArchive(std::move(bytes), path));
}

std::string LoadDll::NamedDigest(const std::string& url) const {
  if (!_release) return {};
  const auto named = _release->files.find(ReleasePath(url));
  return named == _release->files.end() ? std::string() : named->second.sha256;
}

// [SECTION] Decompression

bool LoadDll::Decompress(Bytes& bytes, const std::string& source) const {
  if (!hotUpdateData.isCompress) return true;
  try {
    bytes = codec::GzipInflate(bytes);
    return true;
  } catch (const std::exception& e) {
    // The read must still end in exactly one callback: the caller reports this as a failure.
    Debug::LogError("Decompress failed: " + std::string(e.what()) + " " + source);
    return false;
  }
}

// [SECTION] Image sources

namespace {
struct ImageSourceTexts {  // log lines of each source; {0} is the path, or the file for the CDN
  const char* package;
  const char* cache;
  const char* cdn;
  const char* cdnFolder;  // joined to the CDN base URL ahead of version + "_" + file
};

const ImageSourceTexts& TextsOf(LoadDll::ImageKind kind) {
  static const ImageSourceTexts metadata{"缓存中streamingAssetsPath加载Aot：{0}", "缓存中persistentDataPath加载Aot：{0}",
                                         "加载Aot:{0}", "HotUpdate/"};
  static const ImageSourceTexts code{"缓存streamingAssetsPath中加载assembly：{0}",
                                     "缓存persistentDataPath中加载assembly：{0}", "加载assembly", "/HotUpdate/"};
  return kind == LoadDll::ImageKind::Metadata ? metadata : code;
}
}  // namespace

LoadDll::ImageSource LoadDll::SourceOf(const std::string& fileName, const std::string& version, bool cache) const {
  if (version == Application::version()) return ImageSource::Package;
  const std::optional<std::string> cached = CachePath(fileName);
  if (cache && fs::FolderExists(Application::writableDataPath()) && cached && fs::Exists(*cached))
    return ImageSource::Cache;
  return ImageSource::Cdn;
}

std::string LoadDll::ImageUrl(ImageKind kind, const std::string& fileName, const std::string& version) const {
  return BaseUrl() + TextsOf(kind).cdnFolder + version + "_" + fileName;
}

void LoadDll::ReadImage(ImageKind kind, const std::string& fileName, const std::string& version, bool cache,
                        BytesCallback load, BytesCallback downloaded) {
  const ImageSourceTexts& texts = TextsOf(kind);
  auto restart = [this](const Bytes*) { Restart(); };
  const ImageSource source = SourceOf(fileName, version, cache);
  if (source == ImageSource::Package) {
    const std::string path = PackageFolder() + version + "_" + fileName;
    Debug::Log(fmt::format(fmt::runtime(texts.package), path));
    StartCoroutine(LoadStreamingAssetsPathWWW(path, std::move(load), restart));
    return;
  }
  if (source == ImageSource::Cache) {
    const std::string cached = *CachePath(fileName);
    Debug::Log(fmt::format(fmt::runtime(texts.cache), cached));
    // The cached copy passes the same digest rule as a download: a short or damaged file, or one
    // a kill left with another version's bytes, is dropped and fetched again. A copy that does
    // not inflate is dropped too, and the restart then finds no copy.
    auto checked = [this, kind, fileName, version, path = cached, load = std::move(load),
                    downloaded](const Bytes* bytes) {
      const std::string expected = ExpectedDigest(fileName, kind);
      const std::string actual = CalculateMD5(*bytes);
      if (actual == expected) {
        if (load) load(bytes);
        return;
      }
      Debug::LogError("ReadImage: the cached copy " + path + " fails its digest (MD5: " + actual +
                      " TargetMD5: " + expected + "); downloading it again");
      DeleteCachedCopy(fileName);
      DownloadImage(kind, fileName, version, downloaded);
    };
    auto dropped = [this, fileName](const Bytes*) {
      DeleteCachedCopy(fileName);
      Restart();
    };
    if (!Signed()) {
      StartCoroutine(LoadPersistentDataPathWWW(cached, std::move(checked), std::move(dropped)));
      return;
    }
    // Signed: the cached copy must be the file the release names at its CDN path, as stored.
    const std::string url = ImageUrl(kind, fileName, version);
    auto accept = [this, url, fileName](const Bytes& raw) { return AcceptFetched(url, raw, fileName); };
    StartCoroutine(ReadLocalFile(cached, cached, false, std::move(checked), std::move(dropped), std::move(accept)));
    return;
  }
  DownloadImage(kind, fileName, version, std::move(downloaded));
}

void LoadDll::DownloadImage(ImageKind kind, const std::string& fileName, const std::string& version,
                            BytesCallback downloaded) {
  Debug::Log(fmt::format(fmt::runtime(TextsOf(kind).cdn), fileName));
  const std::string url = ImageUrl(kind, fileName, version);
  // The download may be on its way already; the rest of the fetch is as ever.
  std::shared_ptr<http::Request> started = _prefetch.Take(url);
  StartCoroutine(FetchFile(
      fileName, url,
      [this, kind, url, downloaded = std::move(downloaded)](const std::string& name, const Bytes* bytes) {
        if (!CheckDigest(name, *bytes, kind, url)) return;
        if (downloaded) downloaded(bytes);
      },
      [this](const Bytes*) { Restart(); }, true, 0, std::move(started), true, kind == ImageKind::Metadata));
}

// [SECTION] Fetches ahead of their stages

// Each stage decides again at its turn, so a plan that no longer holds (a cached copy gone, a key
// rewritten) costs only a wasted download.
void LoadDll::PlanEarlyFetches() {
  std::vector<ImagePrefetch::Planned> plan;
  const long small = SmallRequestDeadlineMs();
  const std::string& bgPath = hotUpdateData.bgPath;
  const std::string bgUrl = BaseUrl() + "StreamingAssets/" + bgPath;
  if (!bgPath.empty() && stored_settings::Read(settings_keys::kBackgroundPath) != bgPath &&
      MayFetchAhead(bgUrl, bgPath))
    plan.push_back({bgUrl, [this, bgUrl, small] { return GetReleaseFile(bgUrl, small); }});
  if (hotUpdateData.logo) {
    const std::string logoUrl = (_fallingBack ? BaseUrl() : hotUpdateData.cdn) + kLogoPath;
    plan.push_back({logoUrl, [this, logoUrl, small] { return GetReleaseFile(logoUrl, small, {}, kLogoPath); }});
  }
  _prefetch.Plan(std::move(plan));
}

Routine LoadDll::PlanEarlyFetchesAfter() {
  // Over http/1.1 the manifest holds the configuration's connection: an early file would open one
  // of its own (two round trips more than waiting for the manifest), so it waits for the manifest.
  if (http::Client::Main().Multiplexes(BaseUrl())) PlanEarlyFetches();
  co_return;
}

void LoadDll::PlanFetches() {
  if (_prefetch.planned() == 0) PlanEarlyFetches();  // not planned beside the manifest
  std::vector<ImagePrefetch::Planned> plan;
  std::vector<std::string> metadata;
  for (const std::string& n : hotUpdateData.aotWebDlls)
    if (std::find(aotMetaAssemblyCacheFiles.begin(), aotMetaAssemblyCacheFiles.end(), n + ".bytes") ==
        aotMetaAssemblyCacheFiles.end())
      metadata.push_back(n + ".bytes");
  PlanImages(ImageKind::Metadata, metadata, plan);
  if (!_hotUpdateAss) PlanImages(ImageKind::Code, CodeImageFiles(), plan);
  _prefetch.Add(std::move(plan));
}

bool LoadDll::MayFetchAhead(const std::string& url, const std::string& cacheName) const {
  // A file its cached copy may spare (as it is, or patched) looks at the copy at its turn, and one
  // the release refused asks then whether it changed.
  return !MayComeFromCopy(url, cacheName) && !RefusedValidators(url);
}

void LoadDll::PlanImages(ImageKind kind, const std::vector<std::string>& files,
                         std::vector<ImagePrefetch::Planned>& plan) {
  const bool code = kind == ImageKind::Code;
  const bool metadataCached = stored_settings::Read(settings_keys::kAotVersion) == hotUpdateData.version;
  for (const std::string& f : files) {
    const std::string v = code ? CodeImageVersion(f) : hotUpdateData.version;
    const bool cache = code ? stored_settings::Read(settings_keys::AssemblyVersion(f)) == v : metadataCached;
    if (SourceOf(f, v, cache) != ImageSource::Cdn) continue;
    const std::string url = ImageUrl(kind, f, v);
    if (MayFetchAhead(url, f)) plan.push_back({url, [this, url] { return GetReleaseFile(url, 0); }});
  }
}

}  // namespace hotshell
