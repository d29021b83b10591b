#include "services/json/lines_writer.h"

namespace hotshell::json {

bool LinesWriter::Open(const std::string& file) {
  Close();
  _file = std::fopen(file.c_str(), "w");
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
  std::fflush(_file);
}

}  // namespace hotshell::json
