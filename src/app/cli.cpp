// [SECTION] run
// [SECTION] metadata
// [SECTION] entry
#include "app/cli.h"
#include "app/display.h"
#include "app/publisher.h"
#include "app/serve.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/desktop_host.h"
#include "platform/engine.h"
#include "platform/hotload.h"
#include "platform/trace.h"

namespace hotshell::app {
namespace {

// [SECTION] run

struct RunOptions {
  EngineConfig engine;
  bool headless = false;
  double seconds = 0;
  int frames = 0;
  int fps = 60;
  std::string logJsonl;
  std::string trace;
  std::string screenshot;
  std::string host;  // "java": the desktop JVM host; empty: no host
};

std::string DefaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/hotshell";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/hotshell";
  return (std::filesystem::temp_directory_path() / "hotshell").string();
}

std::string DefaultResources(const char* argv0) {
  // An installed or copied binary looks beside itself first, then falls back to the source tree.
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  const auto beside = (ec ? std::filesystem::path(argv0).parent_path() : exe.parent_path()) / "resources";
  if (std::filesystem::exists(beside / "app.json")) return beside.string();
  return HOTSHELL_SOURCE_RESOURCES;
}

void AddRunCommand(CLI::App& cli, RunOptions& o, const char* argv0) {
  CLI::App* run = cli.add_subcommand("run", "Boot the game: load the boot scene and run frames");
  o.engine.resources = DefaultResources(argv0);
  o.engine.writableData = DefaultDataFolder();
  o.engine.packageData = "package";
  run->add_option("--package", o.engine.packageData, "Package data folder (a folder or a .zip)")
      ->capture_default_str();
  run->add_option("--data", o.engine.writableData, "Writable data folder (cache and settings)")
      ->capture_default_str();
  run->add_option("--resources", o.engine.resources, "Packaged resources (app.json, scenes, templates)")
      ->capture_default_str();
  run->add_option("--cdn", o.engine.cdn, "Default CDN base URL (ends with /); default from app.json");
  run->add_option("--app-version", o.engine.appVersion, "Override the app version of app.json");
  run->add_flag("--headless", o.headless, "Run without a window");
  run->add_option("--seconds", o.seconds, "Stop after this many seconds (0: no limit)")->check(CLI::NonNegativeNumber);
  run->add_option("--frames", o.frames, "Stop after this many frames (0: no limit)")->check(CLI::NonNegativeNumber);
  run->add_option("--fps", o.fps, "Target frame rate (<= 0: unpaced)")->capture_default_str();
  run->add_option("--log-jsonl", o.logJsonl, "Write the log stream as one JSON object per line");
  run->add_option("--trace", o.trace, "Write the boot timeline as one JSON object per line");
  run->add_option("--screenshot", o.screenshot, "Write the last frame as a PNG (works without a display)");
  run->add_option("--host", o.host, "Start a host layer: java (an embedded JVM with the desktop host activity); none by default")
      ->check(CLI::IsMember({"java"}));
}

int Run(const RunOptions& o) {
  try {
    if (!o.trace.empty()) trace::Open(o.trace);
    if (!o.logJsonl.empty()) Debug::OpenJsonl(o.logJsonl);
    Engine& engine = Engine::Main();
    engine.Start(o.engine);
    Application::targetFrameRate(o.fps);
    if (o.host == "java") StartDesktopHost();
    Debug::Log("hotshell " + Application::engineVersion() + ": " + Application::productName() + " " +
               Application::version() + ", package " + Application::packageDataPath() + ", data " +
               Application::writableDataPath());
    if (o.host == "java") Debug::Log("host: the desktop Java host is running");
    Display display({.headless = o.headless, .offscreen = !o.screenshot.empty()});
    display.Open();
    trace::Emit("scene_load", {{"name", "Start_HotFix"}});
    SceneManager::LoadScene("Start_HotFix");
    engine.Run(o.frames, o.seconds);
    if (!o.screenshot.empty()) {
      display.SaveScreenshot(o.screenshot);
      Debug::Log("hotshell wrote the screenshot " + o.screenshot);
    }
    display.Close();
    Debug::Log("hotshell stopped after " + std::to_string(Time::frameCount()) + " frames");
    engine.Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell: %s\n", e.what());
    Debug::CloseJsonl();
    trace::Close();
    return 1;
  }
  Debug::CloseJsonl();
  trace::Close();
  return 0;
}

// [SECTION] metadata

void AddMetadataCommand(CLI::App& cli, std::string& out) {
  CLI::App* metadata = cli.add_subcommand("metadata", "Write the metadata image of every native module");
  metadata->add_option("--out", out, "Folder for the images, one file per module (made if missing)")->required();
}

int WriteMetadata(const std::string& out) {
  try {
    size_t types = 0, members = 0;
    const auto written = hotload::WriteMetadataImages(
        out, [&](const hotload::MetadataSummary& s, size_t index, size_t count) {
          std::printf("[%2zu/%zu] %-34s %3zu types %5zu members %8zu bytes\n", index + 1, count, s.module.c_str(),
                      s.types, s.members, s.bytes);
          types += s.types;
          members += s.members;
        });
    std::printf("Wrote %zu metadata images (%zu types, %zu members) to %s\n", written.size(), types, members,
                out.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell metadata: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// [SECTION] entry

int Main(int argc, char** argv) {
  CLI::App cli{"hotshell - the native shell of a hot-updatable game"};
  cli.require_subcommand(1);
  RunOptions runOptions;
  AddRunCommand(cli, runOptions, argv[0]);
  std::string metadataOut;
  AddMetadataCommand(cli, metadataOut);
  std::string serveFolder;
  int servePort = 0;
  PublishOptions publish;
  bool cdnOnly = false, packageOnly = false;
  CLI::App* pub = cli.add_subcommand("publish", "Build a CDN folder and a package data folder from a game project");
  pub->add_option("PROJECT", publish.project, "The game project folder (holds project.json)")->required()->check(CLI::ExistingDirectory);
  pub->add_option("--out", publish.out, "Output folder: writes cdn/ and package/ below it")->required();
  pub->add_option("--version", publish.version, "Hot-update version to publish (default: the project's)");
  pub->add_option("--base-url", publish.baseUrl, "URL the cdn/ folder will be served at (the logo's base)");
  pub->add_flag("--cdn-only", cdnOnly, "Write only the CDN folder");
  pub->add_flag("--package-only", packageOnly, "Write only the package data folder");
  CLI::App* serve = cli.add_subcommand("serve", "Serve a folder over HTTP on 127.0.0.1 and print its base URL");
  serve->add_option("DIR", serveFolder, "The folder to serve (a published CDN folder)")->required()->check(CLI::ExistingDirectory);
  serve->add_option("--port", servePort, "Port to listen on (0: any free port)")->capture_default_str();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = cli.exit(e);
    return rc == 0 ? 0 : 2;
  }
  if (cli.got_subcommand("run")) return Run(runOptions);
  if (cli.got_subcommand("publish")) {
    publish.cdn = !packageOnly;
    publish.package = !cdnOnly;
    return PublishCommand(publish);
  }
  if (cli.got_subcommand("metadata")) return WriteMetadata(metadataOut);
  if (cli.got_subcommand("serve")) return Serve(serveFolder, servePort);
  return 2;
}

}  // namespace hotshell::app
