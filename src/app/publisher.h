#pragma once
// hotshell publish: turns a game project into a CDN folder and a package data folder, in the
// layout the launcher reads.
//
// A project folder holds project.json:
//   {"cdnFolder": "Kiln_kdemo_android_202612230000_1/", "version": "1.0.1", "appVersion": "1.0.0",
//    "mainversion": "", "isCompress": true, "isEncode": true, "logo": true, "bgPath": "bg.png",
//    "hideSlider": 0, "lockLoaderTips": "", "hideHealTips": 0, "bundlesversion": "1.0.1",
//    "hotfixDlls": ["Kiln.Core.dll"], "aotWebDlls": [], "aotLocalDlls": [],
//    "codeImages": {"Kiln.Core.dll": "code/Kiln.Core.lua", "MainCode.dll": "code/MainCode.lua"},
//    "baseArchive": "base", "baseArchiveSubPath": "AssetBundles/Android/1.0.1/base.bundle",
//    "background": "art/bg.png", "logoImage": "art/game_logo.png", "data": "data"}
// and the files it names: Lua code images, the base archive's content folder (zipped into
// base.bundle), the background, the logo and a folder of the game's own data for the CDN.
// Members not listed here are refused, as are members of the wrong kind; errors name the
// member ("project.json: hotfixDlls[1]: must be a string"). appVersion must be the shell's app
// version (the "version" of its resources/app.json), which is the only version whose packaged
// manifest the shell reads; project_file.h checks all this.
//
// A publish is all-or-nothing as a device sees it: everything is read, checked and built in
// memory first (code images compiled, every named file read), then written, each file
// atomically, in this order: the versioned images, the manifest (which also lists the base
// archive's MD5 as "base.bundle"), the background, logo, base archive (by default under
// AssetBundles/<bundlesversion>/) and data, the package, and the configuration last. A publish
// that fails or is killed part-way leaves the configuration naming the previous release, whose
// versioned files are untouched. The unversioned files are switched a moment before the
// configuration; a game that needs them to change with the release puts the version in their
// paths.
//
// Signed (signKey): after the configuration come the release document, naming the SHA-256 and
// size of every CDN file of the release, and its signature, last; devices with the key accept
// nothing else (release_signer.h). With patchFrom, the patches are written before the
// configuration, like the files they make. With rollout, the release goes into the candidate
// folder and the rollout document (features/launcher/rollout_document.h) and its signature come
// last of all; while a rollout is active neither a release nor another candidate is published.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hotshell::app {

struct PublishOptions {
  std::string project;       // the project folder
  std::string out;           // writes out/cdn/<cdnFolder>... and out/package/...
  std::string version;       // overrides the project's version when not empty; with only the
                             // package written, the app version the package is for
  std::string baseUrl;       // the CDN root URL the folder will be served at (for the logo's base)
  bool cdn = true;           // write the CDN folder
  bool package = true;       // write the package data folder (always for the app version)
  bool force = false;        // republish a version the CDN folder already holds with other images
  std::string appVersion;    // the shell's app version (app.json's, or run's --app-version): a
                             // package for any other is refused; empty: not checked
  // Signed releases: the Ed25519 private key (PEM file) that signs GameConf/release.json.
  std::string signKey;
  std::string app;                         // the app the release is for (ReleaseDocument::AppId)
  int64_t releaseNumber = 0;               // 0: one above the CDN folder's current release
  int64_t expiresInSeconds = 30 * 86400;   // how long devices accept the document
  bool precompile = false;                 // CDN code images as precompiled chunks (signed only)
  bool strip = false;                      // precompiled without line information and source names
  // Signed: the previous release's CDN folder; each code image and the base archive that changed
  // since gets a patch from its previous version (release_patches.h).
  std::string patchFrom;
  // Signed, 0 to 100: publish a candidate release beside the folder's current one, into its
  // candidate/ subfolder, and a rollout document by which this share of devices takes it (the
  // package is left as it is). -1: an ordinary release.
  int rollout = -1;
};

struct PublishedFile {
  std::string path;    // relative to out/
  size_t bytes = 0;
  std::string md5;     // of the image before the gzip layer, as the manifest lists it ("" for others)
};

class Publisher {
 public:
  explicit Publisher(PublishOptions options) : _options(std::move(options)) {}
  // Throws std::runtime_error naming the file or member at fault; nothing is written then
  // unless the fault is in writing itself. `progress` is told each file once it is written.
  std::vector<PublishedFile> Publish(const std::function<void(const std::string& step)>& progress = {});

  // After Publish: the CDN folder below cdn/ (ends with "/") and the hot-update version written.
  const std::string& cdnFolder() const { return _cdnFolder; }
  const std::string& version() const { return _version; }
  // After Publish: what passed but should not have (a signing key readable by others).
  const std::vector<std::string>& warnings() const { return _warnings; }

 private:
  PublishOptions _options;
  std::string _cdnFolder, _version;
  std::vector<std::string> _warnings;
};

int PublishCommand(const PublishOptions& options);  // prints progress and a summary table

}  // namespace hotshell::app
