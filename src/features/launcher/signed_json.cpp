/*
 * Holds the checks that a signed document passes on its way from raw bytes to usable values.
 * CheckSigned works on the bytes alone and comes first; ParseWithoutDuplicates then builds the
 * JSON, from which Required, Integer and OnlyMembers let a reader take members strictly.
 * CheckBound comes last, as it needs values already read. The functions keep no state between
 * calls, and a refusal leaves as an exception, so a caller that gets past a check may rely on it.
 */
#include "features/launcher/signed_json.h"

#include <set>

#include "services/crypto.h"

namespace hotshell::signed_json {
namespace {

using json = Json;
using Refusal = ReleaseDocument::Refusal;

// The JSON reader keeps the last of two equal names; a signed document may not say one thing
// twice (a checker reading the first and a device the last would disagree on what was signed).
// A first pass over the events alone finds them: the reader's own callback is far slower.
class DuplicateNames : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // One set for each open object, so a name counts as repeated only within its own object:
    // {"a":{"a":1}} passes, {"a":1,"a":2} is refused.
    _names.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    if (!_names.back().insert(name).second) throw Refusal("member \"" + name.substr(0, 80) + "\" appears twice");
    return true;
  }
  bool end_object() override {
    _names.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // False ends the pass and becomes the result of sax_parse, which is how malformed text is told
  // from a repeated name, which throws.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<std::string>> _names;
};

}  // namespace

bool SignedByOneOf(ByteView text, ByteView signature, const std::vector<std::string>& keys) {
  // The signature file may end in line breaks, which are not hex digits and are cut before the
  // check.
  std::string hex(signature.begin(), signature.end());
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  for (const std::string& key : keys)
    if (crypto::VerifyEd25519(key, text, hex)) return true;
  // Also the answer for an empty key list: without keys no document counts as signed.
  return false;
}

void OnlyMembers(const json& object, std::initializer_list<const char*> known, const std::string& where) {
  for (const auto& [name, value] : object.items()) {
    bool listed = false;
    for (const char* k : known) listed = listed || name == k;
    if (!listed) throw Refusal(where + "unknown member \"" + name + "\"");
  }
}

const json& Required(const json& object, const char* name, json::value_t kind, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end()) throw Refusal(where + "member \"" + name + "\" is missing");
  // The JSON reader stores a non-negative literal as unsigned and a negative one as signed, so a
  // request for an integer has to accept both kinds.
  const bool integer = kind == json::value_t::number_integer &&
                       (it->is_number_integer() || it->is_number_unsigned());
  if (!integer && it->type() != kind) throw Refusal(where + "member \"" + name + "\" has the wrong kind");
  return *it;
}

int64_t Integer(const json& value, const std::string& what) {
  // Without this test 9223372036854775808 would wrap to a negative number in the conversion below.
  if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t{INT64_MAX}) throw Refusal(what + " is too large");
  return value.get<int64_t>();
}

json ParseWithoutDuplicates(ByteView text) {
  DuplicateNames names;
  // The first pass has to succeed before the tree is built, since the tree no longer shows that a
  // name came twice.
  if (!json::sax_parse(text.begin(), text.end(), &names)) return json::value_t::discarded;
  return json::parse(text.begin(), text.end(), nullptr, false);
}

bool ServedFrom(const std::string& cdnBase, const std::string& folder) {
  const size_t scheme = cdnBase.find("://");
  // The search starts behind "://", so the host is left out and cannot match a folder name. A base
  // without a scheme is taken as a path from its first character.
  const size_t pathStart = scheme == std::string::npos ? 0 : cdnBase.find('/', scheme + 3);
  if (pathStart == std::string::npos || folder.empty()) return false;
  const std::string path = cdnBase.substr(pathStart);
  // The character before the folder must be a slash: for the folder "b/" the path "/x/b/" matches
  // and "/xb/" does not. The size test comes first, as it keeps that index from going below zero.
  return path.size() > folder.size() && path.ends_with(folder) && path[path.size() - folder.size() - 1] == '/';
}

void CheckSigned(ByteView text, ByteView signature, const std::vector<std::string>& keys, size_t maxBytes,
                 const std::string& what) {
  if (text.size() > maxBytes) throw Refusal(what + " is larger than " + std::to_string(maxBytes) + " bytes");
  // Both sizes are bounded before the signature check, which would otherwise work through input of
  // any length.
  if (signature.size() > ReleaseDocument::kMaxSignatureBytes) throw Refusal("the signature is larger than 256 bytes");
  // The signature first: nothing of an unsigned document is read, not even its JSON.
  if (!SignedByOneOf(text, signature, keys)) throw Refusal("the signature is not by a release key of this app");
}

void CheckBound(const std::string& docApp, const std::string& docFolder, int64_t expires, const std::string& app,
                const std::string& cdnBase, int64_t now) {
  // Text taken from the document is cut to 200 characters, so a long member cannot flood the
  // message.
  if (docApp != app) throw Refusal("the document is for the app \"" + docApp.substr(0, 200) + "\", not \"" + app + "\"");
  if (!ServedFrom(cdnBase, docFolder))
    throw Refusal("the document is for the CDN folder \"" + docFolder.substr(0, 200) + "\", not " + cdnBase);
  // The second named by expires already counts as expired.
  if (now >= expires)
    throw Refusal("the document expired at " + std::to_string(expires) + " (device clock " + std::to_string(now) + ")");
}

}  // namespace hotshell::signed_json
