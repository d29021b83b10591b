#pragma once
// A trace file (--trace) read back as parsed events. Every line must be one JSON object: a line
// that is not fails the test that reads it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace hotshell::testing {

class TraceReader {
 public:
  explicit TraceReader(std::string file) : _file(std::move(file)) {}

  // The events written so far, in order; only those named `event` when one is given. The file is
  // read afresh on each call, so a test may poll it while the trace is still open.
  std::vector<nlohmann::json> Events(std::string_view event = {}) const;

 private:
  std::string _file;
};

}  // namespace hotshell::testing
