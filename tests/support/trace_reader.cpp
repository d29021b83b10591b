/*
 * Reads the trace line by line, parsing and filtering each into the result; a file that cannot be
 * opened gives an empty result, not a failure.
 */
#include "support/trace_reader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace hotshell::testing {

std::vector<nlohmann::json> TraceReader::Events(std::string_view event) const {
  std::vector<nlohmann::json> out;
  std::ifstream in(_file);
  for (std::string line; std::getline(in, line);) {
    // With exceptions off (false), malformed text comes back as a discarded value, so the bad line
    // can be reported and the rest still read.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      ADD_FAILURE() << _file << ": not a JSON object: " << line;
      continue;
    }
    if (event.empty() || parsed.value("event", "") == event) out.push_back(std::move(parsed));
  }
  return out;
}

}  // namespace hotshell::testing
