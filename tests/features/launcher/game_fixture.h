#pragma once
// A small published game for the metadata, code image and game start stages: images put on the
// loopback CDN and into the package data folder in their envelope, with a manifest.
#include <map>
#include <string>
#include <vector>

#include "features/launcher/launcher_fixture.h"

namespace hotshell::testing {

struct Envelope {
  bool compress = false;
  bool encode = false;
};

class GameTest : public LauncherTest {
 protected:

  // The main code image: the base archive's path lives under "AssetBundles/".
  static std::string MainCode(const std::string& extra = "");
  // A code image that defines one static method returning its name, so its load is visible.
  static std::string CodeImage(const std::string& typeName);

  // An image on the CDN as version_file, with its manifest digest (over the inflated bytes).
  void PutCdnImage(const std::string& version, const std::string& file, const std::string& image, Envelope e, bool code);
  void PutCdnMetadata(const std::string& version, const std::string& module, Envelope e = {});
  void PutManifest(const std::string& version);
  void PutPackageImage(const std::string& version, const std::string& file, const std::string& image, Envelope e, bool code);
  // Every native module's metadata in the package under the app version.
  void PutPackagedMetadata(Envelope e = {});
  // A base archive holding these entries, on the CDN at path or in the package.
  static std::string Archive(const std::map<std::string, std::string>& entries);
  static std::string GameRootTemplate();

  std::map<std::string, std::string> manifest;
};

}  // namespace hotshell::testing
