// Staged rollouts of signed releases. A CDN folder may hold, beside its release, a candidate
// release in its candidate/ subfolder and a signed rollout document naming both and a share.
// Each signed boot fetches the document with the release document (no extra round trip): a
// device whose install id hashes into the share takes the candidate, fetching its release
// document, signature and configuration from the candidate folder instead; every other device
// stays on the current release. A candidate that failed here is not taken again. Once the
// rollout is halted nobody takes the candidate, and a device that ran it says so as for a failed
// release and goes on with the current one. A folder without the document has no rollout; a
// document that is there but fails its check is refused like a release document.
#include "engine/application.h"
#include "engine/log.h"
#include "features/launcher/boot_report.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_history.h"
#include "features/launcher/rollout_document.h"
#include "features/settings_keys.h"
#include "features/stored_settings.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {
namespace {

bool NotThere(const http::Request& request) { return request.status() == 404; }

// The install id, made at the first signed boot; none (the current release for this run) when
// the data folder cannot hold it.
std::string InstallIdOrNone() {
  const std::string& data = Application::writableDataPath();
  if (data.empty()) return "";
  try {
    return InstallId(data);
  } catch (const std::exception& e) {
    Debug::LogError("Rollout: " + std::string(e.what()));
    return "";
  }
}

}  // namespace

bool LoadDll::ReadRollout(const http::Request& document, const http::Request& signature) {
  _rollout.reset();
  _candidateBase.clear();
  _haltedCandidate = 0;
  if (NotThere(document) && NotThere(signature)) return true;  // no rollout in this folder
  for (const http::Request* request : {&document, &signature}) {
    if (request->result() == http::Result::Success) continue;
    WarnFetchFailed(*request);
    const char* path = request == &document ? RolloutDocument::kPath : RolloutDocument::kSignaturePath;
    const bool tooLarge = request->result() == http::Result::DataProcessingError;
    RefuseReleaseFile(path, tooLarge ? request->detail() : "not served (" + request->error() + ")", "");
    return false;
  }
  RolloutDocument rollout;
  try {
    rollout = RolloutDocument::Verify(
        document.body(), signature.body(), Application::releaseKeys(),
        ReleaseDocument::AppId(Application::companyName(), Application::productName()), CDN(), DeviceClock(),
        [](const std::string& folder) { return StoredNumber(settings_keys::RolloutNumber(folder)); });
  } catch (const ReleaseDocument::Refusal& e) {
    RefuseReleaseFile(RolloutDocument::kPath, e.what(), "");
    return false;
  }
  if (rollout.sequence > StoredNumber(settings_keys::RolloutNumber(rollout.folder)))
    stored_settings::Write(settings_keys::RolloutNumber(rollout.folder), std::to_string(rollout.sequence));
  const ReleaseHistory history(fs::Join(Application::writableDataPath(), "store"));
  const bool taken = rollout.Takes(InstallIdOrNone()) && rollout.candidate > history.failed();
  if (taken) _candidateBase = CDN() + RolloutDocument::kCandidateFolder;
  else if (rollout.state == RolloutDocument::State::Halted && history.good() == rollout.candidate)
    _haltedCandidate = rollout.candidate;
  trace::Emit("rollout", {{"sequence", rollout.sequence},
                          {"candidate", rollout.candidate},
                          {"percent", static_cast<int64_t>(rollout.percent)},
                          {"state", RolloutDocument::StateName(rollout.state)},
                          {"taken", taken}});
  _rollout = std::make_shared<const RolloutDocument>(std::move(rollout));
  return true;
}

void LoadDll::LeaveHaltedCandidate() {
  const int64_t n = _haltedCandidate;
  _haltedCandidate = 0;
  const std::string reason = "its rollout was halted";
  SayFailed(n, reason, _release->release);
  // The boot's report names the release it left, as a fallback's does.
  _failedRelease = n;
  _leftAtStage = 1;
  if (_bootError.empty()) _bootError = reason;
}

}  // namespace hotshell
