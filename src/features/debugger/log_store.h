#pragma once
// The console's captured entries, in arrival order. Chunked storage (a deque): an append never
// moves the entries before it, so capturing costs the same at the millionth entry as at the first
// and no single message pays for a reallocation of the whole log. Past the cap the oldest entry
// goes, and so it does while the texts held pass kMaxBytes; entries keep their position number (index) for as long as they are held, so a selection
// or a list of rows stays valid while older entries drop out under it.
#include <cstdint>
#include <deque>

#include "engine/native_memory.h"
#include "features/debugger/log_data.h"

namespace hotshell {

class LogStore {
 public:
  // Texts (messages and stack traces) held at most: a message is at most 64 KiB, so a cap of
  // entries alone would still let a game hold gigabytes.
  static constexpr int64_t kMaxBytes = int64_t{64} << 20;

  explicit LogStore(int64_t cap) : _cap(cap > 0 ? cap : 1) {}

  void Append(LogData entry, unsigned char kind);
  void Clear();  // empty; positions start at 0 again and nothing counts as dropped

  int64_t cap() const { return _cap; }
  void cap(int64_t value);  // drops the oldest past it at once
  // Positions held: begin() .. end() - 1. begin() is the number of entries dropped.
  int64_t begin() const { return _dropped; }
  int64_t end() const { return _dropped + static_cast<int64_t>(_entries.size()); }
  int64_t dropped() const { return _dropped; }
  int64_t bytes() const { return _bytes; }
  bool Holds(int64_t index) const { return index >= begin() && index < end(); }
  const LogData& at(int64_t index) const { return _entries[static_cast<size_t>(index - _dropped)]; }
  unsigned char kind(int64_t index) const { return _kinds[static_cast<size_t>(index - _dropped)]; }

 private:
  void DropPastCap();
  void Charge();
  int64_t _cap;
  int64_t _dropped = 0;
  int64_t _bytes = 0;  // of the texts held
  NativeCharge _charge{NativeKind::LogEntries};  // the entries, against the scripts' native budget
  std::deque<LogData> _entries;
  std::deque<unsigned char> _kinds;  // beside the entries, so that the filters scan bytes
};

}  // namespace hotshell
