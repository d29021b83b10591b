#pragma once
// Publishing a project for a boot benchmark: the package (the app version 1.0.0) or a CDN folder,
// signed when a key file is named (and then with patches from a previous CDN folder when one is);
// and the configuration a boot of it starts with.
#include <string>

#include "app/publisher.h"
#include "engine/engine.h"

namespace hotshell::bench {

// The CDN folder's name under out/cdn (for a CDN publish).
inline std::string Publish(const std::string& project, const std::string& out, bool cdn,
                           const std::string& signKey = {}, bool precompile = false,
                           const std::string& patchFrom = {}) {
  app::PublishOptions o;
  o.project = project;
  o.out = out;
  o.cdn = cdn;
  o.package = !cdn;
  o.version = cdn ? "" : "1.0.0";
  o.signKey = signKey;
  o.app = "Hotshell Team/Kiln Demo";  // the shipped resources' app.json, as a signed release names it
  o.precompile = precompile;
  o.patchFrom = patchFrom;
  app::Publisher p(o);
  p.Publish();
  return p.cdnFolder();
}

// The shipped resources, the CDN base URL, the package and writable data folders, no log echo.
inline EngineConfig BootConfig(const std::string& cdnUrl, const std::string& package, const std::string& data) {
  EngineConfig config;
  config.resources = HOTSHELL_SOURCE_RESOURCES;
  config.cdn = cdnUrl;
  config.packageData = package;
  config.writableData = data;
  config.echoLog = false;
  return config;
}

}  // namespace hotshell::bench
