#pragma once
// The boot reports a report server received, in one SQLite file, and what `hotshell report`
// reads from them: a row per release and the boots of each release per hour.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "features/launcher/boot_report.h"

namespace hotshell::app {

class ReportStore {
 public:
  // Opens the file, or makes it; throws std::runtime_error naming the file and the reason.
  explicit ReportStore(const std::string& file);
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  // Safe from the server's threads. Throws std::runtime_error when it cannot be stored.
  void Add(const BootReport& report, const std::string& client, int64_t receivedAt);

  struct ReleaseRow {
    int64_t release = 0;
    int64_t devices = 0;    // installs that reported a boot of it
    int64_t boots = 0;      // boots that ran it or left it
    int64_t started = 0;    // boots whose game root started on it
    int64_t fallbacks = 0;  // boots that left it for the kept release
    std::map<int, int64_t> failedByStage;  // failed boots by the stage they failed at
    int64_t medianMs = 0;   // of the boots that started on it
  };
  std::vector<ReleaseRow> Releases() const;  // by release number

  struct HourRow {
    int64_t release = 0;
    int64_t hour = 0;  // seconds since 1970 of the hour's start (UTC), by the device's clock
    int64_t boots = 0;
  };
  std::vector<HourRow> BootsPerHour() const;

 private:
  sqlite3* _db = nullptr;
  mutable std::mutex _lock;
};

// The table `hotshell report` prints.
std::string ReportTable(const std::vector<ReportStore::ReleaseRow>& rows);
// One self-contained page (no outside script, style or font): the table and a chart of boots per
// release per hour.
std::string ReportPage(const std::vector<ReportStore::ReleaseRow>& rows, const std::vector<ReportStore::HourRow>& hours);

}  // namespace hotshell::app
