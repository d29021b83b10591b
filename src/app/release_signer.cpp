/*
 * Builds the signed documents of a CDN folder in memory and reads back the ones already there. A
 * document is serialized once and the signature covers exactly those bytes, so the caller must
 * store the text unchanged. The release number is chosen by the caller, who can ask here which
 * numbers are already in use. Key generation is the one part that writes files.
 */
#include "app/release_signer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "features/launcher/release_document.h"
#include "services/crypto.h"
#include "services/fs.h"

namespace hotshell::app {

int64_t CurrentReleaseNumber(const std::string& cdnFolderPath) {
  const std::string path = cdnFolderPath + ReleaseDocument::kPath;
  if (!fs::Exists(path)) return 0;
  try {
    const Bytes text = fs::ReadAll(path);
    // A folder last signed in the format before app and folder were named still has a number
    // devices hold: the next release must pass it all the same.
    const nlohmann::json old = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    // The parse above returns a discarded value for broken text instead of throwing. is_object()
    // is then false, and ReleaseDocument::Parse below gets to report the error. A field of the
    // wrong type makes value() throw, which the catch below turns into the same refusal.
    if (old.is_object() && old.value("formatVersion", 0) == 1 && old.value("release", 0) > 0)
      return old.value("release", int64_t{0});
    return ReleaseDocument::Parse(text).release;
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the current release document " + path + " (" + e.what() +
                             "): its release number must be passed, so nothing is published");
  }
}

std::optional<RolloutDocument> CurrentRollout(const std::string& cdnFolderPath) {
  const std::string path = cdnFolderPath + RolloutDocument::kPath;
  if (!fs::Exists(path)) return std::nullopt;
  try {
    return RolloutDocument::Parse(fs::ReadAll(path));
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the rollout document " + path + " (" + e.what() + ")");
  }
}

int64_t HighestReleaseNumber(const std::string& cdnFolderPath) {
  // The candidate folder's name is appended directly, so it lies inside the CDN folder. A missing
  // document counts as 0: a folder at 7 with a candidate at 8 gives 8, without a candidate 7. An
  // unreadable document in either place throws.
  return std::max(CurrentReleaseNumber(cdnFolderPath), CurrentReleaseNumber(cdnFolderPath + RolloutDocument::kCandidateFolder));
}

namespace {
SignedRelease SignText(const std::string& privatePem, std::string document) {
  SignedRelease out;
  out.document = std::move(document);
  // The view borrows from out.document, so it is made after the move and the string must not
  // change until it is signed.
  const ByteView text(reinterpret_cast<const uint8_t*>(out.document.data()), out.document.size());
  // The newline ends the signature file's line; it is no part of the signature or of the signed
  // text.
  out.signature = crypto::SignEd25519(privatePem, text) + "\n";
  return out;
}
}  // namespace

SignedRelease SignRollout(const std::string& privatePem, const RolloutDocument& rollout) {
  return SignText(privatePem, rollout.Serialize());
}

SignedRelease SignRelease(const std::string& privatePem, const ReleaseNames& names,
                          const std::vector<std::pair<std::string, ByteView>>& files,
                          const std::set<std::string>& precompiled) {
  ReleaseDocument doc;
  doc.app = names.app;
  doc.folder = names.folder;
  doc.version = names.version;
  doc.release = names.number;
  doc.expires = names.expires;
  for (const auto& [path, bytes] : files) {
    // Hash and size are those of the stored bytes. The precompiled set only marks entries: a path
    // in it that is not in files adds nothing.
    ReleaseDocument::Entry entry{crypto::Sha256Hex(bytes), static_cast<int64_t>(bytes.size()), precompiled.count(path) > 0};
    // Keyed by path, so a path given twice keeps its last entry and counts once against the limit
    // below.
    doc.files[path] = entry;
  }
  if (doc.files.size() > ReleaseDocument::kMaxEntries)
    throw std::runtime_error("a signed release names at most " + std::to_string(ReleaseDocument::kMaxEntries) +
                             " files; this one has " + std::to_string(doc.files.size()));
  std::string document = doc.Serialize();
  // The size is known only after serializing, hence this second limit after the one on entries. A
  // document of exactly kMaxBytes is still accepted.
  if (document.size() > ReleaseDocument::kMaxBytes)
    throw std::runtime_error("the release document would exceed " + std::to_string(ReleaseDocument::kMaxBytes) + " bytes");
  return SignText(privatePem, std::move(document));
}

namespace {
// A new file only, created with its final mode: the private key is never readable by others,
// not even for a moment, and an existing key is never replaced by accident.
void WriteNew(const std::string& path, const std::string& text, mode_t mode) {
  // O_EXCL makes the open itself fail when the path exists, which also covers a file that appeared
  // after the caller's own check.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  // A short write counts as a failure, and fsync runs only once the whole text was taken. Success
  // therefore means that the text was handed to the disk, not just to the cache.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}
}  // namespace

int KeygenCommand(const std::string& out) {
  try {
    fs::CreateFolders(out);
    const std::string privatePath = fs::Join(out, "release-key.pem"), publicPath = fs::Join(out, "release-key.pub");
    // Either file alone is enough to refuse. Otherwise a leftover public key could end up beside a
    // private key it does not belong to.
    if (fs::Exists(privatePath) || fs::Exists(publicPath))
      throw std::runtime_error(out + " already holds a release key; keys are never overwritten");
    const crypto::KeyPair pair = crypto::GenerateEd25519();
    WriteNew(privatePath, pair.privatePem, 0600);
    WriteNew(publicPath, pair.publicHex + "\n", 0644);
    std::printf("private key: %s (keep it off the CDN and out of the app)\npublic key:  %s\n"
                "for resources/app.json:\n  \"releaseKey\": \"%s\"\n",
                privatePath.c_str(), publicPath.c_str(), pair.publicHex.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell keygen: %s\n", e.what());
    return 1;
  }
}

}  // namespace hotshell::app
