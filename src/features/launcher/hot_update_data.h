#pragma once
// The hot-update configuration record and the path message record, with their JSON forms.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hotshell {

struct HotUpdateData {
  std::string version;                   // configured hot-update version
  std::string mainversion;               // main code image's own version; empty: `version`
  std::string mainversionmd5;            // main code image's digest; replaces the manifest entry
  std::vector<std::string> hotfixDlls;   // code images loaded before the main one
  std::vector<std::string> aotWebDlls;   // metadata from the CDN, the cache or the package
  std::vector<std::string> aotLocalDlls; // further metadata read from the package
  bool isEncode = false;                 // code images carry 33 + 18 wrapping bytes
  bool isCompress = false;               // image files are gzip-compressed
  bool logo = false;                     // fetch and show a logo
  std::string cdn;                       // base URL of the logo
  std::string bgPath;                    // file name of the background image
  int32_t hideSlider = 0;                // 0 shows the progress bar
  std::string lockLoaderTips;            // replaces every stage text when not empty
  int32_t hideHealTips = 0;              // 0 shows the notice text
  std::string bundlesversion;            // base archive version; app version: the packaged copy

  // Parses the JSON form: absent members stay empty, unknown ones are ignored, a member of the
  // wrong type (or a text that is not an object) throws json::ParseError.
  static HotUpdateData FromJson(std::string_view text);
};

struct PathData {
  std::string path;     // CDN base URL to use instead of the built-in one; empty: no change
  std::string channel;  // distribution channel; kept, not used by the shell

  static PathData FromJson(std::string_view text);  // throws json::ParseError
};

}  // namespace hotshell
