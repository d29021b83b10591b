/*
 * Turns the text of a release document into a ReleaseDocument and then serves as the list that
 * fetched files are checked against. Verify is the full path for a downloaded pair: signature over
 * the raw bytes, then Parse, then the app, folder and expiry, then the release number. Parse alone
 * proves only that the text is well formed, not who signed it. Afterwards PathOf turns a URL into
 * a key of `files`, and Check compares the bytes that arrived with that entry. Refused documents
 * throw Refusal, while a file that fails Check gives back a reason as text.
 */
#include "features/launcher/release_document.h"

#include "features/launcher/signed_json.h"
#include "services/crypto.h"

namespace hotshell {
namespace {

using signed_json::Integer;
using signed_json::OnlyMembers;
using signed_json::Required;
using json = signed_json::Json;
using Refusal = ReleaseDocument::Refusal;

bool IsHex(const std::string& s, size_t length) {
  return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// `where` opens each message, so a bad entry reads like: files["a.bytes"]: size is negative. A
// size of 0 is accepted, since an empty file is a valid file.
ReleaseDocument::Entry ReadEntry(const json& e, const std::string& where) {
  if (!e.is_object()) throw Refusal(where + "is not an object");
  OnlyMembers(e, {"sha256", "size", "precompiled"}, where);
  ReleaseDocument::Entry entry;
  entry.sha256 = Required(e, "sha256", json::value_t::string, where).get<std::string>();
  if (!IsHex(entry.sha256, 64)) throw Refusal(where + "sha256 is not 64 lowercase hex digits");
  entry.size = Integer(Required(e, "size", json::value_t::number_integer, where), where + "size");
  if (entry.size < 0) throw Refusal(where + "size is negative");
  if (e.contains("precompiled")) entry.precompiled = Required(e, "precompiled", json::value_t::boolean, where).get<bool>();
  return entry;
}

}  // namespace

ReleaseDocument ReleaseDocument::Parse(ByteView text) {
  // Tested before the parser runs, so an oversized text costs no parsing. Exactly kMaxBytes
  // (4194304) still passes.
  if (text.size() > kMaxBytes) throw Refusal("the document is larger than " + std::to_string(kMaxBytes) + " bytes");
  const json doc = signed_json::ParseWithoutDuplicates(text);
  if (doc.is_discarded()) throw Refusal("the document is not JSON");
  if (!doc.is_object()) throw Refusal("the document is not a JSON object");
  if (Required(doc, "format", json::value_t::string, "").get<std::string>() != kFormat)
    throw Refusal("member \"format\" is not \"" + std::string(kFormat) + "\"");
  // Format and version come before OnlyMembers, so a document of another version is refused for
  // its version and not for some member this reader does not know.
  if (Integer(Required(doc, "formatVersion", json::value_t::number_integer, ""), "formatVersion") != kFormatVersion)
    throw Refusal("formatVersion " + doc["formatVersion"].dump() + " is not one this shell reads (it reads " +
                  std::to_string(kFormatVersion) + ", which names the app and the CDN folder)");
  OnlyMembers(doc, {"format", "formatVersion", "app", "folder", "version", "release", "expires", "files"}, "");
  ReleaseDocument out;
  out.app = Required(doc, "app", json::value_t::string, "").get<std::string>();
  out.folder = Required(doc, "folder", json::value_t::string, "").get<std::string>();
  out.version = Required(doc, "version", json::value_t::string, "").get<std::string>();
  out.release = Integer(Required(doc, "release", json::value_t::number_integer, ""), "release");
  // 0 has to stay free: ReleaseHistory uses it for "no release".
  if (out.release <= 0) throw Refusal("release number " + std::to_string(out.release) + " is not positive");
  out.expires = Integer(Required(doc, "expires", json::value_t::number_integer, ""), "expires");
  const json& files = Required(doc, "files", json::value_t::object, "");
  if (files.size() > kMaxEntries) throw Refusal("more than " + std::to_string(kMaxEntries) + " files");
  for (const auto& [path, entry] : files.items()) {
    if (path.empty() || path.size() > kMaxPathLength || path.front() == '/')
      throw Refusal("file path \"" + path.substr(0, 80) + "\" is empty, too long or absolute");
    out.files[path] = ReadEntry(entry, "files[\"" + path + "\"]: ");
  }
  // Only a path of the exact patch shape, for a file the document names, is a patch; any other
  // path below the folder is an ordinary file (a game's own data may live there).
  const std::string folder = kPatchFolder;
  // A second pass, because a patch counts only if its target is in `files`, and the target may be
  // listed after the patch. With the 8 characters of "Patches/", the digest is at 8 to 71, the
  // slash at 72 and the target from 73 on. The shortest patch path therefore has 74 characters,
  // and the length test keeps the indexing below in range.
  for (const auto& [path, entry] : out.files) {
    if (path.compare(0, folder.size(), folder) != 0 || path.size() < folder.size() + 66) continue;
    const std::string from = path.substr(folder.size(), 64), target = path.substr(folder.size() + 65);
    // The last condition rules out a patch whose result is itself below Patches/, so patches do
    // not chain.
    if (path[folder.size() + 64] != '/' || !IsHex(from, 64) || !out.files.count(target) ||
        target.compare(0, folder.size(), folder) == 0)
      continue;
    // The entry is created only here, so a target in `patches` has at least one patch. `files` is
    // sorted by path, which leaves each list ordered by base digest.
    std::vector<Patch>& list = out.patches[target];
    if (list.size() == kMaxPatchesPerFile)
      throw Refusal("more than " + std::to_string(kMaxPatchesPerFile) + " patches for \"" + target + "\"");
    list.push_back({path, from});
  }
  return out;
}

ReleaseDocument ReleaseDocument::Verify(ByteView text, ByteView signature, const std::vector<std::string>& keys,
                                        const std::string& app, const std::string& cdnBase, int64_t now,
                                        const std::function<int64_t(const std::string& folder)>& highestAccepted) {
  // Runs on the bytes as fetched and ahead of Parse, so the parser sees only text that passed the
  // signature check.
  signed_json::CheckSigned(text, signature, keys, kMaxBytes, "the document");
  ReleaseDocument doc = Parse(text);
  signed_json::CheckBound(doc.app, doc.folder, doc.expires, app, cdnBase, now);
  // The folder is used as a lookup key only after CheckBound has accepted it. An equal number
  // passes, because the same release is read again at later boots: with 7 accepted, 7 and 8 pass
  // and 6 is refused.
  if (const int64_t highest = highestAccepted(doc.folder); doc.release < highest)
    throw Refusal("release " + std::to_string(doc.release) + " is older than release " + std::to_string(highest) +
                  ", which this device has accepted");
  return doc;
}

// `patches` is not written, since Parse derives it again from the paths. `precompiled` is written
// only when true, and Parse reads a missing member as false.
std::string ReleaseDocument::Serialize() const {
  json listed = json::object();
  for (const auto& [path, e] : files) {
    json entry = {{"sha256", e.sha256}, {"size", e.size}};
    if (e.precompiled) entry["precompiled"] = true;
    listed[path] = entry;
  }
  return json{{"format", kFormat}, {"formatVersion", kFormatVersion}, {"app", app}, {"folder", folder}, {"version", version},
              {"release", release}, {"expires", expires}, {"files", listed}}
      .dump(1);
}

std::string ReleaseDocument::Check(const std::string& path, ByteView bytes) const {
  auto it = files.find(path);
  if (it == files.end()) return "the release does not name this file";
  // The size is compared first, so a truncated or overlong file is refused without hashing it.
  if (static_cast<int64_t>(bytes.size()) != it->second.size)
    return "size " + std::to_string(bytes.size()) + " where the release says " + std::to_string(it->second.size);
  const std::string actual = crypto::Sha256Hex(bytes);
  if (actual != it->second.sha256) return "SHA-256 " + actual + " where the release says " + it->second.sha256;
  return "";
}

bool ReleaseDocument::Precompiled(const std::string& path) const {
  auto it = files.find(path);
  return it != files.end() && it->second.precompiled;
}

// The inverse of the split in Parse; the two must change together, or patches would be read as
// ordinary files.
std::string ReleaseDocument::PatchPath(const std::string& from, const std::string& path) {
  return kPatchFolder + from + "/" + path;
}

// With base "cdn/app/" and URL "cdn/app//HotUpdate/a.bytes" the search starts at index 8, skips
// the extra slash and gives "HotUpdate/a.bytes". A URL that is only the base gives "", which Parse
// never admits as a file path.
std::string ReleaseDocument::PathOf(const std::string& url, const std::string& base) {
  if (base.empty() || url.compare(0, base.size(), base) != 0) return url;
  const size_t start = url.find_first_not_of('/', base.size());
  return start == std::string::npos ? "" : url.substr(start);
}

}  // namespace hotshell
