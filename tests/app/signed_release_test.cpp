// Signed releases against the loopback CDN: the sample game published with a key generated here,
// booted by fresh installs whose app knows the key, while the CDN plays the attacker.
#include <filesystem>
#include <fstream>

#include "app/release_signer.h"
#include "app/sample_game_fixture.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "services/settings.h"
#include "services/trace.h"
#include "support/trace_reader.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;

constexpr const char* kFolder = "Kiln_kdemo_android_202612230000_1/";
constexpr const char* kMainCode = "HotUpdate/1.0.1_MainCode.dll.bytes";

class SignedRelease : public SampleGameTest {
 protected:
  void Configure(EngineConfig& config) override {
    SampleGameTest::Configure(config);
    _config = config;
  }

  void SetUp() override {
    SampleGameTest::SetUp();
    trace::Open(traceFile);
    std::ofstream(keyFile) << key.privatePem;
    signedRelease = Publish(key, 0);
  }

  void TearDown() override {
    trace::Close();
    SampleGameTest::TearDown();
  }

  // Publishes the sample game signed with `signer` over the CDN folder and keeps a copy of it.
  std::string Publish(const crypto::KeyPair& signer, int64_t expiresIn, bool precompile = false) {
    const std::string pem = out / ("signer-" + std::to_string(++_published) + ".pem");
    std::ofstream(pem) << signer.privatePem;
    app::PublishOptions o = Publishing(true, "");
    o.signKey = pem;
    o.expiresInSeconds = expiresIn ? expiresIn : 30 * 86400;
    o.precompile = precompile;
    o.force = precompile;  // the same version with other code images
    app::Publisher(o).Publish();
    const std::string copy = out / ("release-" + std::to_string(_published));
    sfs::copy(out / "cdn", copy, sfs::copy_options::recursive);
    return copy;
  }

  void Serve(const std::string& release) {
    sfs::remove_all(out / "cdn");
    sfs::copy(release, out / "cdn", sfs::copy_options::recursive);
  }
  std::string OnCdn(const std::string& path) const { return out / ("cdn/" + std::string(kFolder) + path); }

  // The app started on this device (fresh: cache and settings gone) with these release keys,
  // run until the game is ready or `until` is logged. True when the game is ready.
  bool Boot(const std::vector<std::string>& keys, bool fresh, const std::string& until = "") {
    EngineConfig config = _config;
    config.releaseKeys = keys;
    Restart(config, [&] {
      if (fresh)
        for (const auto& entry : sfs::directory_iterator(data.path())) sfs::remove_all(entry.path());
    });
    SceneManager::LoadScene("Start_HotFix");
    auto ready = [&] { return CountLogged(kGameReady) > 0; };
    engine.RunUntil([&] { return ready() || (!until.empty() && Mentioned(until)); }, 3000);
    return ready();
  }

  bool Mentioned(const std::string& text) const {
    for (const LogEntry& e : log)
      if (e.condition.find(text) != std::string::npos) return true;
    return false;
  }

  crypto::KeyPair key = crypto::GenerateEd25519(), other = crypto::GenerateEd25519();
  std::string keyFile = out / "release-key.pem";
  std::string traceFile = out / "trace.jsonl";
  std::string signedRelease;

 private:
  EngineConfig _config;
  int _published = 0;
};

TEST_F(SignedRelease, AValidReleaseBootsAndCachedImagesAreCheckedAgain) {
  ASSERT_TRUE(Boot({key.publicHex}, true)) << "signed release, the app's key";
  EXPECT_FALSE(Mentioned("ReleaseCheck refused"));
  EXPECT_EQ(Settings::Main().GetString("releasenumber"), "1");
  // A cached image changed on the device is refused, dropped and fetched again.
  Bytes cached = fs::ReadAll(data / "MainCode.dll.bytes");
  cached[cached.size() / 2] ^= 0x01;
  fs::WriteAtomic(data / "MainCode.dll.bytes", cached);
  ASSERT_TRUE(Boot({key.publicHex}, false));
  EXPECT_TRUE(Mentioned(std::string("ReleaseCheck refused ") + kMainCode + ": SHA-256"));
  EXPECT_EQ(fs::ReadAll(OnCdn(kMainCode)), fs::ReadAll(data / "MainCode.dll.bytes"));
  // A key rotation: the app knows the new key and the old; either signs.
  EXPECT_TRUE(Boot({other.publicHex, key.publicHex}, true));
}

// Each attack leaves the game unstarted, says which file and why, caches nothing of it, and
// records the refusal in the trace.
TEST_F(SignedRelease, WhatACompromisedCdnServesIsRefused) {
  const std::string bg = "StreamingAssets/kiln_bg.png", base = "AssetBundles/Android/1.0.1/base.bundle";
  auto tamper = [this](const std::string& path) {
    return [this, path] {
      Bytes bytes = fs::ReadAll(OnCdn(path));
      bytes[bytes.size() / 2] ^= 0x20;
      fs::WriteAtomic(OnCdn(path), bytes);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> attack;
    std::string refused;  // the start of the error line's reason
    std::string cache;    // a cache name that must not hold the file
  } cases[] = {
      {"an unsigned CDN", [this] { sfs::remove(OnCdn("GameConf/release.json")); },
       "ReleaseCheck refused GameConf/release.json: not served", ""},
      {"an oversized document",
       [this] { std::ofstream(OnCdn("GameConf/release.json"), std::ios::app) << std::string(5u << 20, ' '); },
       "ReleaseCheck refused GameConf/release.json: the body exceeds 4194304 bytes", ""},
      {"a code image", tamper(kMainCode), std::string("ReleaseCheck refused ") + kMainCode + ": SHA-256",
       "MainCode.dll.bytes"},
      {"the base archive", tamper(base), "ReleaseCheck refused " + base + ": SHA-256", ""},
      {"the background", tamper(bg), "ReleaseCheck refused " + bg + ": SHA-256", "kiln_bg.png"},
      {"the configuration",
       [this] { std::ofstream(OnCdn("GameConf/hotUpdateConf.json"), std::ios::app) << " "; },
       "ReleaseCheck refused GameConf/hotUpdateConf.json: size", ""},
      {"a document signed by another key",
       [this] { Serve(Publish(other, 0)); }, "ReleaseCheck refused GameConf/release.json: the signature is not by", ""},
      {"an expired document", [this] { Serve(Publish(key, -60)); },
       "ReleaseCheck refused GameConf/release.json: the document expired", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(signedRelease);
    c.attack();
    const size_t refusals = TraceReader(traceFile).Events("release_refused").size();
    EXPECT_FALSE(Boot({key.publicHex}, true, c.refused));
    EXPECT_TRUE(Mentioned(c.refused));
    if (!c.cache.empty()) {
      EXPECT_FALSE(fs::Exists(data / c.cache));
    }
    EXPECT_GT(TraceReader(traceFile).Events("release_refused").size(), refusals);
  }
}

TEST_F(SignedRelease, AReleaseOlderThanOneAcceptedOrMissingAFileDoesNotBoot) {
  const std::string newer = Publish(key, 0);  // release 2
  Serve(newer);
  ASSERT_TRUE(Boot({key.publicHex}, true));
  Serve(signedRelease);  // release 1 again: a rollback
  EXPECT_FALSE(Boot({key.publicHex}, false, "ReleaseCheck refused"));
  EXPECT_TRUE(Mentioned("ReleaseCheck refused GameConf/release.json: release 1 is older than release 2"));

  Serve(newer);
  sfs::remove(OnCdn(kMainCode));  // named by the document, not served
  const size_t restarts = TraceReader(traceFile).Events("restart").size();
  EXPECT_FALSE(Boot({key.publicHex}, true, "connectError"));
  engine.RunUntil([&] { return TraceReader(traceFile).Events("restart").size() > restarts + 2; }, 3000);
  EXPECT_EQ(CountLogged(kGameReady), 0u);
  EXPECT_FALSE(fs::Exists(data / "MainCode.dll.bytes"));
}

TEST_F(SignedRelease, PrecompiledChunksLoadOnlyFromASignedRelease) {
  Serve(Publish(key, 0, true));
  const Bytes image = fs::ReadAll(OnCdn(kMainCode));
  ASSERT_TRUE(Boot({key.publicHex}, true)) << "signed, the document names the chunks";
  EXPECT_FALSE(Boot({}, true, "precompiled chunks are not accepted")) << "the same chunks, no key";
  EXPECT_TRUE(Mentioned("precompiled chunks are not accepted by this runtime"));
  EXPECT_EQ(fs::ReadAll(OnCdn(kMainCode)), image);
}

// The content store: a base archive the release names is kept under its SHA-256 and a later boot
// takes it from disk with no request; a store entry damaged on the device is dropped and fetched.
// An edge that lags behind the release keeps serving the old file: after the first refusal the
// retries ask whether it changed (If-None-Match, or If-Modified-Since when the CDN sends no ETag)
// and are refused on the 304, without the file's bytes again.
TEST_F(SignedRelease, ARefusedFileIsNotDownloadedAgainWhileUnchanged) {
  struct Row {
    const char* what;
    std::string file;
    bool lastModifiedOnly;
  } rows[] = {
      {"the base archive", "AssetBundles/Android/1.0.1/base.bundle", false},
      {"the main code image", kMainCode, false},
      {"the main code image, by its time", kMainCode, true},
  };
  for (const Row& row : rows) {
    Serve(signedRelease);
    Bytes stale = fs::ReadAll(OnCdn(row.file));
    stale[stale.size() / 2] ^= 0x20;
    fs::WriteAtomic(OnCdn(row.file), stale);
    if (row.lastModifiedOnly) cdn->SetFault(kFolder + row.file, Fault::NoEtag());
    const size_t before = TraceReader(traceFile).Events("request").size();
    EXPECT_FALSE(Boot({key.publicHex}, true, "unchanged since it was refused")) << row.what;
    EXPECT_TRUE(Mentioned("ReleaseCheck refused " + row.file + ": unchanged since it was refused (SHA-256"))
        << row.what;
    size_t whole = 0, unchanged = 0;
    const auto requests = TraceReader(traceFile).Events("request");
    for (size_t i = before; i < requests.size(); ++i) {
      const auto& e = requests[i];
      if (e.value("url", "").find(row.file) == std::string::npos) continue;
      if (e.value("status", 0) == 304) ++unchanged;
      else if (e.value("bytes", size_t{0}) == stale.size()) ++whole;
    }
    EXPECT_EQ(whole, 1u) << row.what;
    EXPECT_GE(unchanged, 1u) << row.what;
    cdn->ClearFaults();
  }
}

TEST_F(SignedRelease, TheBaseArchiveComesFromTheStoreWhenTheReleaseNamesIt) {
  const std::string base = std::string(kFolder) + "AssetBundles/Android/1.0.1/base.bundle";
  const Bytes archive = fs::ReadAll(OnCdn("AssetBundles/Android/1.0.1/base.bundle"));
  const std::string entry = data / ("store/" + crypto::Sha256Hex(archive));
  auto lastSaved = [this] {
    const auto started = TraceReader(traceFile).Events("game_started");
    return started.empty() ? int64_t{-1} : started.back().value("bytes_saved", int64_t{-1});
  };
  struct Case {
    const char* what;
    bool fresh;                                  // cache, settings and store gone
    std::function<void()> onDevice;              // done to the device before the boot
    size_t archiveRequests;
    int64_t saved;
  } cases[] = {
      {"a fresh install: a miss, downloaded and kept", true, [] {}, 1, 0},
      {"the next boot: a hit, no request", false, [] {}, 0, static_cast<int64_t>(archive.size())},
      {"a damaged entry: dropped, downloaded again", false,
       [&] {
         Bytes damaged = fs::ReadAll(entry);
         damaged[damaged.size() / 3] ^= 0x04;
         fs::WriteAtomic(entry, damaged);
       },
       1, 0},
      {"an entry cut short: dropped, downloaded again", false,
       [&] { fs::WriteAtomic(entry, ByteView(archive.data(), archive.size() / 2)); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.onDevice();
    const size_t before = cdn->RequestCount(base);
    ASSERT_TRUE(Boot({key.publicHex}, c.fresh));
    EXPECT_EQ(cdn->RequestCount(base) - before, c.archiveRequests);
    EXPECT_EQ(lastSaved(), c.saved);
    EXPECT_EQ(fs::ReadAll(entry), archive) << "the store holds the verified archive after the boot";
  }
  // Without a key the store is neither read nor written: the archive is requested as before.
  const size_t before = cdn->RequestCount(base);
  ASSERT_TRUE(Boot({}, true));
  EXPECT_EQ(cdn->RequestCount(base) - before, 1u);
  EXPECT_FALSE(sfs::exists(data / "store"));
}

}  // namespace
}  // namespace hotshell::testing
