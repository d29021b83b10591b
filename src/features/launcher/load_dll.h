#pragma once
// LoadDll: the launcher. One component of the boot scene that owns the boot sequence and the state
// it carries from stage to stage and across restarts.
//
// Its members are split by topic over several source files:
//   load_dll.cpp           state, accessors, lifecycle, StartGame, restart, stages 1 and 2
//   load_dll_fetch.cpp     every transport: CDN fetches, packaged and cached reads, Decompress,
//                          the package folder, the cache path, the choice of an image's source
//   load_dll_integrity.cpp CalculateMD5, the digest check, unwrapping
//   load_dll_images.cpp    the background and logo stages
//   load_dll_metadata.cpp  the two metadata stages
//   load_dll_code.cpp      the code image stage, the main-code rule and the game start
//   load_dll_release.cpp   signed releases: the release document and the check of every file
//   load_dll_store.cpp     signed releases: the content store of large files (the base archive)
//   load_dll_patch.cpp     signed releases: patches from the copies the device holds
//   load_dll_resume.cpp    signed releases: resuming a large download that was cut
//   load_dll_fallback.cpp  signed releases: the last good release and the fallback to it
//   load_dll_rollout.cpp   signed releases: a staged rollout's candidate, taken or left
//   load_dll_report.cpp    signed releases: the report of each boot
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset_archive.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/routine.h"
#include "engine/texture.h"
#include "engine/time.h"
#include "features/launcher/hot_update_data.h"
#include "features/launcher/image_prefetch.h"
#include "features/launcher/release_document.h"
#include "features/launcher/rollout_document.h"
#include "features/launcher/resumable_download.h"
#include "services/bytes.h"
#include "services/http.h"

namespace hotshell {

namespace hotload {
class CodeImage;
}
namespace http {
class Request;
}
class Sprite;

class LoadDll : public Behaviour {
 public:
  using Callback = std::function<void()>;
  using BytesCallback = std::function<void(const Bytes* bytes)>;  // failures get nullptr
  using FileCallback = std::function<void(const std::string& fileName, const Bytes* bytes)>;
  using TextCallback = std::function<void(const std::string& text)>;

  enum class ImageKind { Metadata, Code };

  // [SECTION] Fields, in declaration order
  static std::string abversion;  // fixed "2003"; the shell itself never reads it
  static std::string cdn;        // CDN override; empty at start

 protected:
  static Ref<LoadDll> ms_instance;

 public:
  HotUpdateData hotUpdateData;

 private:
  std::shared_ptr<hotload::CodeImage> _hotUpdateAss;    // main code image once loaded
  std::vector<std::string> aotMetaAssemblyCacheFiles;   // metadata images loaded in this process
  std::vector<std::string> loadAssemblyCSharpFiles;     // code images still to load
  Callback loadAssemblyCSharpCallBack;                  // continuation of the code image stage
  PathData pathData;                                    // the last path message

 public:
  std::map<std::string, std::string> md5;  // the MD5 manifest: image file name → digest
  std::shared_ptr<Sprite> logoSprite;      // the last downloaded logo
  std::shared_ptr<Sprite> bgSprite;        // a background slot; nothing in the shell sets it
  static const std::vector<std::string> PatchedAOTAssemblyList;

  // [SECTION] Accessors
  static LoadDll* Instance();
  static std::string CDN();
  void GetMessage(const std::string& message);

  // [SECTION] Boot sequence
  void StartGame();

  // [SECTION] Fetching (remote)
  Routine HttpsGetRequest(std::string flieName, std::string url, FileCallback succCall, BytesCallback failCall,
                          bool useCompress);
  // `slot` is held for as long as the request runs (see WebGetRequestString).
  Routine HttpsGetRequestString(std::string url, TextCallback succCall, TextCallback failCall,
                                std::shared_ptr<void> slot = nullptr);
  // HttpsGetRequestString as game code gets it: web URLs only, since a file:// URL or a plain path
  // would let a downloaded image read any file of the device. A refused URL ends in failCall.
  Routine WebGetRequestString(std::string url, TextCallback succCall, TextCallback failCall);
  void ReadDllFromWeb(std::string file, std::string url, FileCallback succCall, BytesCallback failCall,
                      bool useCompress);

  // [SECTION] Reads (package data folder and cache)
  void ReadBytesFromStreamingAssets(const std::string& file, BytesCallback succCall, BytesCallback failCall);
  Routine LoadStreamingAssetsPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall);
  Routine LoadPersistentDataPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall);
  Routine LoadStreamingAssetsPathMD5Android(std::string path, Callback succCallBack, Callback failCallBack);

  // [SECTION] Decompression
  // The step from fetched or read bytes to the bytes a stage uses: when the configuration says
  // images are compressed, the gzip layer comes off in place (the output has the length the
  // trailer states). False, with an error line naming the source, when they do not inflate.
  bool Decompress(Bytes& bytes, const std::string& source) const;

  // [SECTION] Game start
  Routine LoadStreamingAssetsPathBaseAndroid(std::string path);

  // [SECTION] Integrity
  std::string CalculateMD5(ByteView data) const;
  // Accepts the bytes (true) or logs the mismatch, deletes the cached copy and restarts (false);
  // a copy that cannot be deleted is logged as an error and the restart happens all the same.
  bool CheckDigest(const std::string& fileName, const Bytes& bytes, ImageKind kind, const std::string& url);
  // A downloaded base archive against the manifest's "base.bundle" digest, when it lists one:
  // true, or the mismatch logged and the boot restarted (false). `computed`: its MD5, when known.
  bool CheckArchiveDigest(const Bytes& bytes, const std::string& url, const std::string* computed = nullptr);
  // The manifest's digest for an image (mainversionmd5 for main-code names); empty when none.
  std::string ExpectedDigest(const std::string& fileName, ImageKind kind) const;
  // Drops the 33 leading and 18 trailing bytes; throws for an image shorter than 51 bytes.
  static Bytes Unwrap(const Bytes& bytes);
  // The same image as a view into the wrapped bytes, for loading without a copy.
  static ByteView UnwrapView(ByteView bytes);

  // Read-only views of the private state, for the game code and tests.
  const std::vector<std::string>& loadedMetadataFiles() const { return aotMetaAssemblyCacheFiles; }
  const PathData& lastPathData() const { return pathData; }
  bool hasMainCodeImage() const { return _hotUpdateAss != nullptr; }
  // True once the game root template has been instantiated; the boot sequence is over then.
  bool gameStarted() const { return _gameStarted; }
  // The first error the game root's scripted components threw in Awake or Start ("Start: " and
  // the error's first line), the cause rather than what followed from it; empty while none.
  const std::string& gameStartError() const { return _gameStartError; }
  // True once the game root is up: instantiated, every active scripted component of it past
  // Start, and no error in their Awake or Start.
  bool gameRunning() const { return _gameStarted && _gameStartSettled && _gameStartError.empty(); }
  int64_t bytesSaved() const { return _bytesSaved; }  // this boot's bytes taken from the content store
  // The release document this run verified; null when app.json names no release key.
  const ReleaseDocument* release() const { return _release.get(); }
  // True while this boot runs the last good release after a newer one failed here.
  bool fallingBack() const { return _fallingBack; }
  // Game code says the release works; with app.json's markReleaseGoodSeconds it must, in time,
  // for a signed release to become good. Without that setting it changes nothing.
  void MarkReleaseGood();

  // [SECTION] Hooks
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

 private:
  void Restart();
  // Whether the boot chain's waits go on within the frame (Soon): not in the frame of a restart,
  // so a failing CDN or release costs a frame a run as ever and the backoff counts runs.
  bool GoesOnInFrame() const { return _restartFrame != Time::frameCount(); }
  // Marks the beginning of stage n (1 to 8) for the trace and for the restart backoff.
  void EnterStage(int n, const char* name);
  void SettleWrites(bool holdNext);
  void RecreateDataFolder();
  Routine RestartAfter(double seconds);
  void Progress(float progress, const std::string& content);
  void LoadHotFixConf(Callback callback);
  void LoadDllMd5(Callback callback);
  void LoadBg(Callback callback);
  void LoadLogo(Callback callback);
  // Signed: true when the cached background is the file the release names at `url` (its digest
  // kept for the loading screen's next start); else it is deleted, logged, and false.
  bool CachedBackgroundSigned(const std::string& url);
  Routine LoadFromLogoWeb(std::string url, Callback callback);

  struct MetadataRun;  // the state of one run of a metadata stage
  void LoadMetadataForAOTAssembliesFromWeb(Callback callback);
  void LoadMetadataForAOTAssemblies(Callback callback);
  void LoadMetadataImage(const std::shared_ptr<MetadataRun>& run, const std::string& module, const Bytes& bytes);
  void CompleteMetadataImage(const std::shared_ptr<MetadataRun>& run);
  std::string PackagedMetadataFile(const std::string& fileName) const;
  // The main-code rule: a code image whose name contains "MainCode" takes mainversion and
  // mainversionmd5 when the configuration gives them; only kMainCode itself is the main code
  // image, whose handle is kept.
  static constexpr const char* kMainCode = "MainCode.dll.bytes";
  static constexpr const char* kHotUpdateConf = "GameConf/hotUpdateConf.json";
  static constexpr const char* kLogoPath = "StreamingAssets/game_logo.png";  // below the logo's base
  static bool IsMainCode(const std::string& fileName);
  std::string CodeImageVersion(const std::string& fileName) const;  // mainversion or version
  void LoadAssemblyCSharps(Callback callback);
  void LoadAssemblyCSharp(const std::string& _name);
  void LoadCodeImage(const std::string& fileName, const Bytes& bytes);
  std::vector<std::string> CodeImageFiles() const;  // the code image stage's list, the main code last
  // Loads the first code image still to load. One whose bytes are at hand finishes inside the
  // call and asks for the next: the loop here takes that, so a run of ready images goes on in
  // the same frame without one nested call per image.
  void NextCodeImage();
  void LoadGame();
  Routine DownloadFromWebAsyncAndroid(std::string path);
  bool CreateGame(const std::shared_ptr<AssetArchive>& baseBundle);
  // Follows the game root's scripted components until each has run Start (load_dll_code.cpp).
  void WatchGameStart();
  // Once the manifest is in: starts the CDN downloads of the stages ahead (background, logo,
  // metadata and code images), each chosen by the rule its stage applies at its turn and started
  // as that stage would start it; the stages take them in their order (ImagePrefetch).
  void PlanEarlyFetches();  // what the configuration names: the background and the logo
  void PlanFetches();       // what the manifest adds: the metadata and code images
  Routine PlanEarlyFetchesAfter();  // PlanEarlyFetches once the routines started before it made their requests
  void PlanImages(ImageKind kind, const std::vector<std::string>& files, std::vector<ImagePrefetch::Planned>& plan);
  bool MayFetchAhead(const std::string& url, const std::string& cacheName) const;
  // Where the cache file of an outside name goes: inside the writable data folder, or nothing.
  std::optional<std::string> CachePath(const std::string& name) const;
  // Removes the cache copy of an image that must not be taken again; a copy that cannot be
  // removed is logged, never thrown.
  void DeleteCachedCopy(const std::string& fileName) const;
  // The package data folder's platform folder, with a trailing separator.
  static std::string PackageFolder();
  enum class ImageSource { Package, Cache, Cdn };
  // Where an image of `version` comes from: the package when that is the app version, the cache
  // when `cache` says it holds that version and the file is there, else the CDN.
  ImageSource SourceOf(const std::string& fileName, const std::string& version, bool cache) const;
  std::string ImageUrl(ImageKind kind, const std::string& fileName, const std::string& version) const;
  // Reads one metadata or code image of `version`: from the package when that is the app version,
  // from the cache when `cache` says it holds that version and the file is there, else from the
  // CDN, whose copy must pass the digest check. `load` gets packaged and cached bytes,
  // `downloaded` the checked CDN bytes; a failed read restarts the boot sequence.
  void ReadImage(ImageKind kind, const std::string& fileName, const std::string& version, bool cache,
                 BytesCallback load, BytesCallback downloaded);
  void DownloadImage(ImageKind kind, const std::string& fileName, const std::string& version,
                     BytesCallback downloaded);
  // Both reads of files on the device: the line logged, the read, Decompress, one callback. A
  // packaged read fails on a connection or protocol error only, a cached one on any error.
  // `accept`, when given, sees the bytes as read (before Decompress); false ends the read
  // without a callback (it has restarted).
  Routine ReadLocalFile(std::string path, std::string line, bool packaged, BytesCallback succCall,
                        BytesCallback failCall, std::function<bool(const Bytes&)> accept = {});
  Routine OpenBaseArchive(Bytes bytes, std::string name);
  static Routine RefuseRequest(std::string url, TextCallback failCall);  // see WebGetRequestString
  // HttpsGetRequest with a whole-transfer deadline (0: none), for the background; or taking over
  // `started`, a request of the same URL already on its way (a finished one costs no frame).
  // `inFrame`: the boot chain's own fetch, which goes on within the frame once done (Soon);
  // `awaitDone`: a `started` request that is done is awaited all the same, not gone on with at once.
  Routine FetchFile(std::string flieName, std::string url, FileCallback succCall, BytesCallback failCall,
                    bool useCompress, long deadlineMs, std::shared_ptr<http::Request> started = nullptr,
                    bool inFrame = true, bool awaitDone = false);
  // The deadline of small requests (configuration, manifest, logo, background), from app.json.
  static long SmallRequestDeadlineMs();
  static size_t TextBytesLimit();  // what an inflated text may hold: limits.responseBytes
  // One warning line for a failed fetch: the URL, the error and its detail (libcurl's account).
  static void WarnFetchFailed(const http::Request& request);

  // [SECTION] Signed releases (load_dll_release.cpp)
  static bool Signed();  // app.json names a release key
  // The first signed boot, or the first with other keys: the version keys of cached files (and,
  // after an unsigned era, the release numbers) are dropped, so nothing taken unchecked is kept.
  void DropUnverifiedState();
  // A GET of `url`: when the verified release names it (at `path`, else at the URL's own path),
  // bounded by its signed size (body cap, reserved buffer, a deadline from the size, `deadlineMs`
  // when shorter); else a plain GET.
  std::shared_ptr<http::Request> GetReleaseFile(const std::string& url, long deadlineMs,
                                                const http::Headers& headers = {}, const std::string& path = "");
  // Stage 1 of a signed release: the release document, its signature and the configuration at
  // once; the document verified and kept, then the configuration checked by it.
  Routine FetchSignedConfiguration(std::string url, TextCallback succCall, TextCallback failCall);
  // True when the release names these bytes at `path`; otherwise one error line, the trace,
  // the cache copy of `cacheName` (when given) deleted and a restart, false.
  // A download refused with `seen` (its response's validators) is remembered (RefusedValidators).
  struct Validators {
    std::string url, etag, lastModified;
  };
  bool AcceptReleaseFile(const std::string& path, ByteView bytes, const std::string& cacheName,
                         const Validators& seen = {});
  bool AcceptFetched(const std::string& url, ByteView bytes, const std::string& cacheName, const Validators& seen = {}) {
    return !Signed() || AcceptReleaseFile(ReleasePath(url), bytes, cacheName, seen);
  }
  // A fetched or patched base archive: the release check, then the manifest's digest.
  bool AcceptArchive(const std::string& url, const Bytes& bytes, const Validators& seen = {});
  void RefuseReleaseFile(const std::string& path, const std::string& reason, const std::string& cacheName);
  std::string ReleasePath(const std::string& url) const;
  // The verified release's entry for the file at `url` (or at `path` when given); null when
  // unsigned or not named.
  const ReleaseDocument::Entry* SignedEntry(const std::string& url, const std::string& path = "") const;
  // HttpsGetRequestString with one warning line when it fails (`warn`: the launcher's own texts).
  Routine GetText(std::string url, TextCallback succCall, TextCallback failCall, bool warn,
                  std::shared_ptr<void> slot = nullptr);
  // HttpsGetRequestString whose body must be the release's file (the manifest), when signed.
  Routine FetchText(std::string url, TextCallback succCall, TextCallback failCall);
  Routine FetchCheckedText(std::string url, TextCallback succCall, TextCallback failCall);
  // The end of a checked fetch of a text: the failure, a refusal (restarted) or the text.
  void DeliverCheckedText(std::shared_ptr<http::Request> request, const std::string& url,
                          const TextCallback& succCall, const TextCallback& failCall);
  // A code image from the CDN or the cache that the release names as a precompiled chunk.
  bool PrecompiledByRelease(const std::string& fileName) const;
  // The fetched pair checked against the app's keys, bound to the folder it came from (during a
  // fallback: the folder or its candidate folder). Throws ReleaseDocument::Refusal.
  ReleaseDocument VerifyRelease(ByteView text, ByteView signature) const;
  static int64_t DeviceClock();                          // seconds since 1970, as the device says
  static int64_t StoredNumber(const std::string& key);  // a number kept in the settings; 0: none
  std::shared_ptr<const ReleaseDocument> _release;

  // [SECTION] Staged rollouts (load_dll_rollout.cpp)
  // Stage 1, before the release document: the folder's rollout document, when it has one, is
  // verified and says whether this device takes the candidate (_candidateBase is then set). False
  // when the document was refused (restarted).
  bool ReadRollout(const http::Request& document, const http::Request& signature);
  // The device ran the candidate of a rollout that was halted: one line and the trace, as for a
  // failed release; the boot goes on with the current release.
  void LeaveHaltedCandidate();
  std::shared_ptr<const RolloutDocument> _rollout;  // this run's, when the folder has one
  std::string _candidateBase;   // the candidate folder's URL while this run takes the candidate
  int64_t _haltedCandidate = 0;  // the halted candidate this device ran, until the line is said

  // [SECTION] The last good release (load_dll_fallback.cpp)
  // The base URL of the launcher's own fetches: the CDN's, or during a fallback the folder that
  // holds the last good release.
  std::string BaseUrl() const;
  // Signed, after the document is verified: falls back (true, restarted) when this release failed
  // here before or its code was about to run twice in a row without it becoming good.
  bool SkipFailedRelease();
  // Keeps a verified file of a release that is not yet good, for when it becomes good.
  void KeepForFallback(const std::string& path, ByteView bytes);
  // Counts a launch of the release's code, before its first code image loads (once a process).
  void NoteCodeLaunch();
  // The release failed here: recorded, and when a good release is kept the boot runs it at once
  // (true). False when there is nothing to fall back to; the caller goes on as without a key.
  bool FailRelease(const std::string& reason);
  // The one line and the trace event of a release that failed here; `running` 0: none to run.
  static void SayFailed(int64_t n, const std::string& reason, int64_t running);
  // The routine step after the game root's instantiation: its Start has run, so the release
  // fails or (once the game marks it, where it opted in) becomes good.
  Routine JudgeGameStart();
  void ReleaseIsGood();
  bool _markedGood = false;   // MarkReleaseGood was called since the game root started
  bool _fallingBack = false;
  int64_t _launchNoted = 0;   // the release whose launch this process counted
  Ref<GameObject> _gameRoot;  // the instance of Game.prefab

  // [SECTION] Boot reports (load_dll_report.cpp)
  // Ends the boot's record: appended to <data>/reports.jsonl and, when app.json names a
  // reportUrl, sent there (at most one a minute; a failure drops it). Signed boots only.
  void ReportBoot(bool started, const std::string& error);
  double _bootStartedAt = -1;   // real time of the boot's first StartGame; < 0 between boots
  int _bootRestarts = 0;
  int64_t _bytesFetched = 0;
  int64_t _failedRelease = 0;   // the release this boot left for the kept one
  int _leftAtStage = 0;         // the stage it failed at
  std::string _bootError;       // the first failure that made this boot fall back
  std::shared_ptr<http::Request> _reportPost;  // the last report on its way; never awaited

  // [SECTION] The content store (load_dll_store.cpp)
  // The base archive from the store when the signed release names bytes it holds; counted in
  // bytes_saved. Nothing when unsigned, unnamed or not held.
  std::optional<Bytes> TakeStored(const std::string& url);
  // Keeps checked bytes the release names at `url` in the store; a failure only logs.
  void KeepStored(const std::string& url, ByteView bytes);
  int64_t _bytesSaved = 0;  // bytes this boot did not download: store hits, kept prefixes, what patches saved

  // Downloads the release check refused (a lagging edge serving the old file), while the release
  // names the same digest for them: the CDN's validators, so a retry asks with If-None-Match and
  // If-Modified-Since, and a 304 is refused without the bytes again.
  struct RefusedFile {
    std::string etag, lastModified, reason;
    std::string expected;  // the SHA-256 the release named when it refused
  };
  std::string NamedDigest(const std::string& url) const;  // what the release names at url; empty: none
  // The validators of the response that brought `url`, for AcceptFetched to remember a refusal
  // by: the bytes are checked once, there.
  static Validators ValidatorsOf(const std::string& url, const http::Request& response);
  // The headers that ask whether a refused file changed; none when `url` is not remembered under
  // the digest the release names now.
  std::optional<http::Headers> RefusedValidators(const std::string& url) const;
  // After the conditional request: true when it answered 304 (refused again, restarted); otherwise
  // the file is forgotten and downloaded as ever.
  bool RefusedUnchanged(const std::string& url, const http::Request& answer, const std::string& cacheName);
  std::map<std::string, RefusedFile> _refusedFiles;  // by URL

  // [SECTION] Resumable downloads (load_dll_resume.cpp)
  // The download of `url`: resumable when the signed release names it and it is over 1 MiB
  // (and within limits.responseBytes), else a plain GET with nothing kept.
  ResumableDownload ResumableFor(const std::string& url);

  // [SECTION] Patches (load_dll_patch.cpp)
  struct PatchFetch {
    std::shared_ptr<http::Request> request;               // the patch
    std::shared_ptr<const ReleaseDocument> release;       // that lists it
    std::string file;                                      // the release path of the file it makes
    std::string path;                                      // the patch's own release path
    Bytes base;                                            // the verified copy it applies to
  };
  // The request for a patch to the file at `url`, when the signed release lists one from a copy
  // this device holds: the cache file `cacheName`, or with no name the content store. Nothing
  // otherwise (and always when unsigned): the caller downloads the whole file.
  std::unique_ptr<PatchFetch> StartPatch(const std::string& url, const std::string& cacheName);
  // Once its request is done: the file the patch made, checked against the release as a whole
  // download would be; or nothing, after one warning line, and the caller downloads the file.
  std::optional<Bytes> FinishPatch(std::unique_ptr<PatchFetch> patch);
  // The cache file `cacheName` when it already holds exactly the bytes the signed release names
  // at `url` (a file whose versioned path changed but whose bytes did not): no request is needed.
  std::optional<Bytes> UnchangedCopy(const std::string& url, const std::string& cacheName);
  // True when the cache holds a copy named `cacheName` that may spare the download of the file at
  // `url` (as it is or as the base of a patch): such a file is not downloaded ahead of its turn.
  bool MayComeFromCopy(const std::string& url, const std::string& cacheName) const;

  ImagePrefetch _prefetch;          // the CDN downloads in flight ahead of their stages' turns
  bool _loadingCodeImages = false;  // NextCodeImage's loop is running
  bool _nextCodeImage = false;      // an image finished inside it: load the next
  bool _gameStarted = false;
  bool _gameStartSettled = false;
  std::string _gameStartError;
  std::vector<Ref<Component>> _gameRootScripts;  // until each has run Start
  int64_t _restartFrame = -1;  // the frame of the last restart
  int _stage = 0;             // the stage the current run has reached
  int _failedStage = 0;       // the stage at which the last restart happened
  int _restartsInARow = 0;    // restarts since a run last got further than the one before
};

}  // namespace hotshell
