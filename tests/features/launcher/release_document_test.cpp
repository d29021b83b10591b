// The release document's reader and verifier on their own: what a hostile CDN may send.
#include "features/launcher/release_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/crypto.h"

namespace hotshell {
namespace {

using nlohmann::json;

// Hands over the string's own buffer and length. In calls such as View(doc.dump()) the temporary
// string lives until the end of the full expression, so it outlasts the call that reads it.
ByteView View(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Well formed as a digest (64 lowercase hex digits) but not computed from any content: enough for
// Parse, which sees no file bytes.
const std::string kSha(64, 'a');

// The accepted baseline that the tests copy and then change in one place. The doubled braces
// around the "files" entry matter: nlohmann::json turns a list of string-first pairs into an
// object, so "files" becomes an object with one member.
json ValidDocument() {
  return {{"format", "hotshell-release"}, {"formatVersion", 2}, {"app", "Co/Game"}, {"folder", "Game_1/"},
          {"version", "1.0.1"}, {"release", 3},
          {"expires", 2000000000}, {"files", {{"GameConf/hotUpdateConf.json", {{"sha256", kSha}, {"size", 2}}}}}};
}

TEST(ReleaseDocument, ParseRefusesEverythingOutsideTheSchema) {
  // The unchanged document has to parse first; otherwise each case below could be refused for a
  // reason other than its own change.
  ASSERT_NO_THROW(ReleaseDocument::Parse(View(ValidDocument().dump())));
  struct Case {
    const char* what;
    // Edits a fresh copy of the valid document in place, before it is turned into text.
    std::function<void(json&)> change;
  } cases[] = {
      {"an unknown member", [](json& d) { d["extra"] = 1; }},
      {"another format", [](json& d) { d["format"] = "other"; }},
      {"a newer format version", [](json& d) { d["formatVersion"] = 3; }},
      {"no app", [](json& d) { d.erase("app"); }},
      {"no folder", [](json& d) { d.erase("folder"); }},
      {"a release number of 0", [](json& d) { d["release"] = 0; }},
      {"a release number as text", [](json& d) { d["release"] = "3"; }},
      {"a fractional expiry", [](json& d) { d["expires"] = 1.5; }},
      {"no files", [](json& d) { d.erase("files"); }},
      {"files as a list", [](json& d) { d["files"] = json::array(); }},
      {"an uppercase digest", [](json& d) { d["files"]["a"] = {{"sha256", std::string(64, 'A')}, {"size", 1}}; }},
      {"a short digest", [](json& d) { d["files"]["a"] = {{"sha256", "abc"}, {"size", 1}}; }},
      {"a negative size", [](json& d) { d["files"]["a"] = {{"sha256", kSha}, {"size", -1}}; }},
      {"a huge size", [](json& d) { d["files"]["a"] = {{"sha256", kSha}, {"size", 18446744073709551615ull}}; }},
      {"an unknown entry member", [](json& d) { d["files"]["a"] = {{"sha256", kSha}, {"size", 1}, {"run", true}}; }},
      {"precompiled as text", [](json& d) { d["files"]["a"] = {{"sha256", kSha}, {"size", 1}, {"precompiled", "yes"}}; }},
      {"an absolute path", [](json& d) { d["files"]["/etc/x"] = {{"sha256", kSha}, {"size", 1}}; }},
      {"too many files", [](json& d) {
         // The loop runs kMaxEntries + 1 times and the baseline already names one file, so the
         // document ends up two entries over the cap.
         for (size_t i = 0; i <= ReleaseDocument::kMaxEntries; ++i) d["files"]["f" + std::to_string(i)] = {{"sha256", kSha}, {"size", 1}};
       }},
  };
  for (const Case& c : cases) {
    json doc = ValidDocument();
    c.change(doc);
    // Only a Refusal passes: an exception of the JSON library escaping from Parse would fail the
    // case. EXPECT keeps the loop going, so one run reports every failing case.
    EXPECT_THROW(ReleaseDocument::Parse(View(doc.dump())), ReleaseDocument::Refusal) << c.what;
  }
  // Equal names: the reader would keep the last, a reviewer would read the first.
  const std::string text = ValidDocument().dump();
  // A json object cannot hold a name twice, so the duplicates are spliced into the text. The first
  // puts "release": 7 ahead of the later 3, with substr(1) dropping the original opening brace;
  // the second puts a size 9 entry ahead of the size 2 one for the same path. One duplicate is at
  // the top level, the other nested in "files".
  for (const std::string& twice : {R"({"release": 7, )" + text.substr(1),
                                   std::string(text).insert(text.find("\"GameConf/"), R"("GameConf/hotUpdateConf.json": {"sha256": ")" + kSha + R"(", "size": 9}, )")}) {
    try {
      ReleaseDocument::Parse(View(twice));
      ADD_FAILURE() << "a member twice was accepted: " << twice;
    } catch (const ReleaseDocument::Refusal& e) {
      // The message is checked as well, because a refusal for broken syntax would otherwise hide a
      // bad splice.
      EXPECT_NE(std::string(e.what()).find("appears twice"), std::string::npos) << e.what();
    }
  }
  // Valid JSON that is not an object, then JSON cut off in the middle: both must surface as a
  // Refusal.
  EXPECT_THROW(ReleaseDocument::Parse(View("[1]")), ReleaseDocument::Refusal);
  EXPECT_THROW(ReleaseDocument::Parse(View("{")), ReleaseDocument::Refusal);
  EXPECT_THROW(ReleaseDocument::Parse(View(std::string(ReleaseDocument::kMaxBytes + 1, ' '))), ReleaseDocument::Refusal);
}

TEST(ReleaseDocument, VerifyChecksTheSignatureTheClockAndTheReleaseNumber) {
  const crypto::KeyPair key = crypto::GenerateEd25519(), other = crypto::GenerateEd25519();
  const std::string text = ValidDocument().dump();
  // The signature covers the exact bytes of the text. The newline added after it stays in for the
  // accepted calls below, so Verify has to tolerate a signature file that ends in one.
  const std::string signature = crypto::SignEd25519(key.privatePem, View(text)) + "\n";
  // 100,000,000 seconds before the document's expiry of 2000000000.
  const int64_t now = 1900000000;
  const std::string base = "https://cdn.example/Game_1/";
  // Builds the lookup for the highest release already seen in a folder. It answers n for "Game_1/"
  // alone and 0 otherwise, so if Verify asked with another folder name, the rolled back case would
  // be accepted and fail the test.
  auto highest = [](int64_t n) { return [n](const std::string& folder) { return folder == "Game_1/" ? n : 0; }; };
  // Release 3 with 3 already seen passes: the same release may be read again, and only a lower
  // number counts as a rollback.
  EXPECT_EQ(ReleaseDocument::Verify(View(text), View(signature), {key.publicHex}, "Co/Game", base, now, highest(3)).release, 3);
  EXPECT_NO_THROW(ReleaseDocument::Verify(View(text), View(signature), {other.publicHex, key.publicHex}, "Co/Game",
                                          "https://other.example/x/Game_1/", now, highest(0)))
      << "either key of a rotation, the folder below any host";
  struct Case {
    const char* what;
    std::string text, signature;
    std::vector<std::string> keys;
    // The expired row sets now to exactly 2000000000, so the expiry second itself is already too
    // late. The rolled back row sets highest to 4 against release 3.
    int64_t now, highest;
    // Part of the expected message, which ties each row to the check it is meant to trip.
    const char* reason;
    // Defaults that match the document, so only the last two rows name them. "Staging_Game_1/"
    // ends in "Game_1/" too, so comparing the end of the URL is not enough: the folder must begin
    // at a path segment.
    std::string app = "Co/Game", cdnBase = "https://cdn.example/Game_1/";
  } cases[] = {
      {"another key", text, signature, {other.publicHex}, now, 0, "not by a release key"},
      {"a changed document", text + " ", signature, {key.publicHex}, now, 0, "not by a release key"},
      {"no signature", text, "", {key.publicHex}, now, 0, "not by a release key"},
      {"expired", text, signature, {key.publicHex}, 2000000000, 0, "expired"},
      {"rolled back", text, signature, {key.publicHex}, now, 4, "older than release 4"},
      {"an oversized signature", text, std::string(300, '0'), {key.publicHex}, now, 0, "larger"},
      {"another app", text, signature, {key.publicHex}, now, 0, "for the app \"Co/Game\"", "Co/Other"},
      {"another folder", text, signature, {key.publicHex}, now, 0, "for the CDN folder", "Co/Game",
       "https://cdn.example/Staging_Game_1/"},
  };
  for (const Case& c : cases) {
    try {
      ReleaseDocument::Verify(View(c.text), View(c.signature), c.keys, c.app, c.cdnBase, c.now, highest(c.highest));
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const ReleaseDocument::Refusal& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(ReleaseDocument, CheckComparesSizeAndDigestOfNamedFiles) {
  ReleaseDocument doc;
  // The size is given by hand and must agree with the three bytes of "abc".
  doc.files["HotUpdate/1_A.bytes"] = {crypto::Sha256Hex(View("abc")), 3, false};
  // An empty string means the file matches; anything else is the reason it does not.
  EXPECT_EQ(doc.Check("HotUpdate/1_A.bytes", View("abc")), "");
  // Same length as "abc", so the size check passes and the digest has to catch the change.
  EXPECT_NE(doc.Check("HotUpdate/1_A.bytes", View("abd")).find("SHA-256"), std::string::npos);
  // Here size and digest both differ, and the message must report the size.
  EXPECT_NE(doc.Check("HotUpdate/1_A.bytes", View("abcd")).find("size 4"), std::string::npos);
  EXPECT_NE(doc.Check("HotUpdate/1_B.bytes", View("abc")).find("does not name"), std::string::npos);
  // The base and the extra slash after it are both removed, leaving the path in the form used as a
  // key in files. A URL outside the base comes back whole.
  EXPECT_EQ(ReleaseDocument::PathOf("http://h/f//HotUpdate/1_A.bytes", "http://h/f/"), "HotUpdate/1_A.bytes");
  EXPECT_EQ(ReleaseDocument::PathOf("http://elsewhere/f/x", "http://h/f/"), "http://elsewhere/f/x");
}

TEST(ReleaseDocument, SerializeReadsBack) {
  ReleaseDocument doc;
  doc.app = "Co/Game";
  doc.folder = "Game_1/";
  doc.version = "2.0";
  doc.release = 9;
  // Long past, yet Parse accepts it: expiry is judged in Verify, which is given the time.
  doc.expires = 1234;
  doc.files["a"] = {kSha, 5, true};
  const std::string text = doc.Serialize();
  const ReleaseDocument back = ReleaseDocument::Parse(View(text));
  // Comparing the two texts covers the fields in one go, but a flag that Serialize left out would
  // be absent from both, so the precompiled flag is asked for separately.
  EXPECT_EQ(back.Serialize(), text);
  EXPECT_TRUE(back.Precompiled("a"));
}

// Patches are files at Patches/<base SHA-256>/<path>: only that exact shape, for a file the
// document names, counts as one.
TEST(ReleaseDocument, PatchesAreReadFromTheirPathsAndCapped) {
  const std::string target = "HotUpdate/1.0.2_MainCode.dll.bytes", b(64, 'b'), c(64, 'c');
  json doc = ValidDocument();
  const json entry = {{"sha256", kSha}, {"size", 9}};
  doc["files"][target] = entry;
  // Seven paths, of which the first two count as patches. The last is a patch of a patch: the path
  // it targets is itself in files, and it still must not count.
  for (const std::string& path :
       {ReleaseDocument::PatchPath(b, target), ReleaseDocument::PatchPath(c, target),
        "Patches/" + b + "/HotUpdate/unnamed.bytes",                           // names no file of the release
        "Patches/" + std::string(64, 'B') + "/" + target,                       // no digest
        "Patches/" + b + "x" + target,                                          // no folder after the digest
        std::string("Patches/notes.txt"), ReleaseDocument::PatchPath(b, ReleaseDocument::PatchPath(c, target))})
    doc["files"][path] = entry;
  const ReleaseDocument read = ReleaseDocument::Parse(View(doc.dump()));
  ASSERT_EQ(read.patches.size(), 1u) << "only the two well-formed patches of the named file";
  const auto& list = read.patches.at(target);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].from, b);
  EXPECT_EQ(list[0].path, "Patches/" + b + "/" + target);
  EXPECT_EQ(list[1].from, c);
  // The baseline file, the target and the seven paths above: 1 + 1 + 7 = 9.
  EXPECT_EQ(read.files.size(), 9u) << "every path is still a file";
  EXPECT_TRUE(ReleaseDocument::Parse(View(ValidDocument().dump())).patches.empty()) << "a document without patches";

  // Starts at 2 because the b and c patches are already there, and fills the list exactly to the
  // cap. The last digit of each digest comes from a ten-character string, so this works for a cap
  // of at most 10.
  for (size_t i = 2; i < ReleaseDocument::kMaxPatchesPerFile; ++i)
    doc["files"][ReleaseDocument::PatchPath(std::string(63, 'd') + "0123456789"[i], target)] = entry;
  EXPECT_EQ(ReleaseDocument::Parse(View(doc.dump())).patches.at(target).size(), ReleaseDocument::kMaxPatchesPerFile);
  // A digest not used before, so this adds an entry instead of replacing one.
  doc["files"][ReleaseDocument::PatchPath(std::string(64, 'e'), target)] = entry;
  EXPECT_THROW(ReleaseDocument::Parse(View(doc.dump())), ReleaseDocument::Refusal) << "one patch over the cap";
}

}  // namespace
}  // namespace hotshell
