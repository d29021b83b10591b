// [SECTION] The store
// [SECTION] Summaries
// [SECTION] The table and the page
#include "app/report_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace hotshell::app {
namespace {

// Owns one prepared statement, which is finalized on each way out of the scope, exceptions
// included. Copying is deleted because two owners would finalize the same handle. When the
// constructor throws, the destructor does not run, but SQLite has then set the handle to null and
// nothing is left to free.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("report store: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before sqlite3_free releases it and the copy
    // is what gets thrown.
    const std::string text = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("report store: " + text);
  }
}

// The columns the summaries need. AllRows fills it by position, so the order of the fields here
// must match the order of its initializer.
struct Row {
  int64_t release, failed, ms, time;
  int stage, failedStage;
  bool started;
  std::string install;
};

// Loads the whole table into memory; both callers hold the store's lock meanwhile. The query names
// no order, and the callers don't need one because they collect into sorted maps.
std::vector<Row> AllRows(sqlite3* db) {
  Statement q(db, "SELECT release, failed, ms, time, stage, failedStage, started, install FROM reports");
  std::vector<Row> rows;
  while (sqlite3_step(q.s) == SQLITE_ROW) {
    // Columns are counted from 0 in the order of the SELECT list, so a change there must be
    // followed here. A NULL text comes back as a null pointer and becomes an empty string. The
    // pointer is only good until the next step, and the row keeps its own copy.
    const unsigned char* install = sqlite3_column_text(q.s, 7);
    rows.push_back({sqlite3_column_int64(q.s, 0), sqlite3_column_int64(q.s, 1), sqlite3_column_int64(q.s, 2),
                    sqlite3_column_int64(q.s, 3), sqlite3_column_int(q.s, 4), sqlite3_column_int(q.s, 5),
                    sqlite3_column_int(q.s, 6) != 0, install ? reinterpret_cast<const char*>(install) : ""});
  }
  return rows;
}

// Covers text between tags and inside double quotes. Working character by character keeps the
// inserted entities from being escaped again: a<b becomes a&lt;b.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Stages come out in ascending order because the map is sorted: {2: 5, 4: 1} gives "5@2 1@4",
// meaning five failures at stage 2 and one at stage 4.
std::string FailedText(const std::map<int, int64_t>& byStage) {
  if (byStage.empty()) return "0";
  std::string text;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string&&.
  for (const auto& [stage, count] : byStage) {
    if (!text.empty()) text += ' ';
    text += fmt::format("{}@{}", count, stage);
  }
  return text;
}

}  // namespace

// [SECTION] The store

ReportStore::ReportStore(const std::string& file) {
  if (sqlite3_open(file.c_str(), &_db) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. It holds the reason, which must
    // be read before the close, and it has to be closed all the same. It is null only when there
    // was no memory for it.
    const std::string reason = _db ? sqlite3_errmsg(_db) : "out of memory";
    sqlite3_close(_db);
    throw std::runtime_error("cannot open " + file + ": " + reason);
  }
  // Waits up to two seconds for a lock held by another connection to the file before a call fails
  // as busy.
  sqlite3_busy_timeout(_db, 2000);
  // The destructor does not run for an object whose constructor throws, so the handle is closed
  // here.
  try {
    // With a write-ahead log, other connections can read the file while one writes to it.
    Exec(_db, "PRAGMA journal_mode=WAL");
    // A table that already exists is left as it is, so a column added to this text does not reach
    // files made earlier. SQLite assigns id itself, which is why Add leaves it out.
    Exec(_db,
         "CREATE TABLE IF NOT EXISTS reports (id INTEGER PRIMARY KEY, received INTEGER, client TEXT, install TEXT, "
         "release INTEGER, version TEXT, stage INTEGER, started INTEGER, ms INTEGER, fetched INTEGER, saved INTEGER, "
         "restarts INTEGER, error TEXT, failed INTEGER, failedStage INTEGER, time INTEGER)");
  } catch (const std::exception& e) {
    sqlite3_close(_db);
    throw std::runtime_error(file + ": " + e.what());
  }
}

ReportStore::~ReportStore() { sqlite3_close(_db); }

void ReportStore::Add(const BootReport& r, const std::string& client, int64_t receivedAt) {
  // Besides keeping the threads' inserts apart, the lock makes sure that the error text read below
  // belongs to this call. The statement is declared after it and is therefore finalized before the
  // lock is released.
  std::lock_guard<std::mutex> held(_lock);
  Statement q(_db,
              "INSERT INTO reports (received, client, install, release, version, stage, started, ms, fetched, saved, "
              "restarts, error, failed, failedStage, time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // Bind positions start at 1 and follow the column list above. A column put in the middle of that
  // list shifts the number of each one after it.
  sqlite3_bind_int64(q.s, 1, receivedAt);
  // A length of -1 reads up to the terminating zero, and SQLITE_TRANSIENT makes SQLite take its
  // own copy.
  sqlite3_bind_text(q.s, 2, client.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(q.s, 3, r.install.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(q.s, 4, r.release);
  sqlite3_bind_text(q.s, 5, r.version.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(q.s, 6, r.stage);
  sqlite3_bind_int(q.s, 7, r.started ? 1 : 0);
  sqlite3_bind_int64(q.s, 8, r.ms);
  sqlite3_bind_int64(q.s, 9, r.fetched);
  sqlite3_bind_int64(q.s, 10, r.saved);
  sqlite3_bind_int(q.s, 11, r.restarts);
  sqlite3_bind_text(q.s, 12, r.error.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(q.s, 13, r.failed);
  sqlite3_bind_int(q.s, 14, r.failedStage);
  sqlite3_bind_int64(q.s, 15, r.time);
  // An INSERT yields no rows, so SQLITE_DONE is the one result that means success. No transaction
  // is opened around it, so each report is committed on its own.
  if (sqlite3_step(q.s) != SQLITE_DONE) throw std::runtime_error(std::string("report store: ") + sqlite3_errmsg(_db));
}

// [SECTION] Summaries

std::vector<ReportStore::ReleaseRow> ReportStore::Releases() const {
  std::lock_guard<std::mutex> held(_lock);
  std::map<int64_t, ReleaseRow> byRelease;
  std::map<int64_t, std::set<std::string>> devices;
  std::map<int64_t, std::vector<int64_t>> times;
  // Makes the row on first use, so a release that was only ever left still gets one. References
  // into a std::map stay valid when further rows are added.
  auto rowOf = [&](int64_t n) -> ReleaseRow& {
    ReleaseRow& row = byRelease[n];
    row.release = n;
    return row;
  };
  // One report can count for two releases. With release 7 started in 900 ms, failed 8 and
  // failedStage 2, release 7 gains a boot, a start and the time, while release 8 gains a boot, a
  // fallback and a failure at stage 2. The boots of all rows can therefore add up to more than the
  // number of reports.
  for (const Row& r : AllRows(_db)) {
    ReleaseRow& ran = rowOf(r.release);
    ++ran.boots;
    // A set of install names: five boots of one device count once here, though they are five
    // boots.
    devices[r.release].insert(r.install);
    if (r.started) {
      ++ran.started;
      times[r.release].push_back(r.ms);
    } else {
      ++ran.failedByStage[r.stage];
    }
    if (r.failed > 0) {  // the boot first tried a release that failed and left it
      ReleaseRow& left = rowOf(r.failed);
      ++left.boots;
      ++left.fallbacks;
      ++left.failedByStage[r.failedStage];
      devices[r.failed].insert(r.install);
    }
  }
  std::vector<ReleaseRow> rows;
  for (auto& [n, row] : byRelease) {
    row.devices = static_cast<int64_t>(devices[n].size());
    std::vector<int64_t>& ms = times[n];
    // Without a started boot the median stays 0.
    if (!ms.empty()) {
      std::sort(ms.begin(), ms.end());
      const size_t mid = ms.size() / 2;
      // An even count takes the mean of the two middle values, rounded down: 800, 900, 1000, 1500
      // gives 950. An odd count takes the middle one: 800, 900, 1500 gives 900.
      row.medianMs = ms.size() % 2 ? ms[mid] : (ms[mid - 1] + ms[mid]) / 2;
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<ReportStore::HourRow> ReportStore::BootsPerHour() const {
  std::lock_guard<std::mutex> held(_lock);
  // Keyed by release and then hour, which is also the order of the returned rows.
  std::map<std::pair<int64_t, int64_t>, int64_t> counts;
  for (const Row& r : AllRows(_db)) {
    // Rounds down to the full hour: 7300 - 100 = 7200.
    const int64_t hour = r.time - r.time % 3600;
    ++counts[{r.release, hour}];
    // The release that was left counts too, as in Releases, so a release's hours add up to its
    // boots there.
    if (r.failed > 0) ++counts[{r.failed, hour}];
  }
  std::vector<HourRow> rows;
  for (const auto& [key, boots] : counts) rows.push_back({key.first, key.second, boots});
  return rows;
}

// [SECTION] The table and the page

std::string ReportTable(const std::vector<ReportStore::ReleaseRow>& rows) {
  // The widths must equal those of the row format below. They are minimums: a longer value is not
  // cut but pushes the rest of its line to the right.
  std::string out = fmt::format("{:>8} {:>8} {:>6} {:>8} {:>16} {:>10} {:>10}\n", "release", "devices", "boots",
                                "started", "failed (n@stage)", "fallbacks", "median ms");
  for (const auto& r : rows)
    out += fmt::format("{:>8} {:>8} {:>6} {:>8} {:>16} {:>10} {:>10}\n", r.release, r.devices, r.boots, r.started,
                       FailedText(r.failedByStage), r.fallbacks, r.medianMs);
  return out;
}

std::string ReportPage(const std::vector<ReportStore::ReleaseRow>& rows, const std::vector<ReportStore::HourRow>& hours) {
  std::string table =
      "<table><thead><tr><th>release</th><th>devices</th><th>boots</th><th>started</th><th>failed (n@stage)</th>"
      "<th>fallbacks</th><th>median ms</th></tr></thead><tbody>\n";
  for (const auto& r : rows)
    table += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n", r.release,
        r.devices, r.boots, r.started, Escape(FailedText(r.failedByStage)), r.fallbacks, r.medianMs);
  table += "</tbody></table>\n";

  // The chart: one group of bars per hour, one bar per release in it, drawn as inline SVG.
  std::vector<int64_t> hourList, releaseList;
  // Starts at 1 because the bar height is divided by it, and hours may be empty.
  int64_t most = 1;
  for (const auto& h : hours) {
    // Only hours with reports get a group, so two neighbouring groups can be more than an hour
    // apart.
    if (std::find(hourList.begin(), hourList.end(), h.hour) == hourList.end()) hourList.push_back(h.hour);
    if (std::find(releaseList.begin(), releaseList.end(), h.release) == releaseList.end()) releaseList.push_back(h.release);
    most = std::max(most, h.boots);
  }
  std::sort(hourList.begin(), hourList.end());
  std::sort(releaseList.begin(), releaseList.end());
  // Bars and legend pick a colour by the same index, so they agree. From the eighth release on the
  // colours repeat.
  static const char* kColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948", "#b07aa1"};
  const int bar = 18, gap = 24, height = 200, top = 20, left = 40;
  const int groupWidth = static_cast<int>(releaseList.size()) * bar + gap;
  // With one hour and two releases, a group is 2 * 18 + 24 = 60 wide but the legend needs 2 * 90 =
  // 180, so the width is 40 + 180 + 20 = 240. Counting at least one hour keeps an empty chart
  // drawable.
  const int width = left + std::max(std::max<int>(1, static_cast<int>(hourList.size())) * groupWidth,
                                    static_cast<int>(releaseList.size()) * 90) + 20;  // the bars, or the legend
  std::string svg = fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" role=\"img\">\n",
                                width, height + top + 40);
  svg += fmt::format("<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\" stroke=\"#888\"/>\n", left, top, top + height);
  svg += fmt::format("<text x=\"4\" y=\"{}\" font-size=\"11\">{}</text>\n", top + 10, most);
  for (size_t g = 0; g < hourList.size(); ++g) {
    const int x0 = left + 8 + static_cast<int>(g) * groupWidth;
    for (size_t k = 0; k < releaseList.size(); ++k) {
      // A release without boots in this hour still takes its slot with a bar of height 0, so each
      // release keeps the same place in every group.
      int64_t boots = 0;
      for (const auto& h : hours)
        if (h.hour == hourList[g] && h.release == releaseList[k]) boots = h.boots;
      // Multiplied before dividing, since whole numbers would otherwise lose the fraction: 3 boots
      // of at most 8 give 200 * 3 / 8 = 75, while 3 / 8 alone is 0.
      const int barHeight = static_cast<int>(height * boots / most);
      // SVG counts y downwards, so a bar of 75 starts at 20 + 200 - 75 = 145 and ends on the base
      // line at 220. The 2 taken off its width leaves a gap to the next bar.
      svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\"><title>release {}: {} boots</title></rect>\n",
                         x0 + static_cast<int>(k) * bar, top + height - barHeight, bar - 2, barHeight,
                         kColours[k % std::size(kColours)], releaseList[k], boots);
    }
    // The hour of the day without its date: 93600 % 86400 = 7200, and 7200 / 3600 = 2 gives 02:00.
    const int64_t h = hourList[g] % 86400 / 3600;
    svg += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"11\">{:02}:00</text>\n", x0, top + height + 16, h);
  }
  // The step of 90 per entry is the one the total width reckons with; change both together.
  for (size_t k = 0; k < releaseList.size(); ++k)
    svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"10\" height=\"10\" fill=\"{}\"/><text x=\"{}\" y=\"{}\" font-size=\"11\">release {}</text>\n",
                       left + static_cast<int>(k) * 90, top + height + 26, kColours[k % std::size(kColours)],
                       left + static_cast<int>(k) * 90 + 14, top + height + 35, releaseList[k]);
  svg += "</svg>\n";

  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Boot reports</title>\n"
         "<style>body{font-family:sans-serif;margin:24px;color:#222}table{border-collapse:collapse;margin-bottom:24px}"
         "th,td{border:1px solid #bbb;padding:4px 10px;text-align:right}th{background:#eee}</style></head>\n"
         "<body><h1>Boot reports</h1>\n" +
         table + "<h2>Boots per release per hour (UTC)</h2>\n" + svg + "</body></html>\n";
}

}  // namespace hotshell::app
