#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "features/launcher/game_fixture.h"
#include "features/loader_ui/ui_loader.h"
#include "runtimes/hotload.h"
#include "services/codec.h"
#include "services/fs.h"
#include "services/http.h"
#include "services/settings.h"

namespace hotshell::testing {
namespace {

const std::string kCore = modules::kEngineCore;

class Images : public GameTest {
 protected:
  // A newer version "2" on the CDN: one web metadata image, code images A and B and the main one,
  // the base archive at AssetBundles/base.bundle; the package holds the app version's metadata.
  void PublishVersion2(Envelope e, const std::string& extraConfig = "") {
    PutPackagedMetadata(e);
    PutCdnMetadata("2", kCore, e);
    PutCdnImage("2", "A.dll.bytes", CodeImage("Kiln.A"), e, true);
    PutCdnImage("2", "B.dll.bytes", CodeImage("Kiln.B"), e, true);
    PutCdnImage("2", "MainCode.dll.bytes", MainCode(), e, true);
    PutManifest("2");
    cdn.Put("AssetBundles/base.bundle", Archive({{"Game.prefab", GameRootTemplate()}}));
    // The main image is not listed in hotfixDlls, though it was published; the code stage loads it
    // last by itself. extraConfig is placed just before the closing brace, so it has to begin with
    // a comma.
    config = std::string(R"({"version":"2","aotWebDlls":[")") + kCore + R"("],"hotfixDlls":["A.dll","B.dll"],)" +
             R"("bundlesversion":"2","isCompress":)" + (e.compress ? "true" : "false") +
             R"(,"isEncode":)" + (e.encode ? "true" : "false") + extraConfig + "}";
  }
  // Needs config filled first. The result is false when game_started is not traced within the
  // limit.
  bool BootToGame() {
    StartBoot(config);
    return RunUntilTrace("game_started", 1, 3000);
  }
  // A second start of the app with the same writable data folder, and a log of its own.
  void RestartApp() {
    // The log is cleared after the reboot, so whatever the reboot logs is not counted for the new
    // run.
    Reboot();
    log.clear();
  }
  // rfind with position 0 can match only at the start, so this is a prefix test; the log's order
  // and duplicates are kept.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Logged())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string config;
};

// The first boot finds no stored versions and downloads; the second finds version 2 stored for
// metadata and code and reads the same images from the data folder.
TEST_F(Images, FromTheCdnThenFromTheCache) {
  PublishVersion2({true, true});
  ASSERT_TRUE(BootToGame());
  EXPECT_NE(GameObject::Find("GameRoot"), nullptr);
  EXPECT_EQ(Lines("Version:2."), std::vector<std::string>{"Version:2. application version:1.0.0 .AOTversion: .cache:False"});
  EXPECT_EQ(CountLogged("加载Aot:" + kCore + ".bytes"), 1u);
  EXPECT_EQ(Lines("LoadMetadataForAOTAssemblyFromWeb:"),
            std::vector<std::string>{"LoadMetadataForAOTAssemblyFromWeb:" + kCore + ". mode:Superset ret:OK"});
  EXPECT_EQ(CountLogged("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:2 .aotversion:2"), 1u);
  EXPECT_EQ(Settings::Main().GetString("aotversion"), "2");
  // The packaged stage skips the web stage's module and reads the app version's files.
  EXPECT_EQ(Lines("LoadMetadataForAOTAssembly StreamingAssetsPath:").size(), 10u);
  EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly Finish"), 1u);
  // Code images in order, the main one last, each downloaded, checked and remembered.
  EXPECT_EQ(Lines("Start LoadAssemblyCSharp ："),
            (std::vector<std::string>{"Start LoadAssemblyCSharp ：assemblyversionA.dll.bytes",
                                      "Start LoadAssemblyCSharp ：assemblyversionB.dll.bytes",
                                      "Start LoadAssemblyCSharp ：assemblyversionMainCode.dll.bytes"}));
  EXPECT_EQ(CountLogged("Name:A.dll.bytes Version:2. application version:1.0.0 .AssemblyVersion: "
                        ".prefabket_all:assemblyversionA.dll.bytes .cache:False"),
            1u);
  EXPECT_EQ(CountLogged("LoadAssemblyCSharp Success AssemblyVersionName:assemblyversionMainCode.dll.bytes   assemblyVersion:2"), 1u);
  EXPECT_EQ(CountLogged("LoadAssemblyCSharp Finish"), 3u);
  for (const char* key : {"assemblyversionA.dll.bytes", "assemblyversionB.dll.bytes", "assemblyversionMainCode.dll.bytes"})
    EXPECT_EQ(Settings::Main().GetString(key), "2") << key;
  EXPECT_TRUE(LoadDll::Instance()->hasMainCodeImage());
  EXPECT_TRUE(Logged(LogType::Error).empty());

  RestartApp();
  // The CDN's request list runs on across the restart, so only entries from this index on belong
  // to the second boot.
  const size_t requestsBefore = cdn.RequestedPaths().size();
  ASSERT_TRUE(BootToGame());
  EXPECT_EQ(Lines("Version:2."), std::vector<std::string>{"Version:2. application version:1.0.0 .AOTversion:2 .cache:True"});
  EXPECT_EQ(CountLogged("缓存中persistentDataPath加载Aot：" + Cached(kCore + ".bytes")), 1u);
  EXPECT_EQ(CountLogged("缓存persistentDataPath中加载assembly：" + Cached("MainCode.dll.bytes")), 1u);
  const std::vector<std::string> paths = cdn.RequestedPaths();
  // Image files end in .bytes; the archive and the configuration may still be fetched.
  for (size_t i = requestsBefore; i < paths.size(); ++i) EXPECT_EQ(paths[i].find(".bytes"), std::string::npos) << paths[i];
}

// With the config's version equal to the app version 1.0.0, metadata and code are both read from
// the package and no image is requested from the CDN.
TEST_F(Images, FromThePackageWhenTheVersionIsTheAppVersion) {
  const Envelope e{true, false};
  PutPackagedMetadata(e);
  PutPackageImage("1.0.0", "MainCode.dll.bytes", MainCode(), e, true);
  package.Write("Android/dll_1.0.0.json", "{}");
  package.Write("AssetBundles/base.bundle", Archive({{"Game.prefab", GameRootTemplate()}}));
  StartBoot(std::string(R"({"version":"1.0.0","isCompress":true,"bundlesversion":"1.0.0","aotWebDlls":[")") + kCore + "\"]}");
  ASSERT_TRUE(RunUntilTrace("game_started", 1, 3000));
  EXPECT_EQ(CountLogged("缓存中streamingAssetsPath加载Aot：" + PackagePath("1.0.0_" + kCore + ".bytes")), 1u);
  EXPECT_EQ(CountLogged("缓存streamingAssetsPath中加载assembly：" + PackagePath("1.0.0_MainCode.dll.bytes")), 1u);
  // Unlike the line after a download, this one ends with an empty assemblyVersion, yet the setting
  // holds 1.0.0 afterwards.
  EXPECT_EQ(CountLogged("LoadStreamingAssetsPath Success AssemblyVersionName:assemblyversionMainCode.dll.bytes   assemblyVersion:"), 1u);
  EXPECT_EQ(Settings::Main().GetString("assemblyversionMainCode.dll.bytes"), "1.0.0");
  EXPECT_EQ(Settings::Main().GetString("aotversion"), "1.0.0");
  EXPECT_EQ(CountLogged("缓存中streamingAssetsPath加载Aot：" + package.path() + "/AssetBundles/base.bundle"), 1u);
  for (const std::string& path : cdn.RequestedPaths()) EXPECT_EQ(path.find(".bytes"), std::string::npos) << path;
}

// As on a phone, the package data folder is a folder inside the app package, a zip file.
class ZippedPackage : public Images {
 protected:
  // The zip name is empty at the first start, which leaves the plain folder in use. Once
  // ZipThePackage has set it, the next Reboot comes through here and gets the path inside the
  // archive.
  void Configure(EngineConfig& engineConfig) override {
    Images::Configure(engineConfig);
    if (!zip.empty()) engineConfig.packageData = zip + "!/assets";
  }
  // Moves everything written to the package so far into app.zip under assets/, then starts again
  // with the package data folder inside it.
  void ZipThePackage() {
    zip = zipFolder.path() + "/app.zip";
    // The shell command wraps this script in double quotes, so it uses single quotes alone. It
    // walks the package folder it is started in, and Android/x becomes assets/Android/x.
    const std::string script = "import os,zipfile\nz=zipfile.ZipFile('" + zip + "','w')\nfor d,_,fs in os.walk('.'):\n"
                               " for f in fs: z.write(os.path.join(d,f),os.path.join('assets',d,f))\nz.close()\n";
    ASSERT_EQ(std::system(("cd '" + package.path() + "' && python3 -c \"" + script + "\"").c_str()), 0);
    // With the plain copies gone, a read that bypassed the zip would find no image.
    std::filesystem::remove_all(package.path() + "/Android");
    Reboot();
  }
  // Separate from the package folder, so the walk does not pack the archive into itself.
  TempDir zipFolder{"hotshell-zip"};
  std::string zip;
};

// The config asks for version 2, which the package does not hold, so the packaged stage reads
// names starting with 1.0.0_; all ten reads carry the zip's path.
TEST_F(ZippedPackage, AVersionThePackageLacksReadsTheAppVersionsMetadataFromTheZip) {
  PublishVersion2({true, true});
  ZipThePackage();
  ASSERT_TRUE(BootToGame());
  EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly Finish"), 1u);
  EXPECT_EQ(Lines("LoadMetadataForAOTAssembly StreamingAssetsPath:").size(), 10u);
  const std::vector<std::string> reads = Lines("LoadStreamingAssetsPathWWW：");
  EXPECT_EQ(reads.size(), 10u);
  for (const std::string& read : reads) EXPECT_EQ(read.rfind("LoadStreamingAssetsPathWWW：" + zip + "!/assets/Android/1.0.0_", 0), 0u) << read;
  EXPECT_TRUE(Logged(LogType::Error).empty());
}

TEST_F(Images, AModuleNamedTwiceLoadsTwiceAndTheSecondAnswerIsLogged) {
  PublishVersion2({});
  const std::string twice = std::string("\"aotWebDlls\":[\"") + kCore + "\",\"" + kCore + "\"]";
  // The replaced span is the key with its opening bracket and quote, the module name, and 2 for
  // the closing quote and bracket, so the rest of the config stays valid JSON.
  config.replace(config.find("\"aotWebDlls\""), std::string("\"aotWebDlls\":[\"") .size() + kCore.size() + 2, twice);
  ASSERT_TRUE(BootToGame()) << config;
  EXPECT_EQ(Lines("LoadMetadataForAOTAssemblyFromWeb:"),
            (std::vector<std::string>{"LoadMetadataForAOTAssemblyFromWeb:" + kCore + ". mode:Superset ret:OK",
                                      "LoadMetadataForAOTAssemblyFromWeb:" + kCore + ". mode:Superset ret:AlreadyLoaded"}));
}

// The web image of one module that names another (here the UI module, which the package holds)
// is answered by name, and the module it names still loads its own image from the package.
TEST_F(Images, AnImageNamingAnotherModuleIsRefusedByName) {
  PublishVersion2({});
  const std::string ui = modules::kEngineUI;
  // Replaces the core module's file with the UI module's image and a digest to match. The manifest
  // is published again so that the digest check passes and the refusal comes from the image's own
  // name.
  PutCdnImage("2", kCore + ".bytes", hotload::MetadataImage(ui), {}, false);
  PutManifest("2");
  StartBoot(config);
  ASSERT_TRUE(RunUntilStage("LoadAssemblyCSharps"));
  EXPECT_EQ(Lines("LoadMetadataForAOTAssemblyFromWeb:"),
            std::vector<std::string>{"LoadMetadataForAOTAssemblyFromWeb:" + kCore + ". mode:Superset ret:ModuleMismatch"});
  EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly StreamingAssetsPath:" + ui + ". mode:Superset ret:OK"), 1u);
  // The packaged stage skips a module named in aotWebDlls, so a refused web image leaves it
  // unloaded.
  EXPECT_FALSE(hotload::Runtime::Main().IsModuleVisible(kCore));
}

TEST_F(Images, ARestartSkipsWhatWasLoadedAndAfterTheMainImageSkipsTheCodeStage) {
  PublishVersion2({});
  cdn.SetFault("AssetBundles/base.bundle", Fault::Status(404));  // the first run ends at the archive
  StartBoot(config);
  ASSERT_TRUE(engine.RunUntil([&] { return !Logged(LogType::Error).empty(); }, 3000));
  EXPECT_EQ(Logged(LogType::Error), std::vector<std::string>{"ERROR/ProtocolError"});
  EXPECT_TRUE(LoadDll::Instance()->hasMainCodeImage());
  // The failed download has restarted the sequence already; this run finds the archive.
  EXPECT_EQ(TraceEvents("restart").size(), 1u);
  cdn.ClearFaults();
  log.clear();
  ASSERT_TRUE(RunUntilTrace("game_started", 1, 3000));
  EXPECT_TRUE(Lines("LoadMetadataForAOTAssemblyFromWeb:").empty());  // counted, not loaded again
  EXPECT_EQ(CountLogged("LoadMetadataForAOTAssemblyFromWeb Finish  .hotUpdateData.version:2 .aotversion:2"), 1u);
  EXPECT_EQ(CountLogged("LoadMetadataForAOTAssembly Finish"), 1u);
  EXPECT_TRUE(Lines("Start LoadAssemblyCSharp").empty());
}

TEST_F(Images, MainCodeNamesAndVersions) {
  // MainCode.dll inside hotfixDlls loads at that place, once; MainCodeExt uses mainversion and
  // mainversionmd5 like the main image, without its handle being kept.
  PutPackagedMetadata();
  // Only the main image exists as version 3. The manifest is keyed by file name alone, so
  // dll_2.json carries its digest next to A's.
  PutCdnImage("3", "MainCode.dll.bytes", MainCode(), {}, true);
  PutCdnImage("2", "A.dll.bytes", CodeImage("Kiln.A"), {}, true);
  PutManifest("2");
  cdn.Put("AssetBundles/base.bundle", Archive({{"Game.prefab", GameRootTemplate()}}));
  StartBoot(R"({"version":"2","hotfixDlls":["MainCode.dll","A.dll"],"mainversion":"3","bundlesversion":"2"})");
  ASSERT_TRUE(RunUntilTrace("game_started", 1, 3000));
  EXPECT_EQ(Lines("Start LoadAssemblyCSharp ："),
            (std::vector<std::string>{"Start LoadAssemblyCSharp ：assemblyversionMainCode.dll.bytes",
                                      "Start LoadAssemblyCSharp ：assemblyversionA.dll.bytes"}));
  EXPECT_EQ(Settings::Main().GetString("assemblyversionMainCode.dll.bytes"), "3");
  EXPECT_EQ(Settings::Main().GetString("assemblyversionA.dll.bytes"), "2");
}

TEST_F(Images, MainCodeExtUsesTheMainVersionAndDigestButIsNotTheMainImage) {
  PutPackagedMetadata();
  PutCdnImage("3", "MainCodeExt.dll.bytes", CodeImage("Kiln.Ext"), {}, true);
  // The digest moves from the manifest into the config: dll_2.json is published as an empty
  // object, so mainversionmd5 is the one place left to find it.
  const std::string extMd5 = manifest["MainCodeExt.dll.bytes"];
  manifest.clear();
  PutManifest("2");
  StartBoot(R"({"version":"2","hotfixDlls":["MainCodeExt.dll"],"mainversion":"3","mainversionmd5":")" + extMd5 + "\"}");
  // No main image is published here, so the wait ends with the first finished image instead of
  // game_started.
  ASSERT_TRUE(engine.RunUntil([&] { return CountLogged("LoadAssemblyCSharp Finish") >= 1; }, 3000));
  EXPECT_EQ(Settings::Main().GetString("assemblyversionMainCodeExt.dll.bytes"), "3");
  EXPECT_FALSE(LoadDll::Instance()->hasMainCodeImage());
  EXPECT_EQ(cdn.RequestCount("HotUpdate/3_MainCodeExt.dll.bytes"), 1u);
  // Ends the sequence, which would otherwise go on to a main image that the CDN does not have.
  LoadDll::Instance()->StopAllCoroutines();
}

TEST_F(Images, FailuresThatStopTheSequence) {
  // errorPart is looked for inside the single error line. The cases follow the main image inward:
  // it does not compile, is too short to unwrap, lacks the type, lacks the method, or returns a
  // number in place of text.
  struct Case {
    const char* name;
    std::string mainCode;
    bool encode;
    bool shortImage;
    const char* errorPart;
  } cases[] = {
      {"syntax error", "local module = ...\nthis is not lua", false, false, "LoadAssemblyCSharp MainCode.dll.bytes"},
      {"short wrapped image", "", true, true, "shorter than 51"},
      {"no type", "local module = ...\n", false, false, "has no type Kiln.AssetBundleManager"},
      {"no method", "local module = ...\nmodule:Type(\"Kiln.AssetBundleManager\")\n", false, false,
       "has no method"},
      {"no text", "local module = ...\nlocal P = module:Type(\"Kiln.AssetBundleManager\")\n"
                  "function P.GetAssetsBundleWebRequestSubPath() return 5 end\n",
       false, false, "did not return text"},
  };
  int round = 10;
  for (const auto& c : cases) {
    // Each case its own version, so no case takes an earlier case's image from the cache.
    const std::string v = std::to_string(round++);
    RestartApp();
    manifest.clear();
    PutPackagedMetadata();
    // Seal adds 33 and 18 bytes, so even an empty image would come out at 51 and pass the length
    // check. Here 50 raw bytes are put up directly, with their true digest, so the length is what
    // gets them refused.
    if (c.shortImage) {
      cdn.Put("HotUpdate/" + v + "_MainCode.dll.bytes", std::string(50, 'x'));
      manifest["MainCode.dll.bytes"] = codec::Md5Hex(Bytes(50, 'x'));
    } else {
      PutCdnImage(v, "MainCode.dll.bytes", c.mainCode, {false, c.encode}, true);
    }
    PutManifest(v);
    StartBoot(R"({"version":")" + v + R"(","bundlesversion":")" + v + R"(","isEncode":)" + (c.encode ? "true" : "false") + "}");
    ASSERT_TRUE(engine.RunUntil([&] { return !Logged(LogType::Error).empty(); }, 3000)) << c.name;
    // Ten more frames give a second error or a restart time to show before the counts are taken.
    engine.RunFrames(10);
    const auto errors = Logged(LogType::Error);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << c.name << ": " << errors[0];
    EXPECT_EQ(CountLogged("LoadDll Start Game"), 1u) << c.name << ": no restart";
    EXPECT_TRUE(TraceEvents("game_started").empty()) << c.name;
  }
}

TEST_F(Images, BaseArchiveFailures) {
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;  // nullptr: ends without a line
    bool exception;
    bool restarts;      // a failed download is tried again; bytes that arrived whole are not
  } cases[] = {
      {"missing", [] {}, "ERROR/ProtocolError", false, true},
      {"not a zip", [this] { cdn.Put("AssetBundles/base.bundle", "not a zip at all"); }, nullptr, false, false},
      {"no Game.prefab", [this] { cdn.Put("AssetBundles/base.bundle", Archive({{"Other.prefab", GameRootTemplate()}})); },
       nullptr, true, false},
  };
  for (const auto& c : cases) {
    RestartApp();
    manifest.clear();
    PutPackagedMetadata();
    PutCdnImage("2", "MainCode.dll.bytes", MainCode(), {}, true);
    PutManifest("2");
    c.serve();
    StartBoot(R"({"version":"2","bundlesversion":"2"})");
    ASSERT_TRUE(RunUntilStage("LoadGame")) << c.name;
    engine.RunUntil([&] { return !Logged(LogType::Error).empty() || !Logged(LogType::Exception).empty(); }, 200);
    if (c.restarts) {
      EXPECT_EQ(Logged(LogType::Error), std::vector<std::string>{c.error}) << c.name;
      EXPECT_EQ(TraceEvents("restart").size(), 1u) << c.name;
      EXPECT_EQ(CountLogged("LoadDll Start Game"), 2u) << c.name;
      continue;
    }
    engine.RunFrames(5);
    EXPECT_EQ(Logged(LogType::Error), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(Logged(LogType::Exception).size(), c.exception ? 1u : 0u) << c.name;
    EXPECT_EQ(CountLogged("LoadDll Start Game"), 1u) << c.name;
    EXPECT_EQ(UILoader::Instance()->messContext->text(), "加载核心...") << c.name;
  }
}

// Many code images from the CDN: their downloads run together, ahead of the load order, while
// the images still take their turns one by one in the list's order.
class ManyCodeImages : public Images {
 protected:
  static constexpr int kImages = 24;  // with the main image, fewer than the downloads started ahead

  // Names run from C10 to C33. files gets the main image as its last, twenty-fifth entry, while
  // the config's hotfixDlls holds only the other 24.
  void SetUp() override {
    Images::SetUp();
    PutPackagedMetadata();
    std::string hotfix;
    for (int i = 0; i < kImages; ++i) {
      const std::string name = "C" + std::to_string(10 + i);
      PutCdnImage("2", name + ".dll.bytes", CodeImage("Kiln." + name), {}, true);
      files.push_back(name + ".dll.bytes");
      hotfix += (i ? ",\"" : "\"") + name + ".dll\"";
    }
    PutCdnImage("2", "MainCode.dll.bytes", MainCode(), {}, true);
    files.push_back("MainCode.dll.bytes");
    PutManifest("2");
    cdn.Put("AssetBundles/base.bundle", Archive({{"Game.prefab", GameRootTemplate()}}));
    config = R"({"version":"2","hotfixDlls":[)" + hotfix + R"(],"bundlesversion":"2"})";
  }
  // The stage's lines of one image, as a sequential boot logs them.
  std::vector<std::string> LinesOf(const std::string& f) const {
    // These six lines hold only for a first boot of version 2: the stored AssemblyVersion is empty
    // and cache is False.
    const std::string key = "assemblyversion" + f;
    return {"Start LoadAssemblyCSharp ：" + key,
            "Name:" + f + " Version:2. application version:1.0.0 .AssemblyVersion: .prefabket_all:" + key + " .cache:False",
            "加载assembly",
            "connectSuccess " + cdn.BaseUrl() + "/HotUpdate/2_" + f,
            "LoadAssemblyCSharp Success AssemblyVersionName:" + key + "   assemblyVersion:2",
            "LoadAssemblyCSharp Finish"};
  }
  // The log from the stage's first line on.
  std::vector<std::string> StageLines() const {
    const std::vector<std::string> all = Logged();
    const auto first = std::find_if(all.begin(), all.end(),
                                    [](const std::string& l) { return l.rfind("Start LoadAssemblyCSharp", 0) == 0; });
    return {first, all.end()};
  }
  std::string HotUpdatePath(const std::string& f) const { return "HotUpdate/2_" + f; }
  std::vector<std::string> files;  // in load order
};

TEST_F(ManyCodeImages, LoadInOrderInTheFrameTheirDownloadsAreDoneIn) {
  // While the first image is delayed, the others arrive; then all of them load in one frame.
  cdn.SetFault(HotUpdatePath(files[0]), Fault::Delay(std::chrono::milliseconds(300)));
  ASSERT_TRUE(BootToGame());
  std::vector<std::string> expected;
  for (const std::string& f : files)
    for (std::string& line : LinesOf(f)) expected.push_back(std::move(line));
  std::vector<std::string> lines = StageLines();
  // Cuts off what later stages logged: 25 images with six lines each make 150. The min keeps a
  // shorter log from being padded with empty strings.
  lines.resize(std::min(lines.size(), expected.size()));
  EXPECT_EQ(lines, expected);
  std::vector<std::string> keys;
  // Filtering by prefix leaves out any other setting the boot stores; the order of the trace is
  // the order of the writes.
  for (const nlohmann::json& set : TraceEvents("settings_set"))
    if (set["key"].get<std::string>().rfind("assemblyversion", 0) == 0) keys.push_back(set["key"]);
  std::vector<std::string> expectedKeys;
  for (const std::string& f : files) expectedKeys.push_back("assemblyversion" + f);
  EXPECT_EQ(keys, expectedKeys);
  const auto progress = ProgressCalls();
  const auto first = std::find(progress.begin(), progress.end(), std::pair<std::string, std::string>{"0.3", "加载代码"});
  // Each of the 25 images reports 0.3 once and the next stage adds one call of 0.35, so 26 calls
  // remain from the first 0.3 on.
  ASSERT_EQ(progress.end() - first, static_cast<std::ptrdiff_t>(files.size()) + 1);
  EXPECT_EQ(std::count(first, progress.end(), *first), static_cast<std::ptrdiff_t>(files.size()));
  EXPECT_EQ(progress.back(), (std::pair<std::string, std::string>{"0.35", "加载核心"}));

  // The set counts distinct frames: one load per frame would give 25 here, far above the limit of
  // 3.
  std::set<int64_t> frames;  // a sequential stage loads each image in a frame of its own
  for (const nlohmann::json& load : TraceEvents("code_load")) frames.insert(load["frame"].get<int64_t>());
  EXPECT_LE(frames.size(), 3u) << "code images loaded in " << frames.size() << " frames";
  // A count of one shows that the load took the download started ahead and did not fetch again.
  for (const std::string& f : files) EXPECT_EQ(cdn.RequestCount(HotUpdatePath(f)), 1u) << f;
}

TEST_F(ManyCodeImages, ARestartCancelsTheDownloadsAheadAndTheirImagesLeaveNoTrace) {
  cdn.SetFault(HotUpdatePath(files[2]), Fault::Status(404));
  // Five seconds keep these downloads unfinished when the 404 of files[2] brings the restart.
  for (size_t i = 3; i < files.size(); ++i) cdn.SetFault(HotUpdatePath(files[i]), Fault::Delay(std::chrono::seconds(5)));
  StartBoot(config);
  ASSERT_TRUE(RunUntilTrace("restart", 1));
  // One line only: the cancelled downloads report nothing.
  EXPECT_EQ(Logged(LogType::Error), std::vector<std::string>{"connectError HTTP/1.1 404 Not Found" + cdn.BaseUrl() +
                                                             "/HotUpdate/2_" + files[2]});
  // The lines stop at the failed image; the images after it were neither written nor remembered.
  EXPECT_EQ(CountLogged("Start LoadAssemblyCSharp ：assemblyversion" + files[3]), 0u);
  for (size_t i = 2; i < files.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(Cached(files[i]))) << files[i];
    EXPECT_EQ(Settings::Main().GetString("assemblyversion" + files[i]), "") << files[i];
  }
  // What is still in flight is the next run's configuration, not the cancelled downloads.
  EXPECT_LE(http::Client::Main().InFlight(), 1u);
  // Stops the restarted run, so the test does not leave it going.
  LoadDll::Instance()->StopAllCoroutines();
}

}  // namespace
}  // namespace hotshell::testing
