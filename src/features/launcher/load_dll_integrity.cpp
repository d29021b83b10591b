// The image envelope: digest check against the manifest, code image wrapping. The gzip layer comes
// off in the reads themselves (Decompress, load_dll_fetch.cpp).
#include <optional>
#include <system_error>
#include <thread>

#include "engine/log.h"
#include "features/launcher/load_dll.h"
#include "services/codec.h"
#include "services/fs.h"

namespace hotshell {

std::string LoadDll::CalculateMD5(ByteView data) const { return codec::Md5Hex(data); }

std::string LoadDll::ExpectedDigest(const std::string& fileName, ImageKind kind) const {
  std::string expected;
  if (auto it = md5.find(fileName); it != md5.end()) expected = it->second;
  if (kind == ImageKind::Code && IsMainCode(fileName) && !hotUpdateData.mainversionmd5.empty())
    expected = hotUpdateData.mainversionmd5;
  return expected;
}

bool LoadDll::CheckDigest(const std::string& fileName, const Bytes& bytes, ImageKind kind, const std::string& url) {
  const std::string expected = ExpectedDigest(fileName, kind);
  const std::string actual = CalculateMD5(bytes);
  // No expected digest at all never matches: `actual` is never empty.
  if (actual == expected) return true;
  const char* prefix =
      kind == ImageKind::Metadata ? "LoadMetadataForAOTAssembliesFromWeb Error Name:" : "LoadAssemblyCSharp Error Name:";
  Debug::LogError(prefix + fileName + "  MD5: " + actual + " TargetMD5: " + expected + " url: " + url);
  DeleteCachedCopy(fileName);
  Restart();
  return false;
}

bool LoadDll::AcceptArchive(const std::string& url, const Bytes& bytes, const Validators& seen) {
  // A signed archive is read twice over, for its SHA-256 and for its MD5: the two side by side.
  std::optional<std::string> digest;
  std::thread worker;
  if (Signed() && md5.count("base.bundle") > 0) {
    try {
      worker = std::thread([&digest, &bytes] {
        try {
          digest = codec::Md5Hex(bytes);
        } catch (const std::exception&) {  // worked out again below, where a failure is reported
        }
      });
    } catch (const std::system_error&) {  // no thread to be had: one after the other
    }
  }
  const bool accepted = AcceptFetched(url, bytes, "", seen);
  if (worker.joinable()) worker.join();
  return accepted && CheckArchiveDigest(bytes, url, digest ? &*digest : nullptr);
}

bool LoadDll::CheckArchiveDigest(const Bytes& bytes, const std::string& url, const std::string* computed) {
  const auto listed = md5.find("base.bundle");
  if (listed == md5.end()) return true;  // a manifest that predates the archive's digest
  const std::string actual = computed ? *computed : CalculateMD5(bytes);
  if (actual == listed->second) return true;
  // Most likely an edge still serving the previous release's archive: the restart's backoff
  // gives it time to catch up.
  Debug::LogError("LoadGame Error Name:base.bundle  MD5: " + actual + " TargetMD5: " + listed->second + " url: " + url);
  Restart();
  return false;
}

void LoadDll::DeleteCachedCopy(const std::string& fileName) const {
  const std::optional<std::string> cached = CachePath(fileName);
  if (!cached) return;
  try {
    fs::Delete(*cached);
  } catch (const std::exception& e) {
    // A copy that cannot go (read-only folder, file in use) must not stop the boot: the restart
    // fetches the image again, and this line says why the bad copy is still there.
    Debug::LogError("DeleteCachedCopy: " + std::string(e.what()));
  }
}

Bytes LoadDll::Unwrap(const Bytes& bytes) {
  const ByteView image = UnwrapView(bytes);
  return Bytes(image.begin(), image.end());
}

ByteView LoadDll::UnwrapView(ByteView bytes) {
  constexpr size_t kHead = 33, kTail = 18;
  if (bytes.size() < kHead + kTail)
    throw std::runtime_error("wrapped code image of " + std::to_string(bytes.size()) + " bytes is shorter than " +
                             std::to_string(kHead + kTail));
  return bytes.subspan(kHead, bytes.size() - kHead - kTail);
}

}  // namespace hotshell
