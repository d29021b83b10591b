#pragma once
// A file of JSON lines, one object per line: the sink of the log (--log-jsonl) and the trace
// (--trace). By default each line is flushed as it is written, so a crash loses none of what led
// to it; a writer that flushes at points of its own (the log, once a frame) turns that off.
#include <cstdio>
#include <string>
#include <string_view>

namespace hotshell::json {

class LinesWriter {
 public:
  LinesWriter() = default;
  LinesWriter(const LinesWriter&) = delete;
  LinesWriter& operator=(const LinesWriter&) = delete;
  ~LinesWriter() { Close(); }

  bool Open(const std::string& file);  // truncates; false when the file cannot be opened
  void Close();
  bool isOpen() const { return _file != nullptr; }
  void Append(std::string_view object);  // one JSON object without its newline; ignored while closed
  void Flush();
  void flushEachLine(bool on) { _flushEachLine = on; }

 private:
  std::FILE* _file = nullptr;
  bool _flushEachLine = true;
};

}  // namespace hotshell::json
