// hotshell publish: the CDN folder and the package data folder in the layout the launcher reads.
#include "app/publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "services/codec.h"
#include "services/fs.h"
#include "runtimes/hotload.h"
#include "support/temp_dir.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;
using nlohmann::json;

const std::string kFolder = "Kiln_kdemo_android_202612230000_1/";

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string ReadText(const std::string& path) { return Text(fs::ReadAll(path)); }

// Each test builds a project with Project, publishes it with Run and reads the result back through
// Cdn, Package and Json. Everything lives under one temporary root: the project in project, the
// output in out. The project can be rebuilt and published again within a test, but the output
// stays until the test removes it.
class Publish : public ::testing::Test {
 protected:
  // The sample game copied into a project folder of the test, with project.json members replaced.
  std::string Project(const json& changes = json::object()) {
    const std::string project = root / "project";
    // Overwriting lets a test call this repeatedly: project.json and the sources return to the
    // sample's state first, so changes from one case do not reach the next. Files the sample lacks
    // would stay.
    sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive | sfs::copy_options::overwrite_existing);
    json doc = json::parse(ReadText(project + "/project.json"));
    // A JSON merge patch: null removes a member, a nested object changes just the entries it
    // names, and an array replaces the old one whole. So {"version": null} gives a project without
    // a version, while changing MainCode.dll in codeImages keeps Kiln.Core.dll.
    doc.merge_patch(changes);
    const std::string text = doc.dump(2);
    fs::WriteAtomic(project + "/project.json", ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return project;
  }
  // With an empty version the CDN release of the sample comes out as 1.0.1 and its package as
  // 1.0.0. A given version replaces either. No key is set, so these releases are unsigned.
  std::vector<PublishedFile> Run(const std::string& project, bool cdn, bool package, const std::string& version = "",
                                 const std::string& baseUrl = "http://127.0.0.1:9/") {
    PublishOptions o;
    o.project = project;
    o.out = root / "out";
    o.version = version;
    o.baseUrl = baseUrl;
    o.cdn = cdn;
    o.package = package;
    o.appVersion = shellAppVersion;
    return Publisher(o).Publish();
  }
  std::string Cdn(const std::string& path) const { return root / ("out/cdn/" + kFolder + path); }
  std::string Package(const std::string& path) const { return root / ("out/package/" + path); }
  json Json(const std::string& path) const { return json::parse(ReadText(path)); }

  testing::TempDir root{"hotshell-publish"};
  std::string shellAppVersion;  // the app version of the shell published for; empty: any
};

// Reads the sample itself, not the project copy, so the expected text is independent of what a
// test changed.
std::string Source(const std::string& file) { return ReadText(std::string(HOTSHELL_SAMPLE_GAME) + "/" + file); }

// Every image of a manifest: inflated when compressing, digest over the inflated bytes, code images
// wrapped in 33 + 18 bytes when encoding, metadata images never.
void CheckImages(const json& manifest, const std::string& folder, const std::string& prefix, bool compress,
                 bool encode, const std::string& label) {
  // Each code image is its source naming the file it came from.
  const auto published = [](const std::string& file) {
    return Text(hotload::WithSourceName(fs::ReadAll(std::string(HOTSHELL_SAMPLE_GAME) + "/" + file), file));
  };
  // Keyed by the names the manifest uses, which lack the version prefix that the files on disk
  // carry.
  const std::map<std::string, std::string> code = {{"Kiln.Core.dll.bytes", published("code/Kiln.Core.lua")},
                                                   {"MainCode.dll.bytes", published("code/MainCode.lua")}};
  for (const auto& [file, digest] : manifest.items()) {
    // For example HotUpdate/ + 1.0.1_ + MainCode.dll.bytes.
    const Bytes stored = fs::ReadAll(folder + prefix + file);
    // Every gzip stream begins with the bytes 1f 8b. The size test comes first so that a very
    // short file is not read past its end.
    const bool gzipped = stored.size() > 2 && stored[0] == 0x1f && stored[1] == 0x8b;
    EXPECT_EQ(gzipped, compress) << label << " " << file;
    const Bytes inflated = compress ? codec::GzipInflate(stored) : stored;
    EXPECT_EQ(codec::Md5Hex(inflated), digest) << label << " " << file;
    if (auto it = code.find(file); it != code.end()) {
      const std::string image = Text(inflated);
      if (!encode) {
        EXPECT_EQ(image, it->second) << label << " " << file;
        continue;
      }
      // The wrapping adds 33 + 18 = 51 bytes, so a source of 1000 bytes gives an image of 1051
      // with the source at offsets 33 to 1032. This is an ASSERT because substr below would throw
      // on an image shorter than 33 bytes.
      ASSERT_EQ(image.size(), it->second.size() + 51) << label << " " << file;
      EXPECT_EQ(image.substr(33, it->second.size()), it->second) << label << " " << file;
    } else {
      // Drops the 6 characters of ".bytes": Hotshell.Engine.dll.bytes names the module
      // Hotshell.Engine.dll.
      const std::string module = file.substr(0, file.size() - 6);
      EXPECT_EQ(Text(inflated), hotload::MetadataImage(module)) << label << " " << file;
    }
  }
}

TEST_F(Publish, TheImageEnvelopeFollowsTheFlags) {
  struct Case {
    bool compress, encode;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    const std::string label = std::string("isCompress ") + (c.compress ? "on" : "off") + ", isEncode " + (c.encode ? "on" : "off");
    // Encoding changes the digests, and a version already published with other images is refused,
    // so each combination needs an empty output folder.
    sfs::remove_all(root / "out");
    Run(Project({{"isCompress", c.compress}, {"isEncode", c.encode}}), true, true);
    json manifest = Json(Cdn("HotUpdate/dll_1.0.1.json"));
    // The base archive's digest is over its bytes as served, whatever the project's switches.
    EXPECT_EQ(manifest.value("base.bundle", ""), codec::Md5Hex(fs::ReadAll(Cdn("AssetBundles/Android/1.0.1/base.bundle"))))
        << label;
    // CheckImages expects a file with the version prefix for every entry. The archive has none and
    // was checked above, so its entry is removed.
    manifest.erase("base.bundle");
    EXPECT_EQ(manifest.size(), 4u) << label;  // the two web metadata images and both code images
    CheckImages(manifest, Cdn("HotUpdate/"), "1.0.1_", c.compress, c.encode, label);
    CheckImages(Json(Package("Android/dll_1.0.0.json")), Package("Android/"), "1.0.0_", c.compress, c.encode,
                label + " (package)");
    // The device learns from these two members how to unpack the images, so they must agree with
    // the files just checked.
    const json conf = Json(Cdn("GameConf/hotUpdateConf.json"));
    EXPECT_EQ(conf["isCompress"], c.compress) << label;
    EXPECT_EQ(conf["isEncode"], c.encode) << label;
  }
}

TEST_F(Publish, TheCdnFolderHoldsWhatTheBootReads) {
  Run(Project(), true, false, "", "http://127.0.0.1:9/");
  const json conf = Json(Cdn("GameConf/hotUpdateConf.json"));
  EXPECT_EQ(conf["version"], "1.0.1");
  EXPECT_EQ(conf["hotfixDlls"], json::array({"Kiln.Core.dll"}));
  EXPECT_EQ(conf["aotWebDlls"], json::array({"Hotshell.Engine.UI.dll", "Hotshell.Engine.dll"}));
  EXPECT_EQ(conf["bundlesversion"], "1.0.1");
  EXPECT_EQ(conf["logo"], true);
  EXPECT_EQ(conf["cdn"], "http://127.0.0.1:9/" + kFolder) << "the logo is fetched from the served folder";
  EXPECT_EQ(conf["bgPath"], "kiln_bg.png");
  EXPECT_EQ(ReadText(Cdn("StreamingAssets/kiln_bg.png")), Source("art/kiln_bg.png"));
  EXPECT_EQ(ReadText(Cdn("StreamingAssets/game_logo.png")), Source("art/game_logo.png"));
  EXPECT_EQ(ReadText(Cdn("GameData/kiln_day.json")), Source("data/GameData/kiln_day.json"));
  const std::string base = ReadText(Cdn("AssetBundles/Android/1.0.1/base.bundle"));
  // The signature of a zip entry's header. Zip keeps entry names as plain text even when contents
  // are compressed, which is why the next check can search the raw bytes for a name.
  EXPECT_EQ(base.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_NE(base.find("Game.prefab"), std::string::npos);
  EXPECT_FALSE(sfs::exists(root / "out/package")) << "--cdn-only writes no package";

  sfs::remove_all(root / "out");
  // The version given here wins over the project's 1.0.1, both in the configuration and in the
  // file names.
  Run(Project(), true, false, "1.0.7", "");
  const json bare = Json(Cdn("GameConf/hotUpdateConf.json"));
  EXPECT_EQ(bare["version"], "1.0.7");
  EXPECT_EQ(bare["logo"], false) << "without the URL it is served at there is no logo base";
  EXPECT_TRUE(fs::Exists(Cdn("HotUpdate/1.0.7_MainCode.dll.bytes")));
  EXPECT_TRUE(fs::Exists(Cdn("HotUpdate/dll_1.0.7.json")));
}

// Without a baseArchiveSubPath the archive goes under its version: the path the minimal game's
// code returns, and one no edge has cached for an older release.
TEST_F(Publish, TheArchiveGoesUnderItsVersionByDefault) {
  // Copied directly, since Project always starts from the sample game.
  const std::string project = root / "minimal";
  sfs::copy(HOTSHELL_MINIMAL_GAME, project, sfs::copy_options::recursive);
  Run(project, true, false);
  const std::string cdn = root / "out/cdn/Pebble_android_1/";
  EXPECT_TRUE(fs::Exists(cdn + "AssetBundles/1.0.1/base.bundle"));
  EXPECT_FALSE(fs::Exists(cdn + "AssetBundles/base.bundle"));
}

TEST_F(Publish, ThePackageHoldsEveryNativeModuleForTheAppVersion) {
  Run(Project(), false, true, "2.0.0");
  const json manifest = Json(Package("Android/dll_2.0.0.json"));
  // The package lists all native modules, while the CDN manifest of the sample carries just the
  // two web metadata images beside its code.
  std::vector<std::string> expected = hotload::NativeModules();
  for (std::string& m : expected) m += ".bytes";
  expected.push_back("Kiln.Core.dll.bytes");
  expected.push_back("MainCode.dll.bytes");
  // The manifest's object iterates in key order, so the expected names must be sorted before the
  // lists are compared.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed;
  for (const auto& [file, digest] : manifest.items()) {
    listed.push_back(file);
    EXPECT_TRUE(fs::Exists(Package("Android/2.0.0_" + file))) << file;
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(ReadText(Package("AssetBundles/base.bundle")).substr(0, 2), "PK");
  EXPECT_FALSE(sfs::exists(root / "out/cdn")) << "--package-only writes no CDN folder";
}

TEST_F(Publish, ABadProjectIsRefusedWithItsFaultAndWritesNothing) {
  // The changes are merged into project.json, and the message is a part of the error that must
  // appear, so a project refused for some other reason fails its case.
  struct Case {
    const char* what;
    json changes;
    std::string message;
    std::string file = "";  // a code image source to put in the project, "path=text"
  };
  const Case cases[] = {
      {"a CDN folder leaving the output", {{"cdnFolder", "../../escaped/"}}, "outside the output folder"},
      {"an archive sub-path leaving the output", {{"baseArchiveSubPath", "../../../escaped.bundle"}},
       "outside the output folder"},
      {"a code image outside the project", {{"codeImages", {{"MainCode.dll", "../MainCode.lua"}}}},
       "codeImages.MainCode.dll: \"../MainCode.lua\" is not a path inside the project"},
      {"a hotfix image without its code", {{"hotfixDlls", {"Kiln.Core.dll", "Kiln.Extra.dll"}}},
       "project.json: hotfixDlls[1]: names Kiln.Extra.dll, which codeImages lacks"},
      {"no version", {{"version", nullptr}}, "project.json: version: member is missing"},
      {"a flag given as text", {{"isCompress", "yes"}}, "project.json: isCompress: must be true or false, not \"yes\""},
      {"a list holding a number", {{"aotWebDlls", {"A.dll", 3}}}, "project.json: aotWebDlls[1]: must be a string"},
      {"a number out of range", {{"hideSlider", 5000000000LL}}, "project.json: hideSlider: must be a whole number"},
      {"a background name without its file", {{"background", nullptr}},
       "project.json: background: member is missing (bgPath names the background"},
      {"a missing background file", {{"background", "art/none.png"}}, "project.json: background: no file art/none.png"},
      {"a missing data folder", {{"data", "dta"}}, "project.json: data: no folder dta"},
      {"a misspelt member", {{"dta", "data"}}, "project.json: unknown member \"dta\" (did you mean \"data\"?)"},
      {"a misspelt list", {{"hotfixDll", json::array()}}, "(did you mean \"hotfixDlls\"?)"},
      {"a code image that does not compile", json::object(), "code/MainCode.lua:3: ",
       "code/MainCode.lua=local module = ...\n\nlocal x = = 1\n"},
      {"a package for an app version the shell lacks", {{"appVersion", "1.0.2"}},
       "project.json: appVersion: the package would be for app version \"1.0.2\", but the shell's app version is "
       "\"1.0.0\""},
  };
  // Set for all cases, although just the last one asks for a different app version.
  shellAppVersion = "1.0.0";
  for (const Case& c : cases) {
    sfs::remove_all(root / "out");
    const std::string project = Project(c.changes);
    if (!c.file.empty()) {
      // Split at the first equals sign only, because the Lua text after it contains more of them.
      const std::string path = c.file.substr(0, c.file.find('=')), text = c.file.substr(c.file.find('=') + 1);
      fs::WriteAtomic(project + "/" + path, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // A try block instead of EXPECT_THROW, since the text of the error is examined too.
    try {
      Run(project, true, true);
      ADD_FAILURE() << c.what << ": published";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.front(), '\n') << c.what << ": the message starts on its first line";
    }
    // Where the two escaping paths would land: ../../escaped/ climbs from out/cdn to the root, and
    // ../../../escaped.bundle climbs there from the game's folder inside out/cdn.
    EXPECT_FALSE(sfs::exists(root / "escaped")) << c.what;
    EXPECT_FALSE(sfs::exists(root / "escaped.bundle")) << c.what;
    // Only regular files count, so empty folders are allowed. The exists test is needed because
    // the iterator throws on a missing folder.
    size_t written = 0;
    if (sfs::exists(root / "out"))
      for (const auto& entry : sfs::recursive_directory_iterator(root / "out")) written += entry.is_regular_file();
    EXPECT_EQ(written, 0u) << c.what << ": a refused project writes nothing";
  }
}

// The base archive is zipped through a scratch file in the output folder; when that cannot be
// made, the error names the file and the reason.
TEST_F(Publish, AnUnwritableScratchArchiveSaysWhy) {
  const std::string project = Project();
  // A folder now sits where the scratch file should go, so it cannot be opened for writing. The
  // child inside it also keeps a plain remove from clearing the way.
  sfs::create_directories(root / "out/.base.bundle.tmp/taken");
  try {
    Run(project, true, true);
    ADD_FAILURE() << "published";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what(), prefix = "cannot create " + (root / "out/.base.bundle.tmp") + ": ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    // Longer than the prefix means that some reason follows the file name.
    EXPECT_GT(message.size(), prefix.size()) << message;
  }
}

TEST_F(Publish, AVersionIsPublishedWithOneSetOfImages) {
  const std::string project = Project();
  Run(project, true, false);
  const std::string first = Json(Cdn("HotUpdate/dll_1.0.1.json"))["MainCode.dll.bytes"];
  EXPECT_NO_THROW(Run(project, true, false)) << "the same release again changes nothing a device has";
  const std::string code = project + "/code/MainCode.lua";
  // A Lua comment does not change what the code does, but it changes the image's bytes and so its
  // digest, which is what the publisher compares.
  const std::string changed = ReadText(code) + "\n-- changed\n";
  fs::WriteAtomic(code, ByteView(reinterpret_cast<const uint8_t*>(changed.data()), changed.size()));
  try {
    Run(project, true, false);
    ADD_FAILURE() << "changed code republished under the same version";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("version 1.0.1 is already published with other images (MainCode.dll.bytes)"),
              std::string::npos)
        << e.what();
  }
  // Built by hand because Run has no way to set force. The package is off, so only the CDN folder
  // is rewritten.
  PublishOptions forced;
  forced.project = project;
  forced.out = root / "out";
  forced.package = false;
  forced.force = true;
  Publisher(forced).Publish();
  EXPECT_NE(Json(Cdn("HotUpdate/dll_1.0.1.json"))["MainCode.dll.bytes"], first) << "--force republishes";
  // The code is still the changed one, but 1.0.2 has a manifest of its own, so there are no
  // earlier images to conflict with.
  EXPECT_NO_THROW(Run(project, true, false, "1.0.2")) << "a new version is always welcome";
}

}  // namespace
}  // namespace hotshell::app
