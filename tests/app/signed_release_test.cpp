// Signed releases against the loopback CDN: the sample game published with a key generated here,
// booted by fresh installs whose app knows the key, while the CDN plays the attacker.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/release_signer.h"
#include "app/sample_game_fixture.h"
#include "features/launcher/release_document.h"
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
    const std::string pem = keys / ("signer-" + std::to_string(++_published) + ".pem");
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
  bool Boot(const std::vector<std::string>& releaseKeys, bool fresh, const std::string& until = "") {
    EngineConfig config = _config;
    config.releaseKeys = releaseKeys;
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
  TempDir keys{"hotshell-signers"};  // off the output folder, as publish requires
  std::string keyFile = keys / "release-key.pem";
  std::string traceFile = out / "trace.jsonl";
  std::string signedRelease;

 private:
  EngineConfig _config;
  int _published = 0;
};

TEST_F(SignedRelease, AValidReleaseBootsAndCachedImagesAreCheckedAgain) {
  ASSERT_TRUE(Boot({key.publicHex}, true)) << "signed release, the app's key";
  EXPECT_FALSE(Mentioned("ReleaseCheck refused"));
  EXPECT_EQ(Settings::Main().GetString(std::string("releasenumber") + kFolder), "1");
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

// The second round: attacks that once got through. Each row is done to the CDN (or the device)
// after one good boot, then the app starts again; `holds` says what must be true after it.
TEST_F(SignedRelease, ReplaysPaddingPlantedStateAndAmbiguousDocumentsAreRefused) {
  const std::string conf = "GameConf/hotUpdateConf.json", bg = "StreamingAssets/kiln_bg.png";
  const std::string base = "AssetBundles/Android/1.0.1/base.bundle";
  // The served document rewritten (its text given to `change`) and signed again with the key.
  auto resign = [this](std::function<std::string(std::string)> change) {
    const Bytes old = fs::ReadAll(OnCdn(ReleaseDocument::kPath));
    const std::string text = change(std::string(old.begin(), old.end()));
    std::ofstream(OnCdn(ReleaseDocument::kPath), std::ios::trunc) << text;
    const ByteView view(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::ofstream(OnCdn(ReleaseDocument::kSignaturePath), std::ios::trunc) << crypto::SignEd25519(key.privatePem, view) << "\n";
  };
  auto edit = [](std::function<void(nlohmann::json&)> change) {
    return [change](std::string text) {
      nlohmann::json doc = nlohmann::json::parse(text);
      change(doc);
      return doc.dump(1);
    };
  };
  // The most bytes any request for `path` brought in since `from` trace events.
  auto mostBytes = [this](const std::string& path, size_t from) {
    int64_t most = 0;
    const auto events = TraceReader(traceFile).Events("request");
    for (size_t i = from; i < events.size(); ++i)
      if (events[i].value("url", std::string()).ends_with(path)) most = std::max(most, events[i].value("bytes", int64_t{0}));
    return most;
  };
  auto signedSize = [this](const std::string& path) {
    return ReleaseDocument::Parse(fs::ReadAll(OnCdn(ReleaseDocument::kPath))).files.at(path).size;
  };
  const std::string mainCode = std::string(kFolder) + "/" + kMainCode;  // code image URLs have "//" after the base
  const std::string folderKey = std::string("releasenumber") + kFolder;
  struct Case {
    const char* what;
    std::function<void()> attack;
    std::string until;                      // logged when the attack has been refused
    bool boots;                             // the game starts all the same
    std::function<void(size_t traced)> holds;
    bool onDevice = false;                  // done to the device: the second boot keeps its data
  } cases[] = {
      {"a weak key in app.json (the identity point) with a document signed R = identity, S = 0",
       [&] { std::ofstream(OnCdn(ReleaseDocument::kSignaturePath), std::ios::trunc) << "01" << std::string(126, '0'); },
       "", false, {}},
      {"a release signed for a staging folder, replayed at production",
       [&] { resign(edit([](nlohmann::json& d) { d["folder"] = "Kiln_kdemo_android_202612230000_2/"; d["release"] = 10; })); },
       "ReleaseCheck refused GameConf/release.json: the document is for the CDN folder", false,
       [&](size_t) { EXPECT_EQ(Settings::Main().GetString(folderKey), "1"); }, true},
      {"a release for another app under the same key",
       [&] { resign(edit([](nlohmann::json& d) { d["app"] = "Hotshell Team/Other Game"; })); },
       "ReleaseCheck refused GameConf/release.json: the document is for the app", false, {}},
      {"a document of the first format",
       [&] { resign(edit([](nlohmann::json& d) { d.erase("app"); d.erase("folder"); d["formatVersion"] = 1; })); },
       "ReleaseCheck refused GameConf/release.json: formatVersion 1 is not one this shell reads", false, {}},
      {"a document naming its release twice",
       [&] { resign([](std::string t) { return "{\"release\": 7," + t.substr(1); }); },
       "ReleaseCheck refused GameConf/release.json: member \"release\" appears twice", false, {}},
      {"a document listing a file twice",
       [&] {
         resign([&](std::string t) {
           const size_t at = t.find("\"" + std::string(kMainCode) + "\"");
           return t.insert(at, "\"" + std::string(kMainCode) + "\": {\"sha256\": \"" + std::string(64, '0') + "\", \"size\": 1}, ");
         });
       },
       std::string("member \"") + kMainCode + "\" appears twice", false, {}},
      {"a code image padded with 200 MiB, its length announced",
       [&] { cdn->SetFault(mainCode, Fault::Endless(200u << 20, true)); }, "connectError", false,
       [&](size_t traced) { EXPECT_LE(mostBytes(kMainCode, traced), signedSize(kMainCode) + 1); }},
      {"the configuration served as 1 GiB with no length",
       [&] { cdn->SetFault(std::string(kFolder) + conf, Fault::Endless(uint64_t{1} << 30, false)); },
       "ReleaseCheck refused GameConf/hotUpdateConf.json: the body exceeds 65536 bytes", false,
       [&](size_t traced) { EXPECT_LE(mostBytes(conf, traced), 65536); }},
      {"a base archive padded with 300 MiB, no length",
       [&] { cdn->SetFault(std::string(kFolder) + base, Fault::Endless(300u << 20, false)); }, "ERROR/", false,
       [&](size_t traced) { EXPECT_LE(mostBytes(base, traced), signedSize(base) + 1); }},
      {"a code image padded with 100 MiB, trickled at 2 KiB/s",
       [&] {
         Fault f = Fault::Endless(100u << 20, false);
         f.trickleBytes = 2048;
         f.trickleEvery = std::chrono::milliseconds(1000);
         cdn->SetFault(mainCode, f);
       },
       "connectError", false,
       [&](size_t traced) { EXPECT_LE(mostBytes(kMainCode, traced), signedSize(kMainCode) + 1); }},
      {"a verified configuration served as charset=UTF-16",
       [&] { cdn->SetFault(std::string(kFolder) + conf, Fault::ContentType("application/json; charset=UTF-16")); }, "",
       true, {}},
      {"a background swapped on the device",
       [&] { fs::WriteAtomic(data / "kiln_bg.png", fs::ReadAll(OnCdn("StreamingAssets/game_logo.png"))); },
       "", true,
       [&](size_t) {
         EXPECT_TRUE(Mentioned("is not the one a signed release named; not shown"));
         EXPECT_EQ(fs::ReadAll(data / "kiln_bg.png"), fs::ReadAll(OnCdn(bg))) << "fetched again";
       },
       true},
      {"a release number planted while the app had no key",
       [&] { Settings::Main().SetString(folderKey, "9223372036854775807"); }, "", true,
       [&](size_t) { EXPECT_EQ(Settings::Main().GetString(folderKey), "1"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(signedRelease);
    cdn->ClearFaults();
    const bool weakKey = &c == &cases[0];
    const bool unsignedEra = &c == &cases[std::size(cases) - 1];
    ASSERT_TRUE(Boot(unsignedEra ? std::vector<std::string>{} : std::vector<std::string>{key.publicHex}, true));
    c.attack();
    const size_t traced = TraceReader(traceFile).Events("request").size();
    if (weakKey) {
      // Such a key is refused when the app starts: nothing is fetched with it.
      try {
        Boot({"01" + std::string(62, '0')}, false);
        ADD_FAILURE() << "the app started with a weak key";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("is no usable Ed25519 public key"), std::string::npos) << e.what();
      }
      continue;
    }
    EXPECT_EQ(Boot({key.publicHex}, !c.onDevice, c.until), c.boots);
    if (!c.until.empty()) {
      EXPECT_TRUE(Mentioned(c.until));
    }
    if (c.holds) c.holds(traced);
  }
}

// Game code reads the launcher's keys but cannot write or delete them: a code image that could
// would lock the app out of every honest release.
TEST_F(SignedRelease, GameCodeCannotChangeTheLaunchersKeys) {
  ASSERT_TRUE(Boot({key.publicHex}, true));
  auto& runtime = hotload::Runtime::Main();
  for (const std::string& call : {std::string("SetString('releasenumber") + kFolder + "', '9223372036854775807')",
                                  std::string("DeleteKey('aotversion')"), std::string("SetString('assemblyversionMainCode.dll.bytes', '')"),
                                  std::string("SetString('aotbgpath', '../x')")}) {
    try {
      runtime.Execute("Hotshell.Engine.Settings." + call, "game");
      ADD_FAILURE() << call << " was allowed";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("is a key of the launcher"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Settings::Main().GetString(std::string("releasenumber") + kFolder), "1");
  const Value read = runtime.Execute(
      "Hotshell.Engine.Settings.SetString('score', '3') return Hotshell.Engine.Settings.GetString('aotversion')", "game");
  EXPECT_EQ(ValueTraits<std::string>::From(read), Settings::Main().GetString("aotversion"))
      << "its own keys stay writable, the launcher's readable";
  EXPECT_EQ(Settings::Main().GetString("score"), "3");
  // Without a key the store is the game's as it always was.
  ASSERT_TRUE(Boot({}, true));
  hotload::Runtime::Main().Execute("Hotshell.Engine.Settings.SetString('aotversion', 'x')", "game");
  EXPECT_EQ(Settings::Main().GetString("aotversion"), "x");
}

// publish keeps private keys off the CDN: one among the game's files, or the signing key itself
// below the output folder, stops it before anything is written; a key others can read passes
// with a warning.
TEST_F(SignedRelease, PublishKeepsPrivateKeysOffTheCdn) {
  const std::string project = out / "project";
  const std::string document = OnCdn(ReleaseDocument::kPath);
  struct Case {
    const char* what;
    std::string keyFile;
    sfs::perms mode;
    std::function<void()> prepare;
    std::string error;    // empty: publishes
    std::string warning;  // expected among the warnings; empty: none
  } cases[] = {
      {"a key among the game's data files", keys / "a.pem", sfs::perms::owner_read | sfs::perms::owner_write,
       [&] { std::ofstream(project + "/data/GameData/deploy.pem") << other.privatePem; },
       "GameData/deploy.pem holds a PEM private key", ""},
      {"the signing key inside the output folder", out / "cdn/release-key.pem",
       sfs::perms::owner_read | sfs::perms::owner_write, [] {}, "is inside the output folder", ""},
      {"a signing key others can read", keys / "b.pem", sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::others_read,
       [] {}, "", "can be read by other users"},
      {"a private signing key", keys / "c.pem", sfs::perms::owner_read | sfs::perms::owner_write, [] {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sfs::remove_all(project);
    sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
    c.prepare();
    std::ofstream(c.keyFile) << key.privatePem;
    sfs::permissions(c.keyFile, c.mode);
    const Bytes before = fs::ReadAll(document);
    app::PublishOptions o = Publishing(true, "");
    o.project = project;
    o.signKey = c.keyFile;
    o.force = true;
    app::Publisher publisher(o);
    try {
      publisher.Publish();
      EXPECT_TRUE(c.error.empty()) << "published";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_FALSE(c.error.empty()) << e.what();
      EXPECT_EQ(fs::ReadAll(document), before) << "nothing was written";
    }
    const std::vector<std::string>& warnings = publisher.warnings();
    EXPECT_EQ(warnings.size(), c.warning.empty() ? 0u : 1u);
    if (!c.warning.empty() && !warnings.empty()) {
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
    sfs::remove(c.keyFile);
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
