// The last good release of signed boots. A release becomes good on a device once its game root
// ran its first Start without an exception; until then every file the release check passes is
// gathered beside the store, and then they become the kept good release. A release fails when a
// code image is refused, the game root throws in Awake or Start, or its code was about to run
// twice in a row without the release becoming good (the launch marker, written before the first
// code image loads, sees the crash or kill at the next start). A failed release is recorded and
// never tried again; the boot runs the kept release from disk instead, with no request.
// [SECTION] Where the launcher fetches from
// [SECTION] Failing a release
// [SECTION] Becoming good
#include <fmt/format.h>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "features/launcher/release_history.h"
#include "services/fs.h"
#include "services/trace.h"

namespace hotshell {
namespace {

ReleaseHistory History() { return ReleaseHistory(fs::Join(Application::writableDataPath(), "store")); }

}  // namespace

// [SECTION] Where the launcher fetches from

std::string LoadDll::BaseUrl() const {
  if (!_fallingBack) return _candidateBase.empty() ? CDN() : _candidateBase;
  return "file://" + History().goodFolder() + "/";
}

void LoadDll::KeepForFallback(const std::string& path, ByteView bytes) {
  if (!Signed() || !_release || _fallingBack || Application::writableDataPath().empty()) return;
  ReleaseHistory history = History();
  if (_release->release == history.good()) return;  // kept already
  try {
    history.Keep(_release->release, path, bytes);
  } catch (const std::exception& e) {  // a release that cannot be kept costs the fallback, never the boot
    Debug::LogError("ReleaseHistory: " + std::string(e.what()));
  }
}

void LoadDll::NoteCodeLaunch() {
  if (!Signed() || !_release || _fallingBack || Application::writableDataPath().empty()) return;
  if (_launchNoted == _release->release) return;  // a restart within this process is no new launch
  _launchNoted = _release->release;
  try {
    ReleaseHistory history = History();
    if (_release->release != history.good()) history.NoteLaunch(_release->release);
  } catch (const std::exception& e) {
    Debug::LogError("ReleaseHistory: " + std::string(e.what()));
  }
}

// [SECTION] Failing a release

bool LoadDll::SkipFailedRelease() {
  if (_fallingBack || Application::writableDataPath().empty()) return false;
  ReleaseHistory history = History();
  const int64_t n = _release->release;
  if (n == history.good()) return false;
  history.Try(n);
  // A failed candidate says nothing of the current release below it, which may never have run here.
  const bool belowFailedCandidate = _rollout && n < _rollout->candidate && history.failed() == _rollout->candidate;
  if (n <= history.failed() && !belowFailedCandidate) return FailRelease("it failed here before");
  if (history.Launches(n) >= 2) return FailRelease("the process ended twice before it started");
  return false;
}

bool LoadDll::FailRelease(const std::string& reason) {
  if (!Signed() || !_release || _fallingBack || Application::writableDataPath().empty()) return false;
  const int64_t n = _release->release;
  ReleaseHistory history = History();
  int64_t good = 0;
  try {
    history.MarkFailed(n);
    good = history.HasGood() ? history.good() : 0;
  } catch (const std::exception& e) {
    Debug::LogError("ReleaseHistory: " + std::string(e.what()));
  }
  if (good == 0 || good == n) {
    SayFailed(n, reason, 0);
    return false;
  }
  SayFailed(n, reason, good);
  // What the failed release started goes; the hot-load runtime keeps its types until the kept
  // release's images replace them.
  if (_gameRoot) Destroy(_gameRoot.get());
  _gameRoot.reset();
  _gameStarted = false;
  _hotUpdateAss.reset();
  _fallingBack = true;
  _failedRelease = n;
  _leftAtStage = _stage;
  if (_bootError.empty()) _bootError = reason;
  StopAllCoroutines();
  _prefetch.Cancel();
  SettleWrites(false);
  StartGame();
  return true;
}

void LoadDll::SayFailed(int64_t n, const std::string& reason, int64_t running) {
  trace::Emit("release_failed", {{"release", n}, {"reason", reason}, {"fallback", running}});
  if (running == 0) Debug::LogError(fmt::format("Release {0} failed on this device: {1}; no release to fall back to", n, reason));
  else Debug::LogWarning(fmt::format("Release {0} failed on this device: {1}; running release {2}", n, reason, running));
}

// [SECTION] Becoming good

// The game root's Start runs at the beginning of the frame after its instantiation, before the
// routines of that frame: the next routine step sees how it went.
Routine LoadDll::JudgeGameStart() {
  NextFrame next;
  co_await next;
  WatchGameStart();
  if (!Signed() || !_release) co_return;
  if (!_gameStartError.empty()) {
    const std::string reason = "the game root threw: " + _gameStartError;
    if (!FailRelease(reason)) ReportBoot(false, reason);
    co_return;
  }
  // A game that opted in says itself when its release works, within the time it set.
  if (const double seconds = Application::markReleaseGoodSeconds(); seconds > 0 && !_fallingBack) {
    const double until = Time::realtimeSinceStartup() + seconds;
    WaitUntil marked{[this, until] { return _markedGood || Time::realtimeSinceStartup() >= until; }};
    co_await marked;
    if (!_markedGood) {
      const std::string reason = fmt::format("the game did not call MarkReleaseGood within {0} s", seconds);
      if (!FailRelease(reason)) ReportBoot(false, reason);
      co_return;
    }
  }
  ReportBoot(true, "");
  ReleaseIsGood();
}

void LoadDll::MarkReleaseGood() { _markedGood = true; }

void LoadDll::ReleaseIsGood() {
  if (_fallingBack || Application::writableDataPath().empty()) return;
  try {
    ReleaseHistory history = History();
    if (history.good() != _release->release) {
      history.MarkGood(_release->release);
      trace::Emit("release_good", {{"release", _release->release}});
    }
  } catch (const std::exception& e) {
    Debug::LogError("ReleaseHistory: " + std::string(e.what()));
  }
}

}  // namespace hotshell
