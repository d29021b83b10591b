// hotshell check: a sound game passes; each way a project breaks the shell's contract is a
// finding that names the file or member, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/command.h"
#include "support/temp_dir.h"

namespace hotshell::testing {
namespace {

namespace sfs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened gives empty text, not an error. The callers notice later:
// json::parse throws on it, and a search for the text to edit finds nothing.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the whole text is in the file before
// a command started next reads it. Existing text is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A copy of an example game at `to`, with project.json members replaced.
std::string CopyProject(const std::string& from, const std::string& to, const json& changes) {
  // Without an overwrite option this throws when a file is already there, so each copy needs a
  // fresh `to`.
  sfs::copy(from, to, sfs::copy_options::recursive);
  json doc = json::parse(ReadText(to + "/project.json"));
  // A merge patch replaces or adds the members it names and keeps the rest. {"hotfixDll": []} thus
  // puts a misspelt member beside the existing ones, a nested object such as codeImages gains an
  // entry, and an empty object changes nothing.
  doc.merge_patch(changes);
  WriteText(to + "/project.json", doc.dump(2));
  return to;
}

// Folders are walked into but not counted: is_regular_file() adds 1 for a file and 0 for anything
// else.
size_t FileCount(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : sfs::recursive_directory_iterator(folder)) n += entry.is_regular_file();
  return n;
}

TEST(Check, TheExampleGamesHaveNoFindings) {
  TempDir root{"hotshell-check"};
  for (const std::string project : {HOTSHELL_SAMPLE_GAME, HOTSHELL_MINIMAL_GAME}) {
    const auto [code, err] = RunCommand("check '" + project + "'", root / "err.txt");
    EXPECT_EQ(code, 0) << project << ": " << err;
    // A warning leaves the exit code at 0, as the next test shows, so the text has to be searched
    // as well.
    EXPECT_EQ(err.find("warning"), std::string::npos) << project << ": " << err;
  }
}

// A base archive at a path that every release shares is a warning, not a finding: the game
// boots, but an edge may serve an older release's archive there.
TEST(Check, AnArchivePathWithoutItsVersionIsAWarning) {
  struct Case {
    const char* what;
    json changes;         // merged into the minimal game's project.json
    // Has to equal the baseArchiveSubPath in `changes`: a path function that disagrees with the
    // project is a finding of its own, and the exit code would be 1 instead of 0.
    std::string returns;  // what its path function returns instead of the default
    bool warned;
  };
  // The last case shows that a version in the path is not enough. The project is raised to 1.0.2
  // while its path still says 1.0.1, so the next release could share that path too.
  const Case cases[] = {
      {"one path for every release", {{"baseArchiveSubPath", "AssetBundles/base.bundle"}}, "AssetBundles/base.bundle", true},
      {"the version in the file's name", {{"baseArchiveSubPath", "AssetBundles/base_1.0.1.bundle"}},
       "AssetBundles/base_1.0.1.bundle", false},
      {"a path naming another release's version",
       {{"bundlesversion", "1.0.2"}, {"baseArchiveSubPath", "AssetBundles/1.0.1/base.bundle"}},
       "AssetBundles/1.0.1/base.bundle", true},
  };
  for (const Case& c : cases) {
    TempDir root{"hotshell-check"};
    const std::string project = CopyProject(HOTSHELL_MINIMAL_GAME, root / "game", c.changes);
    std::string code = ReadText(project + "/code/MainCode.lua");
    // The Lua expression that builds the path is swapped for a quoted constant, so the function
    // returns "AssetBundles/base.bundle", for example, whatever name it is given. The assertion
    // stops the test if the game's source no longer holds this exact text.
    const std::string from = "\"AssetBundles/\" .. ARCHIVE_VERSION .. \"/\" .. name";
    ASSERT_NE(code.find(from), std::string::npos);
    code.replace(code.find(from), from.size(), "\"" + c.returns + "\"");
    WriteText(project + "/code/MainCode.lua", code);
    const auto [exit, err] = RunCommand("check '" + project + "'", root / "err.txt");
    // The member's name is part of the search, so a warning about something else does not count as
    // this one.
    const bool warned = err.find("warning: project.json: baseArchiveSubPath:") != std::string::npos;
    EXPECT_EQ(exit, 0) << c.what << ": " << err;
    EXPECT_EQ(warned, c.warned) << c.what << ": " << err;
  }
}

TEST(Check, EachBrokenProjectIsAFindingAndNothingIsWritten) {
  struct Edit {
    std::string file, from, to;  // from "": the file's whole text becomes `to`; to "<gone>": removed
  };
  struct Case {
    const char* what;
    json changes;               // merged into project.json
    std::vector<Edit> edits;
    std::vector<std::string> findings;  // each is somewhere in stderr
  };
  // Shared by the case that turns the dot into a colon. In Lua the colon adds a hidden self
  // parameter, which makes the function an instance method.
  const std::string path = "function AssetBundleManager.GetAssetsBundleWebRequestSubPath(name)";
  // Expected line numbers follow from the edits. The doubled "=" stays on the line it was typed
  // on, 3, while the `broken` line is inserted after it and is reported at 4. Case "several faults
  // at once" also expects the total, so checking must go on after the first finding.
  const Case cases[] = {
      {"a package for another app version", {{"appVersion", "2.0.0"}}, {},
       {"project.json: appVersion: the package would be for app version \"2.0.0\", but the shell's app version is "
        "\"1.0.0\""}},
      {"a syntax error", json::object(), {{"code/MainCode.lua", "local module = ...", "local module = = ..."}},
       {"code/MainCode.lua:3: unexpected symbol"}},
      {"an error while the image runs, named by its source file", json::object(),
       {{"code/MainCode.lua", "local module = ...", "local module = ...\nlocal broken = nil + 1"}},
       {"MainCode.dll: code/MainCode.lua:4: attempt to perform arithmetic on a nil value"}},
      {"no Kiln.AssetBundleManager", json::object(),
       {{"code/MainCode.lua", "module:Type(\"Kiln.AssetBundleManager\")", "module:Type(\"Kiln.Bundles\")"}},
       {"MainCode.dll: defines no type Kiln.AssetBundleManager"}},
      {"a path function that returns no text", json::object(),
       {{"code/MainCode.lua", "return \"AssetBundles/Android/\" .. ARCHIVE_VERSION .. \"/\" .. name", "return 42"}},
       {"GetAssetsBundleWebRequestSubPath(\"base.bundle\") returns no text"}},
      {"a path function taking self", json::object(),
       {{"code/MainCode.lua", path, "function AssetBundleManager:GetAssetsBundleWebRequestSubPath(name)"}},
       {"must be static"}},
      {"an archive published where the game does not look", {{"baseArchiveSubPath", "AssetBundles/base.bundle"}}, {},
       {"project.json: baseArchiveSubPath: \"AssetBundles/base.bundle\", but GetAssetsBundleWebRequestSubPath"
        "(\"base.bundle\") returns \"AssetBundles/Android/1.0.1/base.bundle\""}},
      {"no game root", json::object(), {{"base/Game.prefab", "", "<gone>"}, {"base/Other.prefab", "", R"({"objects": [{"name": "O"}]})"}},
       {"base: no Game.prefab"}},
      {"a template naming an unknown type and field", json::object(),
       {{"base/Game.prefab", "\"type\": \"Kiln.GameRoot\"", "\"type\": \"Kiln.GameRot\""},
        {"base/Game.prefab", "\"raycastTarget\": false}}]},", "\"raycastTargt\": false}}]},"}},
       {"base/Game.prefab: objects[0].components[1]: unknown component type Kiln.GameRot",
        ".fields.raycastTargt: no such serialized field on Hotshell.UI.Image"}},
      // Values the boot would refuse or take wrongly, found by building the template as the boot does.
      {"values of the wrong kind", json::object(),
       {{"base/Game.prefab", "\"swing\": 90", "\"swing\": \"fast\""},
        {"base/Game.prefab", "\"fontSize\": 170", "\"fontSize\": \"big\""}},
       {"base/Game.prefab: objects[0].components[1].fields.swing: expected a number",
        ".fields.fontSize: expected an integer"}},
      {"a reference to an object of another type", json::object(),
       {{"base/Game.prefab", "\"title\": {\"ref\": 21}", "\"title\": {\"ref\": 81}"}},
       {"objects[0].components[1].fields.title: refers to Hotshell.Engine.MeshFilter \"Pot\", but the field holds a "
        "Hotshell.UI.Text"}},
      {"a listener naming a method its target lacks", json::object(),
       {{"base/Game.prefab", "{\"id\": 21, \"type\": \"Hotshell.UI.Text\"",
         "{\"type\": \"Hotshell.UI.Button\", \"fields\": {\"onClick\": [{\"target\": {\"ref\": 2}, \"method\": "
         "\"Ready\"}, {\"target\": {\"ref\": 2}, \"method\": \"Redy\"}]}}, {\"id\": 21, \"type\": \"Hotshell.UI.Text\""}},
       {".fields.onClick[1].method: Kiln.GameRoot of \"Game\" has no method Redy"}},
      {"a template that does not parse", json::object(), {{"base/Game.prefab", "", "{\"objects\": [}"}}, {"base/Game.prefab"}},
      {"a code image the launcher never loads", {{"codeImages", {{"Kiln.Extra.dll", "code/Kiln.Core.lua"}}}}, {},
       {"project.json: codeImages.Kiln.Extra.dll: published but never loaded"}},
      {"several faults at once", {{"data", "dta"}, {"baseArchiveSubPath", "x.bundle"}}, {},
       {"project.json: data: no folder dta", "project.json: baseArchiveSubPath: \"x.bundle\"", "2 findings"}},
      {"a misspelt member", {{"hotfixDll", json::array()}}, {}, {"(did you mean \"hotfixDlls\"?)"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder and copy, so one case's edits cannot cause another's findings.
    TempDir root{"hotshell-check"};
    const std::string project = CopyProject(HOTSHELL_SAMPLE_GAME, root / "game", c.changes);
    // Edits run in order on the file as it stands, so two edits of Game.prefab build on each
    // other, and the second must still find its text after the first.
    for (const Edit& e : c.edits) {
      const std::string file = project + "/" + e.file;
      // Skips the write below, which would make the removed file again.
      if (e.to == "<gone>") {
        sfs::remove(file);
        continue;
      }
      std::string text = e.from.empty() ? "" : ReadText(file);
      if (!e.from.empty()) {
        // An edit that matches nothing would leave the project sound and the case testing nothing,
        // so it ends the test and names the text it missed.
        ASSERT_NE(text.find(e.from), std::string::npos) << c.what << ": " << e.from;
        // Replaces the first match, so `from` has to be long enough to pick out the right place in
        // the file.
        text.replace(text.find(e.from), e.from.size(), e.to);
      } else text = e.to;
      WriteText(file, text);
    }
    // Taken after the edits and over the whole temporary folder, so a file written beside the
    // project is noticed as well as one inside it.
    const size_t before = FileCount(root.path());
    const auto [code, err] = RunCommand("check '" + project + "'", root / "err.txt");
    EXPECT_EQ(code, 1) << c.what << ": " << err;
    for (const std::string& f : c.findings) EXPECT_NE(err.find(f), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.front(), '\n') << c.what;
    EXPECT_EQ(FileCount(root.path()), before + 1) << c.what << ": only the test's err.txt is new";
    // What check finds, publish refuses, writing nothing.
    const auto [published, publishErr] = RunCommand("publish '" + project + "' --out '" + (root / "out") + "'", root / "err.txt");
    // Runs after the file count, so nothing it writes can disturb that check. The same finding
    // texts are expected from both commands.
    EXPECT_EQ(published, 1) << c.what << ": " << publishErr;
    for (const std::string& f : c.findings) EXPECT_NE(publishErr.find(f), std::string::npos) << c.what << ": " << publishErr;
    // This is the folder a publish that goes through creates, as the forced one in the next test
    // does.
    EXPECT_FALSE(sfs::exists(root / "out/cdn")) << c.what;
  }
}

TEST(Check, PublishForceShipsAProjectWithFindingsWarningOfEach) {
  TempDir root{"hotshell-check"};
  const std::string project = root / "game";
  sfs::copy(HOTSHELL_SAMPLE_GAME, project, sfs::copy_options::recursive);
  std::string prefab = ReadText(project + "/base/Game.prefab");
  // 30 is the length of the quoted name: 28 characters and two quotes. Were the name not in the
  // prefab, replace would throw on the failed search and the test would fail.
  prefab.replace(prefab.find("\"Hotshell.Engine.MeshRenderer\""), 30, "\"Hotshell.Engine.MeshRendrer\"");
  WriteText(project + "/base/Game.prefab", prefab);
  const auto [code, err] = RunCommand("publish '" + project + "' --force --out '" + (root / "out") + "'", root / "err.txt");
  EXPECT_EQ(code, 0) << err;
  // The indices lead to the first MeshRenderer in the prefab's text, the one misspelt above.
  // Moving objects or components around in the sample game changes them.
  EXPECT_NE(err.find("hotshell publish: warning: base/Game.prefab: objects[0].children[0].children[3].components[2]: "
                     "unknown component type Hotshell.Engine.MeshRendrer"),
            std::string::npos)
      << err;
  // With --force the finding is reported as a warning, the exit code is 0 and the release is
  // written, where the plain publish above refuses.
  EXPECT_TRUE(sfs::exists(root / "out/cdn")) << err;
}

}  // namespace
}  // namespace hotshell::testing
