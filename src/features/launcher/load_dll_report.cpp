// The report of a signed boot: one record when its game root has started (or the boot has given
// up), kept in <data>/reports.jsonl and sent to app.json's reportUrl. Sending never waits: the
// POST is started and left to finish on its own; its answer is never read.
#include <chrono>
#include <filesystem>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/time.h"
#include "features/launcher/boot_report.h"
#include "features/launcher/load_dll.h"
#include "features/launcher/release_document.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/trace.h"

namespace hotshell {
namespace {

constexpr int64_t kReportEverySeconds = 60;
constexpr long kReportDeadlineMs = 10000;

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The time the last report was sent, kept beside the records so that a restarted app too sends
// at most one a minute.
bool MaySend(const std::string& stamp, int64_t now) {
  try {
    const Bytes bytes = fs::ReadAll(stamp);
    const int64_t last = std::stoll(std::string(bytes.begin(), bytes.end()));
    if (now >= last && now - last < kReportEverySeconds) return false;
  } catch (const std::exception&) {  // never sent, or an unreadable stamp: send
  }
  return true;
}

}  // namespace

void LoadDll::ReportBoot(bool started, const std::string& error) {
  if (!Signed() || !_release || Application::writableDataPath().empty()) return;
  const std::string& data = Application::writableDataPath();
  BootReport report;
  report.release = _release->release;
  report.version = _release->version;
  report.stage = _stage;
  report.started = started;
  report.ms = _bootStartedAt < 0 ? 0 : static_cast<int64_t>((Time::realtimeSinceStartup() - _bootStartedAt) * 1000.0);
  report.fetched = _bytesFetched;
  report.saved = _bytesSaved;
  report.restarts = _bootRestarts;
  report.error = _bootError.empty() ? error : _bootError;
  report.failed = _failedRelease;
  report.failedStage = _leftAtStage;
  report.time = Now();
  _bootStartedAt = -1;  // the next StartGame begins another boot
  std::string line;
  try {
    report.install = InstallId(data);
    line = report.ToJson();
    BootReport::Append(fs::Join(data, "reports.jsonl"), line);
  } catch (const std::exception& e) {  // a lost record never costs the game
    Debug::LogError("BootReport: " + std::string(e.what()));
    return;
  }
  trace::Emit("boot_report", {{"release", report.release}, {"started", started}, {"bytes", static_cast<int64_t>(line.size())}});
  const std::string& url = Application::reportUrl();
  if (url.empty() || !http::IsWebUrl(url)) return;
  const std::string stamp = fs::Join(data, "report-sent");
  if (!MaySend(stamp, report.time)) return;
  try {
    const std::string text = std::to_string(report.time) + "\n";
    fs::WriteAtomic(stamp, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), fs::Sync::AtBarrier);
  } catch (const std::exception& e) {
    Debug::LogError("BootReport: " + std::string(e.what()));
    return;
  }
  _reportPost = http::Client::Main().Post(url, line, "application/json", kReportDeadlineMs);
}

}  // namespace hotshell
