// The boot against parts no one here wrote: Debian's nginx as the CDN in its usual set-ups, TLS
// with a team's own CA, and a phone's storage that fills up or turns read-only. Each row boots the
// real hotshell binary and checks the exit, the game (or the line that says why not), and the data
// folder as the fault suite does.
//
// [SECTION] nginx set-ups (and a caching edge)
// [SECTION] TLS with a private CA
// [SECTION] Storage faults
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "faults/boot_harness.h"
#include "realworld/nginx_server.h"
#include "services/codec.h"
#include "support/small_tmpfs.h"

namespace hotshell::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Beside each text the boot reads, its gzip file (what gzip_static serves).
void GzipSiblings(const BootRig& rig) {
  for (const char* text : {"GameConf/hotUpdateConf.json", "HotUpdate/dll_1.0.1.json"}) {
    const std::string file = rig.served() + "/" + rig.PathOf(text);
    const std::string plain = ReadText(file);
    const Bytes packed = codec::GzipDeflate(ByteView(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    WriteText(file + ".gz", std::string(packed.begin(), packed.end()));
  }
}

void ExpectGameAndSoundFolder(const BootRig& rig, const BootOutcome& boot, const std::string& row) {
  EXPECT_EQ(boot.child.exitCode, 0) << row << ": " << boot.child.Describe();
  EXPECT_TRUE(boot.Logged("Kiln: game ready (version 1.0.1 from the CDN)")) << row << "\n" << boot.log.substr(0, 3000);
  for (const std::string& p : CheckDataFolder(rig.data(), true, false)) ADD_FAILURE() << row << ": " << p;
}

// [SECTION] nginx set-ups

TEST(RealWorldNginx, TheGameBootsFromEachUsualSetUp) {
  struct Row {
    const char* name;
    const char* directives;
    bool gzipSiblings;
  } rows[] = {
      {"plain, keep-alive", "keepalive_timeout 60s;", false},
      {"gzip on the fly", "gzip on; gzip_types *; gzip_min_length 0; gzip_proxied any;", false},
      // Sends the .gz file with Content-Encoding: gzip whatever the request asked for.
      {"gzip_static always", "gzip_static always;", true},
      {"no ETags", "etag off;", false},
      {"no ranges, expires", "max_ranges 0; expires 1h;", false},
  };
  for (const Row& row : rows) {
    BootRig rig(Releases::Get().v1);
    if (row.gzipSiblings) GzipSiblings(rig);
    std::string whyNot;
    auto nginx = NginxServer::Start({rig.served(), row.directives, "", "", ""}, whyNot);
    if (!nginx) GTEST_SKIP() << whyNot;
    rig.UseServer(nginx->BaseUrl());
    BootOptions o;
    o.seconds = 15;
    const BootOutcome boot = rig.Boot(o);
    ExpectGameAndSoundFolder(rig, boot, row.name);
  }
}

// An nginx edge that caches what it fetches for two seconds (the answers `valid` names: "200 404")
// in front of an nginx origin serving the rig's folder; the rig's boots ask the edge.
struct CachingEdge {
  std::unique_ptr<NginxServer> origin, edge;
  TempDir cache{"hotshell-edge-cache"};
  std::string whyNot;  // when either cannot run here
  CachingEdge(BootRig& rig, const std::string& valid) {
    origin = NginxServer::Start({rig.served(), "", "", "", ""}, whyNot);
    if (!origin) return;
    const std::string pass = "location / { proxy_pass " + origin->BaseUrl() + "; proxy_cache edge; proxy_cache_valid " +
                             valid + " 2s; }";
    edge = NginxServer::Start({rig.served(), pass, "proxy_cache_path " + cache.path() + " keys_zone=edge:1m;", "", ""},
                              whyNot);
    if (edge) rig.UseServer(edge->BaseUrl());
  }
};

// A caching edge in front of the origin that asked for the new manifest before the origin had it:
// it serves its cached 404 for two seconds more. The boot retries with the backoff, says why each
// run, and reaches the game in the same run once the edge asks the origin again.
TEST(RealWorldNginx, AnEdgeThatCachedA404RecoversWithTheBackoff) {
  BootRig rig(Releases::Get().v1);
  const CachingEdge cdn(rig, "200 404");
  if (!cdn.edge) GTEST_SKIP() << cdn.whyNot;
  const std::string manifest = rig.served() + "/" + rig.PathOf("HotUpdate/dll_1.0.1.json");
  const std::string url = cdn.edge->BaseUrl() + rig.PathOf("HotUpdate/dll_1.0.1.json");
  fs::rename(manifest, manifest + ".later");
  ASSERT_EQ(std::system(("curl -s -o /dev/null " + url).c_str()), 0);  // the edge now holds a 404
  fs::rename(manifest + ".later", manifest);
  BootOptions o;
  o.seconds = 15;
  const BootOutcome boot = rig.Boot(o);
  ExpectGameAndSoundFolder(rig, boot, "edge with a cached 404");
  EXPECT_GT(boot.Count("restart"), 0u);
  EXPECT_TRUE(boot.Logged("Fetch failed: " + url + ": HTTP/1.1 404 Not Found")) << boot.log.substr(0, 3000);
}

// An edge still serving an older release's archive at the path beside the new code: the device
// finds it against the manifest's digest, restarts with the backoff, and starts the game in the
// same run once the edge fetches the archive again.
TEST(RealWorldNginx, AnEdgeServingAnotherReleasesArchiveIsRefused) {
  BootRig rig(Releases::Get().v1);
  const CachingEdge cdn(rig, "200");
  if (!cdn.edge) GTEST_SKIP() << cdn.whyNot;
  // The older archive: the same entries in other bytes (a zip comment), so it opens and starts
  // the game; only its digest tells it apart.
  const std::string relative = "AssetBundles/Android/1.0.1/base.bundle";
  const std::string archive = rig.served() + "/" + rig.PathOf(relative);
  const std::string current = ReadText(archive);
  ASSERT_GE(current.size(), 22u);
  ASSERT_EQ(current.substr(current.size() - 2), std::string(2, '\0')) << "an archive with a comment already";
  const std::string comment = "an older release";
  std::string older = current;
  older[older.size() - 2] = static_cast<char>(comment.size());
  WriteText(archive, older + comment);
  const std::string url = cdn.edge->BaseUrl() + rig.PathOf(relative);
  ASSERT_EQ(std::system(("curl -s -o /dev/null " + url).c_str()), 0);  // the edge now holds it
  WriteText(archive, current);
  BootOptions o;
  o.seconds = 15;
  const BootOutcome boot = rig.Boot(o);
  ExpectGameAndSoundFolder(rig, boot, "edge with an older archive");
  EXPECT_GT(boot.Count("restart"), 0u);
  EXPECT_TRUE(boot.Logged("LoadGame Error Name:base.bundle  MD5: ")) << boot.log.substr(0, 3000);
}

// [SECTION] TLS with a private CA

// A CA of the team's own and a certificate for 127.0.0.1 signed by it, made with openssl.
struct PrivateCa {
  TempDir dir{"hotshell-ca"};
  std::string ca, certificate, key, pin;  // pin: base64 SHA-256 of the server's public key
  bool made = false;

  PrivateCa() {
    const std::string d = dir.path();
    WriteText(d + "/ext", "subjectAltName=IP:127.0.0.1\n");
    const std::string quiet = " >/dev/null 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    made = std::system(("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                        "/ca.pem -days 2 -subj /CN=Team-CA" + quiet).c_str()) == 0 &&
           std::system(("openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
                        "/server.csr -subj /CN=127.0.0.1" + quiet).c_str()) == 0 &&
           std::system(("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                        "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext -out " + d + "/server.pem" + quiet)
                           .c_str()) == 0 &&
           std::system(("openssl pkey -in " + d + "/server.key -pubout -outform der | openssl dgst -sha256 -binary"
                        " | base64 > " + d + "/pin").c_str()) == 0;
    ca = d + "/ca.pem";
    certificate = d + "/server.pem";
    key = d + "/server.key";
    pin = ReadText(d + "/pin");
    while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
  }
};

TEST(RealWorldTls, ATeamCaIsTrustedAndARefusalSaysWhy) {
  PrivateCa ca;
  ASSERT_TRUE(ca.made) << "openssl could not make the test CA";
  struct Row {
    const char* name;
    bool caFile;
    std::string pin;         // empty: no pinning
    const char* refusal;     // nullptr: the game starts; else a part of the warning line
  } rows[] = {
      {"the team's CA", true, "", nullptr},
      {"the team's CA, the right pin", true, ca.pin, nullptr},
      {"no CA configured", false, "", "unable to get local issuer certificate"},
      {"another key pinned", true, "sha256//" + std::string(43, 'A') + "=", "pinned public key"},
  };
  for (const Row& row : rows) {
    BootRig rig(Releases::Get().v1);
    std::string whyNot;
    auto nginx = NginxServer::Start({rig.served(), "", "", ca.certificate, ca.key}, whyNot);
    if (!nginx) GTEST_SKIP() << whyNot;
    rig.UseServer(nginx->BaseUrl());
    fs::copy_file(ca.ca, rig.resources() + "/team-ca.pem", fs::copy_options::overwrite_existing);
    rig.EditApp([&](nlohmann::json& app) {
      if (row.caFile) app["tls"]["caFile"] = "team-ca.pem";
      if (!row.pin.empty()) app["tls"]["pinnedKeys"] = {row.pin};
    });
    BootOptions o;
    o.seconds = row.refusal ? 4 : 15;
    if (row.refusal) o.untilLog = "LoadDll restart 4 in a row";  // the first to wait
    const BootOutcome boot = rig.Boot(o);
    if (!row.refusal) {
      ExpectGameAndSoundFolder(rig, boot, row.name);
      continue;
    }
    EXPECT_EQ(boot.child.exitCode, 0) << row.name << ": " << boot.child.Describe();
    EXPECT_FALSE(boot.GameReady()) << row.name;
    const std::string line = "Fetch failed: " + nginx->BaseUrl();
    const size_t at = boot.log.find(line);
    ASSERT_NE(at, std::string::npos) << row.name << "\n" << boot.log.substr(0, 3000);
    const std::string warning = boot.log.substr(at, boot.log.find('\n', at) - at);
    EXPECT_NE(warning.find(row.refusal), std::string::npos) << row.name << ": " << warning;
    EXPECT_NE(boot.log.rfind("\"level\":\"warning\"", at), std::string::npos) << row.name;
  }
}

// [SECTION] Storage faults

// A data folder on a small tmpfs of its own over the rig's folder; skips without root.
struct StorageRig {
  BootRig rig{Releases::Get().v1};
  std::unique_ptr<SmallTmpfs> disk;
  std::string whyNot;
  explicit StorageRig(size_t inodes = 0) { disk = SmallTmpfs::Mount(rig.data(), 16 << 20, whyNot, inodes); }
};

// A nearly full disk: the boot goes on from memory with a line for each write that failed, and
// the game reads the version the launcher used; once space returns the next boot caches it all.
TEST(RealWorldStorage, ANearlyFullDiskBootsFromMemory) {
  for (size_t freeBytes : {size_t{8} << 10, size_t{48} << 10}) {
    StorageRig s;
    if (!s.disk) GTEST_SKIP() << s.whyNot;
    const std::string row = std::to_string(freeBytes >> 10) + " KiB free";
    s.disk->Fill(freeBytes);
    const BootOutcome full = s.rig.Boot({});
    s.disk->Unfill();  // before the folder's check, which reads the store and knows no filler
    ExpectGameAndSoundFolder(s.rig, full, row);
    EXPECT_TRUE(full.Logged("\"level\":\"error\"")) << row << ": no line said a write failed";
    EXPECT_EQ(full.Count("restart"), 0u) << row;
    ExpectGameAndSoundFolder(s.rig, s.rig.Boot({}), row + ", then space again");
  }
}

// A disk with space but no inodes left: with none at all not even the settings store can be made,
// with a few the store fits but no cache file. Either way the boot goes on from memory, and once
// inodes are free again the next boot caches it all.
TEST(RealWorldStorage, NoInodesLeftBootsFromMemory) {
  for (size_t inodes : {size_t{1}, size_t{4}}) {
    StorageRig s(inodes);
    if (!s.disk) GTEST_SKIP() << s.whyNot;
    const std::string row = std::to_string(inodes) + " inodes";
    const BootOutcome starved = s.rig.Boot({});
    s.disk->Inodes(10000);  // before the folder's check, whose own read of the store needs one
    ExpectGameAndSoundFolder(s.rig, starved, row);
    EXPECT_TRUE(starved.Logged("cannot write the cache file (using it from memory)")) << row << "\n" << starved.log;
    EXPECT_EQ(starved.Count("restart"), 0u) << row;
    const BootOutcome freed = s.rig.Boot({});
    ExpectGameAndSoundFolder(s.rig, freed, row + ", then inodes again");
    EXPECT_GT(freed.Count("cache_write"), 0u) << row;
  }
}

// A data folder owned by another user, as after a restore that kept the old uid: the app can
// read it but not write it. The child runs as root without root's override of file permissions,
// which is what makes the owner matter. Empty, the boot goes on from memory; holding a warm cache,
// it boots from the cache; given back to the app, the next boot caches again.
TEST(RealWorldStorage, AForeignOwnedFolderBoots) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to set up (CI runs as root)";
  constexpr uid_t kOther = 65534;  // nobody
  auto chownAll = [](const std::string& folder, uid_t uid) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) ASSERT_EQ(chown(entry.path().c_str(), uid, uid), 0);
    ASSERT_EQ(chown(folder.c_str(), uid, uid), 0);
  };
  for (bool warm : {false, true}) {
    BootRig rig(Releases::Get().v1);
    const std::string row = warm ? "a warm cache" : "an empty folder";
    if (warm) ExpectGameAndSoundFolder(rig, rig.Boot({}), row + ": warm-up");
    chownAll(rig.data(), kOther);
    BootOptions o;
    o.ownerPermissionsOnly = true;
    const BootOutcome foreign = rig.Boot(o);
    ExpectGameAndSoundFolder(rig, foreign, row);
    EXPECT_EQ(foreign.Count("restart"), 0u) << row;
    if (warm) EXPECT_EQ(foreign.Count("cache_write"), 0u) << "a warm boot takes every image from the cache";
    else EXPECT_TRUE(foreign.Logged("cannot write the cache file (using it from memory)")) << row << "\n" << foreign.log;
    chownAll(rig.data(), 0);
    const BootOutcome mine = rig.Boot(o);
    ExpectGameAndSoundFolder(rig, mine, row + ", then the app's own");
  }
}

// A complete warm cache in a folder that turned read-only: the store is read without WAL and the
// game boots from the cache.
TEST(RealWorldStorage, AReadOnlyFolderWithAWarmCacheBoots) {
  StorageRig s;
  if (!s.disk) GTEST_SKIP() << s.whyNot;
  ExpectGameAndSoundFolder(s.rig, s.rig.Boot({}), "warm-up");
  s.disk->ReadOnly(true);
  const BootOutcome boot = s.rig.Boot({});
  s.disk->ReadOnly(false);
  ExpectGameAndSoundFolder(s.rig, boot, "read-only");
  EXPECT_EQ(boot.Count("restart"), 0u);
  EXPECT_EQ(boot.Count("cache_write"), 0u) << "a warm boot takes every image from the cache";
}

}  // namespace
}  // namespace hotshell::testing
