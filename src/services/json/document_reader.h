#pragma once
// Reading a JSON document that comes from a file (a scene, a template, an animation asset, a
// metadata image): one parse, and failures that name the file and the member path, such as
// "Bad.prefab: objects[2].components[0].name: expected a string". Callers walk the parsed value
// with nlohmann's own API; this keeps the parse and the wording of errors in one place.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hotshell::json {

// A document's text parsed whole, without throwing.
struct ParsedDocument {
  nlohmann::json value;     // what the text holds; discarded when it is not JSON
  std::string syntaxError;  // why the text is not JSON; empty when it is
  bool isObject() const { return syntaxError.empty() && value.is_object(); }
};
ParsedDocument ParseDocument(std::string_view text);

// Member paths as the messages write them.
std::string MemberPath(std::string_view at, std::string_view key);  // ("objects[0]", "name") → "objects[0].name"
std::string ElementPath(std::string_view at, size_t index);         // ("objects", 2) → "objects[2]"

// The document of one source, failing with the caller's error type:
//   json::DocumentReader<TemplateError> doc(file);
//   const nlohmann::json root = doc.ParseObject(text);
//   if (!root["objects"].is_array()) doc.Fail("objects", "expected an array");
template <class Error>
class DocumentReader {
 public:
  explicit DocumentReader(std::string source) : _source(std::move(source)) {}

  const std::string& source() const { return _source; }

  // The document's top-level object; "<source>: not valid JSON: …" or "<source>: expected a JSON
  // object" otherwise.
  nlohmann::json ParseObject(std::string_view text) const {
    ParsedDocument parsed = ParseDocument(text);
    if (!parsed.syntaxError.empty()) throw Error(_source + ": not valid JSON: " + parsed.syntaxError);
    if (!parsed.value.is_object()) throw Error(_source + ": expected a JSON object");
    return std::move(parsed.value);
  }

  // "<source>: <member>: <what>".
  [[noreturn]] void Fail(std::string_view member, std::string_view what) const {
    throw Error(_source + ": " + std::string(member) + ": " + std::string(what));
  }

 private:
  std::string _source;
};

}  // namespace hotshell::json
