#include "features/debugger/log_store.h"

#include <utility>

namespace hotshell {

namespace {
int64_t TextBytes(const LogData& e) { return static_cast<int64_t>(e.message.size() + e.stackTrace.size()); }
}  // namespace

void LogStore::Append(LogData entry, unsigned char kind) {
  _bytes += TextBytes(entry);
  _entries.push_back(std::move(entry));
  _kinds.push_back(kind);
  DropPastCap();
  Charge();
}

void LogStore::Charge() {
  // An entry holds its texts and its own fields (time, kind, counters) beside its kind byte.
  _charge.Set(_bytes + static_cast<int64_t>(_entries.size() * (sizeof(LogData) + 1)));
}

void LogStore::Clear() {
  _entries.clear();
  _kinds.clear();
  _dropped = 0;
  _bytes = 0;
  _charge.Set(0);
}

void LogStore::cap(int64_t value) {
  _cap = value > 0 ? value : 1;
  DropPastCap();
  Charge();
}

void LogStore::DropPastCap() {
  while (static_cast<int64_t>(_entries.size()) > _cap || (_bytes > kMaxBytes && _entries.size() > 1)) {
    _bytes -= TextBytes(_entries.front());
    _entries.pop_front();
    _kinds.pop_front();
    ++_dropped;
  }
}

}  // namespace hotshell
