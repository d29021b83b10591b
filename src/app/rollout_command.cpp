// [SECTION] Finding the rollout
// [SECTION] Completing
// [SECTION] Changing
#include "app/rollout_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/release_signer.h"
#include "features/launcher/release_document.h"
#include "features/launcher/signed_json.h"
#include "services/crypto.h"
#include "services/fs.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;

// Written as release documents name files, relative to the folder, because it is compared with
// those names below.
constexpr const char* kConfigurationPath = "GameConf/hotUpdateConf.json";

// Borrows the string's bytes, so the string must outlive the view.
ByteView View(const std::string& text) { return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// [SECTION] Finding the rollout

// The CDN folder (a path ending in "/") below out/cdn/: the one named, else the only one that
// holds a rollout document.
std::string RolloutFolder(const RolloutOptions& o) {
  const std::string cdn = fs::Join(o.out, "cdn");
  if (!o.folder.empty()) {
    const std::optional<std::string> inside = fs::JoinInside(cdn, o.folder);
    if (!inside) throw std::runtime_error("--folder " + o.folder + " is not below " + cdn);
    // Callers append file paths directly to the result, so the closing slash is ensured here.
    return *inside + (inside->ends_with("/") ? "" : "/");
  }
  std::vector<std::string> found;
  std::error_code error;
  // The error_code forms don't throw: when out/cdn does not exist the loop is not entered, and the
  // message below says that no rollout was found.
  for (sfs::recursive_directory_iterator it(cdn, error), end; !error && it != end; it.increment(error)) {
    const sfs::path& path = it->path();
    // Two steps up from the file lead to the folder: cdn/a/GameConf/ and the document's name give
    // cdn/a/.
    if (path.filename() == sfs::path(RolloutDocument::kPath).filename() && path.parent_path().filename() == "GameConf")
      found.push_back(path.parent_path().parent_path().string() + "/");
  }
  if (found.empty()) throw std::runtime_error("no CDN folder below " + cdn + " holds a rollout (publish --rollout begins one)");
  // With several rollouts none is picked, since a change would be signed and written for the wrong
  // one.
  if (found.size() > 1) throw std::runtime_error("more than one CDN folder below " + cdn + " holds a rollout: name one with --folder");
  return found.front();
}

// The document of `folder`, when this key signed it.
RolloutDocument SignedRollout(const std::string& folder, const std::string& publicKey) {
  const std::string path = folder + RolloutDocument::kPath;
  const Bytes text = fs::ReadAll(path);
  const Bytes signature = fs::ReadAll(folder + RolloutDocument::kSignaturePath);
  // Checked on the bytes as stored, before parsing. ChangeRollout builds its next signed document
  // from this one, so content this key did not sign must not pass on under its signature.
  if (!signed_json::SignedByOneOf(text, signature, {publicKey}))
    throw std::runtime_error("the rollout document " + path + " is not signed by this key");
  return RolloutDocument::Parse(text);
}

// [SECTION] Completing

// The configuration as the folder serves it: a logo base that named the candidate folder names
// the folder itself.
Bytes ConfigurationForFolder(const Bytes& bytes) {
  nlohmann::json configuration = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  // Whatever has no text under cdn, broken JSON included, is returned byte for byte. The same goes
  // for a base that does not end in the candidate folder.
  if (!configuration.is_object() || !configuration.contains("cdn") || !configuration["cdn"].is_string()) return bytes;
  std::string base = configuration["cdn"].get<std::string>();
  if (!base.ends_with(RolloutDocument::kCandidateFolder)) return bytes;
  base.resize(base.size() - std::string(RolloutDocument::kCandidateFolder).size());
  configuration["cdn"] = base;
  // Writing the JSON again can change spacing and key order as well as the base, so the result no
  // longer has the hash the candidate's document lists.
  const std::string text = configuration.dump(2);
  return Bytes(text.begin(), text.end());
}

// The candidate's files copied into the folder, then its release document signed for the folder.
// Returns how many files were copied.
size_t MakeCandidateCurrent(const std::string& folder, const RolloutDocument& rollout, const std::string& pem,
                            const std::string& publicKey, int64_t expiresInSeconds) {
  const std::string candidateFolder = folder + RolloutDocument::kCandidateFolder;
  const Bytes text = fs::ReadAll(candidateFolder + ReleaseDocument::kPath);
  if (!signed_json::SignedByOneOf(text, fs::ReadAll(candidateFolder + ReleaseDocument::kSignaturePath), {publicKey}))
    throw std::runtime_error("the candidate's release document in " + candidateFolder + " is not signed by this key");
  const ReleaseDocument candidate = ReleaseDocument::Parse(text);
  // Ties the folder's content to the rollout: a candidate folder that holds another release by now
  // must not be completed in its name.
  if (candidate.release != rollout.candidate)
    throw std::runtime_error(candidateFolder + " holds release " + std::to_string(candidate.release) + ", not the rollout's " +
                             std::to_string(rollout.candidate));
  // The number in a folder may only rise: 8 over 7 goes on, 8 over 8 or over 9 is refused.
  if (const int64_t current = CurrentReleaseNumber(folder); current >= candidate.release)
    throw std::runtime_error(folder + " already holds release " + std::to_string(current));
  // Every file is read and checked before one is written.
  std::vector<std::pair<std::string, Bytes>> files;
  std::set<std::string> precompiled;
  for (const auto& [path, entry] : candidate.files) {
    const std::optional<std::string> source = fs::JoinInside(candidateFolder, path);
    if (!source) throw std::runtime_error("the candidate names a file outside its folder: " + path);
    Bytes bytes = fs::ReadAll(*source);
    if (const std::string reason = candidate.Check(path, bytes); !reason.empty())
      throw std::runtime_error(*source + " is not the candidate's file: " + reason);
    // Must come after the check, which compares the bytes with the candidate's own hash. The
    // changed bytes are hashed anew when the release is signed.
    if (path == kConfigurationPath) bytes = ConfigurationForFolder(bytes);
    if (entry.precompiled) precompiled.insert(path);
    files.emplace_back(path, std::move(bytes));
  }
  std::vector<std::pair<std::string, ByteView>> views;
  // The views borrow from files, which must not be altered until SignRelease has returned.
  for (const auto& [path, bytes] : files) views.emplace_back(path, bytes);
  // The candidate's document cannot simply be copied: the folder it names, its expiry and perhaps
  // the configuration's hash differ. App, version and release number carry over.
  const SignedRelease release = SignRelease(
      pem, {candidate.app, rollout.folder, candidate.version, candidate.release, Now() + expiresInSeconds}, views, precompiled);
  // As publish writes: the files, the configuration, then the document and its signature.
  std::stable_partition(files.begin(), files.end(), [](const auto& f) { return f.first != kConfigurationPath; });
  files.emplace_back(ReleaseDocument::kPath, Bytes(release.document.begin(), release.document.end()));
  files.emplace_back(ReleaseDocument::kSignaturePath, Bytes(release.signature.begin(), release.signature.end()));
  // The document and its signature stand last in the list, so when a write fails before them the
  // folder still has its previous document.
  for (const auto& [path, bytes] : files) {
    const std::string target = *fs::JoinInside(folder, path);
    fs::CreateFolders(sfs::path(target).parent_path().string());
    fs::WriteAtomic(target, bytes);
  }
  // Leaves out the document and the signature added above: 14 entries written means 12 files
  // copied.
  return files.size() - 2;
}

}  // namespace

// [SECTION] Changing

RolloutDocument ChangeRollout(const RolloutOptions& o) {
  // A negative percent means that none was given, while 0 is a real change. The three conditions
  // add up as 0 or 1: --percent 10 with --halt makes 2, no option makes 0, and both are refused.
  if ((o.percent >= 0) + o.halt + o.complete != 1)
    throw std::runtime_error("say one change: --percent P, --complete or --halt");
  if (o.percent > 100) throw std::runtime_error("--percent " + std::to_string(o.percent) + " is not from 0 to 100");
  const std::string folder = RolloutFolder(o);
  const Bytes pemBytes = fs::ReadAll(o.signKey);
  const std::string pem(pemBytes.begin(), pemBytes.end());
  const std::string publicKey = crypto::PublicKeyOf(pem);  // throws for a file that is no Ed25519 private key
  RolloutDocument rollout = SignedRollout(folder, publicKey);
  // Halted and complete are final states. Only an active rollout can be changed, and its percent
  // may go down as well as up.
  if (rollout.state != RolloutDocument::State::Active)
    throw std::runtime_error("the rollout of release " + std::to_string(rollout.candidate) + " is " +
                             RolloutDocument::StateName(rollout.state) + " already; publish --rollout begins another");
  if (o.percent >= 0) rollout.percent = o.percent;
  if (o.halt) rollout.state = RolloutDocument::State::Halted;
  if (o.complete) {
    // Runs before the rollout document is touched: when it throws, the stored document still says
    // active.
    MakeCandidateCurrent(folder, rollout, pem, publicKey, o.expiresInSeconds);
    rollout.state = RolloutDocument::State::Complete;
  }
  ++rollout.sequence;
  // Counted from now and not added to the old expiry, so each change renews the document's full
  // term.
  rollout.expires = Now() + o.expiresInSeconds;
  // Signed after the last change to rollout; a field set later would be in the returned value but
  // not in the signed text.
  const SignedRelease signedRollout = SignRollout(pem, rollout);
  fs::WriteAtomic(folder + RolloutDocument::kPath, View(signedRollout.document));
  fs::WriteAtomic(folder + RolloutDocument::kSignaturePath, View(signedRollout.signature));
  return rollout;
}

int RolloutCommand(const RolloutOptions& o) {
  try {
    // Returns only after both files are written, so the messages below describe what is stored.
    const RolloutDocument r = ChangeRollout(o);
    const std::string release = "release " + std::to_string(r.candidate);
    const std::string current = "release " + std::to_string(r.current);
    if (r.state == RolloutDocument::State::Halted)
      std::printf("%s halted: no device takes it, and devices that ran it go back to %s\n", release.c_str(), current.c_str());
    else if (r.state == RolloutDocument::State::Complete)
      std::printf("%s completed: it is the current release of %s for every device\n", release.c_str(), r.folder.c_str());
    else
      std::printf("%s beside %s: %d %% of devices take it\n", release.c_str(), current.c_str(), r.percent);
    // The casts are needed because int64_t is long on some platforms, while %lld takes long long.
    std::printf("rollout document sequence %lld signed, expires %lld\n", static_cast<long long>(r.sequence),
                static_cast<long long>(r.expires));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell rollout: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hotshell::app
