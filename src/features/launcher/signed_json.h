#pragma once
// The strict reading the signed documents share (release_document.h, rollout_document.h): the
// signature checked before a byte of the text is read, no name twice in an object, every member
// of its kind, no member the reader does not know, and the CDN folder a document is bound to.
// Every fault throws ReleaseDocument::Refusal with a few words naming it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/launcher/release_document.h"
#include "services/bytes.h"

namespace hotshell::signed_json {

using Json = nlohmann::json;

// True when one of `keys` (hex public keys) signed exactly `text`; `signature` is hex, a final
// line break allowed.
bool SignedByOneOf(ByteView text, ByteView signature, const std::vector<std::string>& keys);
// The text as JSON, discarded when it is none; Refusal when an object names a member twice.
Json ParseWithoutDuplicates(ByteView text);
void OnlyMembers(const Json& object, std::initializer_list<const char*> known, const std::string& where);
const Json& Required(const Json& object, const char* name, Json::value_t kind, const std::string& where);
int64_t Integer(const Json& value, const std::string& what);
// True when the URL's path ends with "/" + folder: a document was signed for this CDN folder.
bool ServedFrom(const std::string& cdnBase, const std::string& folder);

// What a downloaded document must pass before a byte of it is read: its size (`what` names it in
// the refusal), the signature's, then the signature by one of `keys`.
void CheckSigned(ByteView text, ByteView signature, const std::vector<std::string>& keys, size_t maxBytes,
                 const std::string& what);
// What it names must be this app, a folder `cdnBase` ends with, and an expiry after `now`.
void CheckBound(const std::string& docApp, const std::string& docFolder, int64_t expires, const std::string& app,
                const std::string& cdnBase, int64_t now);

}  // namespace hotshell::signed_json
