/*
 * Writes lines through one C stream; reopening closes the previous file first, and writes without
 * an open file are dropped.
 */
#include "services/json/lines_writer.h"

namespace hotshell::json {

bool LinesWriter::Open(const std::string& file) {
  Close();
  _file = std::fopen(file.c_str(), "w");
  // Must precede any write to the stream; changing the flush setting after Open does not resize
  // the buffer.
  if (_file && !_flushEachLine) std::setvbuf(_file, nullptr, _IOFBF, size_t{64} << 10);
  return _file != nullptr;
}

void LinesWriter::Close() {
  if (_file) std::fclose(_file);
  _file = nullptr;
}

void LinesWriter::Append(std::string_view object) {
  if (!_file) return;
  std::fwrite(object.data(), 1, object.size(), _file);
  std::fputc('\n', _file);
  if (_flushEachLine) std::fflush(_file);
}

void LinesWriter::Flush() {
  if (_file) std::fflush(_file);
}

}  // namespace hotshell::json
