#pragma once
// The record of one signed boot, as the device keeps it in <data>/reports.jsonl (one JSON object
// a line, the last 100) and sends it to a report URL; the report server reads it back with the
// same rules. A record is small by construction: texts are cut so that the line stays within
// kMaxBytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace hotshell {

struct BootReport {
  static constexpr size_t kMaxBytes = 4096;
  static constexpr size_t kKeptLines = 100;

  std::string install;     // the per-install id (InstallId)
  int64_t release = 0;     // the release the boot ran
  std::string version;     // its hot-update version
  int stage = 0;           // the last boot stage reached (1 to 8)
  bool started = false;    // the game root started without an exception
  int64_t ms = 0;          // from the boot's first StartGame to the end of the game root's Start
  int64_t fetched = 0;     // bytes downloaded
  int64_t saved = 0;       // bytes taken from the device instead
  int restarts = 0;
  std::string error;       // the first error; empty when none
  int64_t failed = 0;      // the release that failed and was left, 0 when none
  int failedStage = 0;     // the stage at which it failed
  int64_t time = 0;        // seconds since 1970 (UTC) when the boot ended

  std::string ToJson() const;  // one line, no newline, at most kMaxBytes
  // Throws std::invalid_argument naming what is wrong: not an object, a member of the wrong
  // kind, a member it does not know, more than kMaxBytes.
  static BootReport FromJson(std::string_view text);
  // Appends the line to `file`, keeping the last kKeptLines; atomically. Throws fs::Error.
  static void Append(const std::string& file, const std::string& line);
};

// The random id of this install, made at the first call and kept in `folder`/install-id: never
// derived from the hardware, gone with the app's data. 32 lowercase hex digits.
std::string InstallId(const std::string& folder);

}  // namespace hotshell
