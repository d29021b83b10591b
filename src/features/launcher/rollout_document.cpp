/*
 * Turns the text of a rollout document into checked fields and decides from them whether an
 * install takes the candidate. Verify is the full path: it checks the signature over the raw
 * bytes, hands the text to Parse, then compares the result with the app, the CDN folder, the clock
 * and the highest sequence accepted so far. Parse alone checks form and ranges, not who signed the
 * text or whether it has expired. Takes and Bucket work on the fields as they stand and check none
 * of them again.
 */
#include "features/launcher/rollout_document.h"

#include "features/launcher/signed_json.h"
#include "services/crypto.h"

namespace hotshell {
namespace {

using signed_json::Integer;
using signed_json::Required;
using json = signed_json::Json;
using Refusal = RolloutDocument::Refusal;

// A multiple of 100, so one percent is a whole number of buckets (100) and the share in Takes has
// no rounding.
constexpr int kBuckets = 10000;

std::string Text(const json& doc, const char* name) {
  return Required(doc, name, json::value_t::string, "").get<std::string>();
}

// Two checks are needed: Required lets any whole number through, and Integer then refuses one
// above the int64_t range. A literal such as 1.0 is a float to the JSON reader and is refused as
// the wrong kind.
int64_t Number(const json& doc, const char* name) {
  return Integer(Required(doc, name, json::value_t::number_integer, ""), name);
}

}  // namespace

const char* RolloutDocument::StateName(State state) {
  switch (state) {
    case State::Active: return "active";
    case State::Halted: return "halted";
    case State::Complete: return "complete";
  }
  return "active";
}

RolloutDocument RolloutDocument::Parse(ByteView text) {
  if (text.size() > kMaxBytes) throw Refusal("the rollout document is larger than " + std::to_string(kMaxBytes) + " bytes");
  const json doc = signed_json::ParseWithoutDuplicates(text);
  if (doc.is_discarded() || !doc.is_object()) throw Refusal("the rollout document is not a JSON object");
  if (Text(doc, "format") != kFormat) throw Refusal("member \"format\" is not \"" + std::string(kFormat) + "\"");
  // Tested before OnlyMembers, so a document of another format version is refused for its version
  // and not for a member that version may have added.
  if (Number(doc, "formatVersion") != kFormatVersion)
    throw Refusal("formatVersion " + doc["formatVersion"].dump() + " is not one this shell reads");
  signed_json::OnlyMembers(doc, {"format", "formatVersion", "app", "folder", "sequence", "expires", "current", "candidate",
                                 "candidateFolder", "percent", "state"}, "");
  RolloutDocument out;
  out.app = Text(doc, "app");
  out.folder = Text(doc, "folder");
  // candidateFolder() appends to this text directly, so without the final slash the two names
  // would run together.
  if (out.folder.empty() || out.folder.back() != '/') throw Refusal("member \"folder\" does not end in \"/\"");
  out.sequence = Number(doc, "sequence");
  if (out.sequence <= 0) throw Refusal("sequence " + std::to_string(out.sequence) + " is not positive");
  out.expires = Number(doc, "expires");
  out.current = Number(doc, "current");
  out.candidate = Number(doc, "candidate");
  // Both are release numbers: 7 and 8 pass, 7 and 7 or 8 and 7 do not. As current is above 0,
  // candidate is too.
  if (out.current <= 0 || out.candidate <= out.current)
    throw Refusal("candidate " + std::to_string(out.candidate) + " is not above the current release " +
                  std::to_string(out.current));
  // The candidate lives in one place only: a document cannot send devices to another folder.
  if (Text(doc, "candidateFolder") != out.candidateFolder())
    throw Refusal("member \"candidateFolder\" is not \"" + out.candidateFolder().substr(0, 200) + "\"");
  // Kept in 64 bits until the range is checked; narrowing first could turn a huge number into one
  // from 0 to 100.
  const int64_t percent = Number(doc, "percent");
  if (percent < 0 || percent > 100) throw Refusal("percent " + std::to_string(percent) + " is not from 0 to 100");
  out.percent = static_cast<int>(percent);
  const std::string state = Text(doc, "state");
  if (state == "active") out.state = State::Active;
  else if (state == "halted") out.state = State::Halted;
  else if (state == "complete") out.state = State::Complete;
  else throw Refusal("state \"" + state.substr(0, 40) + "\" is not active, halted or complete");
  return out;
}

RolloutDocument RolloutDocument::Verify(ByteView text, ByteView signature, const std::vector<std::string>& keys,
                                        const std::string& app, const std::string& cdnBase, int64_t now,
                                        const std::function<int64_t(const std::string& folder)>& highestAccepted) {
  signed_json::CheckSigned(text, signature, keys, kMaxBytes, "the rollout document");
  RolloutDocument doc = Parse(text);
  signed_json::CheckBound(doc.app, doc.folder, doc.expires, app, cdnBase, now);
  // An equal sequence passes, so the document accepted last can be read again on the next start.
  // The lookup comes after CheckBound, so it is made only for the folder this device is served
  // from.
  if (const int64_t highest = highestAccepted(doc.folder); doc.sequence < highest)
    throw Refusal("rollout sequence " + std::to_string(doc.sequence) + " is older than " + std::to_string(highest) +
                  ", which this device has accepted");
  return doc;
}

// Writes the fields without checking them; candidateFolder is derived, so it always has the form
// Parse demands. A signature covers exact bytes, so any change in this layout needs a new
// signature.
std::string RolloutDocument::Serialize() const {
  return json{{"format", kFormat},       {"formatVersion", kFormatVersion}, {"app", app},
              {"folder", folder},        {"sequence", sequence},            {"expires", expires},
              {"current", current},      {"candidate", candidate},          {"candidateFolder", candidateFolder()},
              {"percent", percent},      {"state", StateName(state)}}
      .dump(1);
}

int RolloutDocument::Bucket(const std::string& installId) const {
  // The id is the key, of fixed length; what follows names the candidate and nothing else, so a
  // widened share keeps every device it had.
  const std::string message = installId + "\n" + app + "\n" + candidateFolder() + "\n" + std::to_string(candidate);
  const std::string digest = crypto::Sha256Hex(ByteView(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  // Fifteen hex digits are 60 bits, which fit the unsigned 64-bit result of stoull; the whole
  // digest would make it throw.
  return static_cast<int>(std::stoull(digest.substr(0, 15), nullptr, 16) % kBuckets);
}

bool RolloutDocument::Takes(const std::string& installId) const {
  // With percent 10 the buckets 0 to 999 take the candidate; raising it to 20 adds 1000 to 1999
  // and drops none. 0 takes nobody, and 100 takes everybody, as the highest bucket is 9999.
  return state == State::Active && Bucket(installId) < percent * (kBuckets / 100);
}

}  // namespace hotshell
