// [SECTION] The project's files
// [SECTION] Writing them
#include "app/new_project.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/project_watcher.h"
#include "services/fs.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;

// [SECTION] The project's files

// Placeholders: @ARCHIVE_VERSION@ (the version the project publishes), @TITLE@ (the product name
// as a JSON string), @NAME@ (as written, for prose).
constexpr const char* kMainCode = R"lua(-- The main code image: where the base archive sits, and the game root Game.prefab carries.
local module = ...
local E = Hotshell.Engine
local LoadDll = Hotshell.Launcher.LoadDll

-- The launcher asks this where the base archive sits in the CDN folder. Publish puts it under
-- the version it ships with, so this code never meets another release's archive: raise this
-- with project.json's version.
local AssetBundleManager = module:Type("Kiln.AssetBundleManager")
local ARCHIVE_VERSION = "@ARCHIVE_VERSION@"
function AssetBundleManager.GetAssetsBundleWebRequestSubPath(name)
  return "AssetBundles/" .. ARCHIVE_VERSION .. "/" .. name
end

-- The game root. Its fields are set in base/Game.prefab: references to the texts it writes.
local Game = module:Component("Game.Root", {
  count = "Hotshell.UI.Text",                    -- how many taps, kept across runs
  news = "Hotshell.UI.Text",                     -- the text of the data file
  dataFile = { "string", "GameData/news.txt" },  -- a file of data/, next to the code on the CDN
})

local TAPS = "game.taps"  -- the settings key the count is kept under

function Game:Start()
  -- The shell leaves hiding the loading screen to the game.
  local loader = Hotshell.LoaderUI.UILoader.Instance()
  if loader then loader:SetActive(false) end
  self.taps = tonumber(E.Settings.GetString(TAPS, "0")) or 0
  self:ShowTaps()
  self.news.text = "Fetching " .. self.dataFile .. " ..."
  self:StartCoroutine(LoadDll.Instance():HttpsGetRequestString(LoadDll.CDN .. self.dataFile,
    function(text) self:OnNews(text) end,
    function(err) self.news.text = "No news: " .. tostring(err) end))
  E.Debug.Log(E.Application.productName .. ": the game starts with " .. self.taps .. " taps")
end

function Game:OnNews(text)
  self.news.text = text
  E.Debug.Log(E.Application.productName .. ": news from " .. self.dataFile)
end

-- The button's onClick in base/Game.prefab names this method.
function Game:OnTap()
  self.taps = self.taps + 1
  E.Settings.SetString(TAPS, tostring(self.taps))
  self:ShowTaps()
end

function Game:ShowTaps()
  self.count.text = "Taps: " .. self.taps
end
)lua";

// The numeric ids are the wiring: count refers to text 21, news to text 41, and the button's
// onClick to component 2, the Game.Root. The type name, the field names and OnTap must match what
// kMainCode defines, so rename them in both places. @TITLE@ stands without quotes because its
// replacement is a whole JSON string that brings its own quotes and escapes.
constexpr const char* kGamePrefab = R"json({"objects": [
  {"id": 1, "name": "Game", "ui": true, "layer": 5,
   "components": [
     {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
     {"id": 2, "type": "Game.Root", "fields": {"count": {"ref": 21}, "news": {"ref": 41}}}],
   "children": [
     {"name": "Title", "ui": true, "layer": 5,
      "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 0.72], "anchorMax": [1, 0.88], "sizeDelta": [0, 0]}},
        {"type": "Hotshell.UI.Text", "fields": {"text": @TITLE@, "fontSize": 96, "alignment": "MiddleCenter",
                                                "color": [1, 1, 1, 1]}}]},
     {"name": "Count", "ui": true, "layer": 5,
      "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0, 0.6], "anchorMax": [1, 0.7], "sizeDelta": [0, 0]}},
        {"id": 21, "type": "Hotshell.UI.Text", "fields": {"text": "Taps: 0", "fontSize": 64,
                                                          "alignment": "MiddleCenter", "color": [1, 0.85, 0.4, 1]}}]},
     {"name": "Tap", "ui": true, "layer": 5,
      "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.25, 0.44], "anchorMax": [0.75, 0.54], "sizeDelta": [0, 0]}},
        {"id": 31, "type": "Hotshell.UI.Image", "fields": {"color": [0.2, 0.45, 0.85, 1]}},
        {"type": "Hotshell.UI.Button", "fields": {"targetWidget": {"ref": 31},
                                                  "onClick": [{"target": {"ref": 2}, "method": "OnTap"}]}}],
      "children": [
        {"name": "Label", "ui": true, "layer": 5,
         "components": [
           {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
           {"type": "Hotshell.UI.Text", "fields": {"text": "Tap", "fontSize": 64, "alignment": "MiddleCenter",
                                                   "color": [1, 1, 1, 1], "raycastTarget": false}}]}]},
     {"name": "News", "ui": true, "layer": 5,
      "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.05, 0.18], "anchorMax": [0.95, 0.38], "sizeDelta": [0, 0]}},
        {"id": 41, "type": "Hotshell.UI.Text", "fields": {"text": "", "fontSize": 40, "alignment": "MiddleCenter",
                                                          "color": [0.8, 0.8, 0.8, 1]}}]}]}]}
)json";

// Written as it stands, without Replaced, so a placeholder put in here would reach the new project
// unchanged. Its place under data/ must fit the dataFile default in kMainCode, GameData/news.txt.
constexpr const char* kNews = "Hello from data/GameData/news.txt on the CDN.\nEdit it, and the game shows the new text.\n";

// Takes the name raw through @NAME@, since a JSON string would show its quotes and escapes in
// prose.
constexpr const char* kReadme = R"md(# @NAME@

A game for hotshell, made by `hotshell new`. The guide to the shell is its docs/authoring.md.

- `project.json`: the release (versions, the CDN folder, the code images, the product name and
  company the app shows).
- `code/MainCode.lua`: the game's code, the game root `Game.Root`.
- `base/Game.prefab`: the game root template: a title, the taps count, the Tap button (its
  `onClick` calls `Game.Root:OnTap`), the news text.
- `data/GameData/news.txt`: the game's own data, published next to its code on the CDN.

Run it, republishing every saved change:

    hotshell check .
    hotshell demo --project . --watch

Tap the button: the count is kept in the settings store (`Hotshell.Engine.Settings`) across
runs. Errors of the code show over the game with their file:line.
)md";

// [SECTION] Writing them

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // The search goes on behind the inserted value, so a value that contains its own key is not
  // expanded again and the loop ends. With "Kite" for @NAME@, "# @NAME@" matches at 2, six
  // characters become four, and the search resumes at 6.
  for (const auto& [key, value] : values)
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

// A folder name for the CDN: letters, digits, '_' and '-' of the name, the rest '_'.
std::string CdnName(const std::string& name) {
  std::string out;
  // The cast is needed because isalnum is undefined for negative values, which bytes above 127
  // have where char is signed. Each byte gives one character: "My Game!" becomes "My_Game_".
  for (const char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  // Reached with an empty name alone, as a name of nothing but symbols still gives underscores.
  // NewProjectCommand refuses an empty name before it gets here.
  return out.empty() ? "Game" : out;
}

// Builds project.json from the options and the derived version. The paths in it must agree with
// the file list in NewProjectCommand. It sets no baseArchiveSubPath, so the default applies,
// AssetBundles/, the version, then base.bundle, which is also what the generated Lua function
// returns for that archive.
std::string ProjectJson(const NewProjectOptions& o, const std::string& name, const std::string& version) {
  // The ordered variant keeps the keys in the order they are set here; the plain json type would
  // sort them by name.
  nlohmann::ordered_json doc;
  // The name "My Game" gives "My_Game_android_1/".
  doc["cdnFolder"] = CdnName(name) + "_android_1/";
  doc["version"] = version;
  doc["appVersion"] = o.appVersion;
  doc["productName"] = name;
  doc["companyName"] = o.company;
  // A braced list of pairs that start with a string becomes a JSON object, so this is
  // {"MainCode.dll": "code/MainCode.lua"} and not a nested array.
  doc["codeImages"] = {{"MainCode.dll", "code/MainCode.lua"}};
  doc["baseArchive"] = "base";
  doc["data"] = "data";
  return doc.dump(2) + "\n";
}

// Does not return: the exception ends in NewProjectCommand's catch, which prints the reason and
// gives exit code 1.
void Refuse(const std::string& why) { throw std::runtime_error(why); }

}  // namespace

// Works in three steps: check the folder and the names, build each text in memory, then write. A
// refusal or a failed conversion therefore comes before the first file is made.
int NewProjectCommand(const NewProjectOptions& o) {
  try {
    std::error_code ec;
    // is_directory is asked before is_empty, which is also true of a file of zero bytes. With the
    // error code these calls don't throw; a folder that cannot be listed counts as not empty and
    // is refused.
    if (sfs::exists(o.folder, ec) && (!sfs::is_directory(o.folder, ec) || !sfs::is_empty(o.folder, ec)))
      Refuse(o.folder + " exists and is not an empty folder; hotshell new writes only into a new or empty one");
    sfs::path folder = sfs::absolute(o.folder).lexically_normal();  // "games/x/" and "." name their folder
    // A trailing slash leaves the path without a last part, and parent_path then removes just that
    // slash: "/home/games/x/" becomes "/home/games/x", which gives the name "x".
    if (!folder.has_filename()) folder = folder.parent_path();
    const std::string name = o.name.empty() ? folder.filename().string() : o.name;
    // Bytes below 0x20 are control characters such as newline and tab; a newline would break the
    // README's heading. Without the cast, the bytes of a letter like é would be negative where
    // char is signed and be refused too.
    for (const std::string* text : {&name, &o.company})
      for (const char c : *text)
        if (static_cast<unsigned char>(c) < 0x20) Refuse("--name and --company are one line of text each");
    if (name.empty()) Refuse("the game needs a name: --name NAME");
    // The project publishes the version after the app's own, so the demo's boot takes it from the CDN.
    const std::string version = NextPatch(o.appVersion);
    // The same version goes into the Lua code and into project.json; if they differed, hotshell
    // check would report that the archive's path does not match. dump throws on a name that is not
    // valid UTF-8, which ends the command here with nothing written.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"@ARCHIVE_VERSION@", version}, {"@TITLE@", nlohmann::json(name).dump()}, {"@NAME@", name}};
    const std::vector<std::pair<std::string, std::string>> files = {
        {"project.json", ProjectJson(o, name, version)},
        {"code/MainCode.lua", Replaced(kMainCode, values)},
        {"base/Game.prefab", Replaced(kGamePrefab, values)},
        {"data/GameData/news.txt", kNews},
        {"README.md", Replaced(kReadme, values)},
    };
    // If a write fails part way, the files before it stay, and another run refuses the folder
    // until it is emptied.
    for (const auto& [path, text] : files) {
      // Uses the folder as it was typed, so the printed paths look like the user's own; the
      // absolute path above serves to find the name.
      const std::string file = fs::Join(o.folder, path);
      // Makes code, base and data/GameData as their first file comes up, and the project folder
      // itself with project.json.
      fs::CreateFolders(sfs::path(file).parent_path().string());
      fs::WriteAtomic(file, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      std::printf("wrote %s\n", file.c_str());
    }
    std::printf("%s: a new game \"%s\" (version %s for app version %s). Next:\n  hotshell check %s\n"
                "  hotshell demo --project %s --watch\n",
                o.folder.c_str(), name.c_str(), version.c_str(), o.appVersion.c_str(), o.folder.c_str(),
                o.folder.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell new: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hotshell::app
