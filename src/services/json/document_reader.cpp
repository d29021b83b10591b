#include "services/json/document_reader.h"

namespace hotshell::json {

ParsedDocument ParseDocument(std::string_view text) {
  ParsedDocument out;
  try {
    out.value = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Not only syntax: a number too large for a double ("2e1833") is out_of_range, and every
    // caller must see it as the same kind of bad document.
    out.value = nlohmann::json(nlohmann::json::value_t::discarded);
    out.syntaxError = e.what();
  }
  return out;
}

std::string MemberPath(std::string_view at, std::string_view key) {
  std::string out(at);
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

std::string ElementPath(std::string_view at, size_t index) {
  return std::string(at) + "[" + std::to_string(index) + "]";
}

}  // namespace hotshell::json
