// [SECTION] checks
// [SECTION] run
// [SECTION] metadata
// [SECTION] publish, serve, demo
// [SECTION] entry
#include "app/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "app/base_url.h"
#include "app/demo.h"
#include "app/new_project.h"
#include "app/project_check.h"
#include "app/project_file.h"
#include "app/publisher.h"
#include "app/rollout_command.h"
#include "app/report_store.h"
#include "app/release_signer.h"
#include "app/run.h"
#include "app/serve.h"
#include "engine/application.h"
#include "features/debugger/debugger.h"
#include "runtimes/hotload.h"
#include "services/fs.h"

namespace hotshell::app {
namespace {

// [SECTION] checks

// Numbers bounded below, with the bound in words: CLI11's own ranges print the type's limits.
CLI::Validator AtLeast(double least, bool inclusive) {
  // The bound is put into words once, when the option is declared, and serves the error text. An
  // inclusive bound of 0 reads "0 or more", an inclusive 1 "at least 1", and an exclusive 0 "more
  // than 0".
  const std::string words = inclusive ? (least == 0 ? "0 or more" : "at least " + CLI::detail::to_string(least))
                                      : "more than " + CLI::detail::to_string(least);
  // A CLI11 validator returns an empty string to accept a value and the error text to refuse it.
  // The lambda captures by value because it runs during parsing, long after this function has
  // returned and its locals are gone.
  return CLI::Validator(
      [least, inclusive, words](std::string& text) -> std::string {
        double value = 0;
        // Text that does not convert is refused here, so the comparison below works on a number
        // that was really read and not on the initial 0.
        if (!CLI::detail::lexical_cast(text, value)) return "\"" + text + "\" is not a number";
        // With AtLeast(1, true) the text "0" gives "0 is not at least 1"; with AtLeast(0, false)
        // it gives "0 is not more than 0", while "0.5" passes.
        return (inclusive ? value >= least : value > least) ? "" : text + " is not " + words;
      },
      inclusive ? "NUMBER>=" + CLI::detail::to_string(least) : "NUMBER>" + CLI::detail::to_string(least));
}

// A file the run will write at its start or end: its folder must be there and writable now, not
// after the whole run.
const CLI::Validator kWritableFile(
    [](std::string& file) -> std::string {
      // A bare name such as "out.png" has an empty parent path. Making it absolute first turns the
      // parent into the working directory, which the checks below can test and name in their
      // messages.
      const std::filesystem::path parent = std::filesystem::absolute(file).parent_path();
      // The error_code overloads report a failed lookup as false instead of throwing, so a missing
      // path ends in one of the messages below and no filesystem exception leaves the validator.
      std::error_code ec;
      // The path itself may not exist yet, and that is accepted; what is refused is a path that is
      // already a folder, since no file can be written under that name.
      if (std::filesystem::is_directory(file, ec)) return file + " is a folder";
      if (!std::filesystem::is_directory(parent, ec)) return "cannot write " + file + ": no folder " + parent.string();
      // The folder is tested and not the file, because creating a new file needs write permission
      // on its folder. errno still holds the reason access gave, which strerror turns into words.
      if (access(parent.c_str(), W_OK) != 0) return "cannot write " + file + ": " + std::strerror(errno);
      return "";
    },
    "FILE");

// The package data folder: a folder, a path into a zip file ("app.zip!/assets"), or a bare zip
// file, which opens as the zip's root.
const CLI::Validator kPackage(
    [](std::string& path) -> std::string {
      std::error_code ec;
      // Whatever is not a regular file passes unchanged: a folder, a path that does not exist, and
      // "app.zip!/assets", which as a whole names no file on disk. Only a bare file goes on to the
      // signature test.
      if (!std::filesystem::is_regular_file(path, ec)) return "";
      // The zeros matter for a file shorter than four bytes or one that cannot be opened: the
      // bytes not read stay 0, match neither signature, and the file is refused as not a zip.
      char magic[4] = {};
      std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
      // A zip file begins with "PK\3\4", the header of its first entry, or with "PK\5\6", the end
      // record, when it has no entries. Both are accepted, so an empty archive is still a zip.
      if (std::memcmp(magic, "PK\3\4", 4) != 0 && std::memcmp(magic, "PK\5\6", 4) != 0)
        return path + " is a file but not a .zip";
      // The validator edits the argument in place: "app.zip" becomes "app.zip!", the form that
      // names the root of the archive. This takes effect because the option installs it with
      // transform; CLI11 ignores changes made by a validator installed with check.
      path += "!";
      return "";
    },
    "FOLDER|ZIP");

// A screen size "WIDTHxHEIGHT" in pixels; nullopt when the text is not one. The bound keeps an
// offscreen surface within a few hundred megabytes.
constexpr int kMaxScreenSide = 8192;
// Used twice for one option: its validator asks whether the text parses, and its callback then
// takes the numbers from a second parse. Both go through this function so that they cannot
// disagree.
std::optional<std::pair<int, int>> ScreenSize(const std::string& text) {
  int width = 0, height = 0;
  char rest = 0;
  // The trailing %c detects leftover text: "2400x1080" fills two fields and is accepted,
  // "2400x1080p" fills three and "2400" one, and both are refused. The width of 5 keeps the
  // numbers well within an int; in "123456x10" the sixth digit stands where the x must be, so one
  // field is filled.
  if (std::sscanf(text.c_str(), "%5dx%5d%c", &width, &height, &rest) != 2) return std::nullopt;
  // %d also reads a sign, so "-5x10" gets this far and is refused by the lower bound.
  if (width < 1 || height < 1 || width > kMaxScreenSide || height > kMaxScreenSide) return std::nullopt;
  return std::pair{width, height};
}

// [SECTION] run

// What a boot takes, shared by `run` and `demo`.
void AddBootOptions(CLI::App* command, RunOptions& o, const char* argv0) {
  // The default is stored before the option is added because capture_default_str copies the
  // current value into the help text at that moment. CLI11 keeps a reference to each bound field,
  // so the options object must stay in place until parsing is over.
  o.engine.resources = DefaultResources(argv0);
  command->add_option("--resources", o.engine.resources, "Packaged resources (app.json, scenes, templates)")
      ->capture_default_str();
  command->add_option("--app-version", o.engine.appVersion, "Override the app version of app.json");
  command->add_flag("--headless", o.headless, "Run without a window");
  // The callback runs only when the option is given, so a level the command has set beforehand,
  // such as the demo's warning, stands otherwise. The membership check runs before the callback,
  // which is why the last branch can take whatever is left as info.
  command
      ->add_option_function<std::string>(
          "--log-level",
          [&o](const std::string& level) {
            o.engine.echoLeast = level == "error" ? LogType::Error : level == "warning" ? LogType::Warning : LogType::Log;
          },
          "The mildest log level shown on stderr: info (every line), warning or error; the log stream, --log-jsonl "
          "and the debugger keep every line (default: info for run, warning for demo)")
      ->check(CLI::IsMember({"info", "warning", "error"}));
  // Zero is a valid value here and stands for no limit, hence the inclusive bound; a negative
  // number is refused while parsing.
  command->add_option("--seconds", o.seconds, "Stop after this many seconds (0: no limit)")->check(AtLeast(0, true));
  command->add_option("--frames", o.frames, "Stop after this many frames (0: no limit)")->check(AtLeast(0, true));
  command->add_option("--fps", o.fps, "Target frame rate (<= 0: unpaced)")->capture_default_str();
  command->add_option("--log-jsonl", o.logJsonl, "Write the log stream as one JSON object per line")
      ->check(kWritableFile);
  command->add_option("--trace", o.trace, "Write the boot timeline as one JSON object per line")->check(kWritableFile);
  command->add_option("--screenshot", o.screenshot, "Write the last frame as a PNG (works without a display)")
      ->check(kWritableFile);
  command->add_option("--host", o.host, "Start a host layer: java (an embedded JVM with the desktop host activity); none by default")
      ->check(CLI::IsMember({"java"}));
  // The callback dereferences the optional without testing it. That holds because CLI11 runs the
  // validator first, and the validator refuses exactly the texts for which ScreenSize returns
  // nullopt. Loosening the validator alone would make the dereference undefined.
  command
      ->add_option_function<std::string>(
          "--screen",
          [&o](const std::string& text) { std::tie(o.screenWidth, o.screenHeight) = *ScreenSize(text); },
          "Screen size in pixels, such as 2400x1080 for a landscape phone (the window or offscreen surface takes it); "
          "default: a portrait phone screen")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ScreenSize(text) ? "" : "\"" + text + "\" is not WIDTHxHEIGHT with each side 1 to " +
                                               std::to_string(kMaxScreenSide);
          },
          "WIDTHxHEIGHT"));
  command->add_flag("--debugger-open", o.debuggerOpen,
                    "Start the debugger expanded on its console tab, listing info lines too");
  // The accepted names are built from kDebugTypes through DebugTypeName, so a tab added to that
  // list is accepted here without a second list to maintain. The exact spelling is required, as
  // IsMember is given no filter.
  std::vector<std::string> tabs;
  for (DebugType t : kDebugTypes) tabs.push_back(DebugTypeName(t));
  command->add_option("--debugger-tab", o.debuggerTab, "Start the debugger expanded on this tab (implies --debugger-open)")
      ->check(CLI::IsMember(tabs));
  command->add_option("--debugger-select", o.debuggerSelect,
                      "Select this object on the debugger's Scene tab once it has rebuilt: its path of names from a "
                      "root, such as Canvas/Loader/Slider, optionally followed by :Component, the short or full type name "
                      "(Slider, Tapper.Root) of one of its components, and scroll the tree to its row; an object not made yet, such as the game root, is looked for after each rebuild until "
                      "it is there (implies --debugger-tab Scene unless another tab is named)")
      ->type_name("PATH[:Component]");
}

void AddRunCommand(CLI::App& cli, RunOptions& o, const char* argv0) {
  CLI::App* run = cli.add_subcommand("run", "Boot the game: load the boot scene and run frames");
  // This default is set before the option is added so that the help text shows it. It does not
  // pass through kPackage, which works on values given on the command line.
  o.engine.packageData = "package";
  // transform and not check: kPackage may rewrite a bare zip path, and the rewritten text is what
  // must be stored in packageData.
  run->add_option("--package", o.engine.packageData, "Package data folder (a folder or a .zip)")
      ->capture_default_str()
      ->transform(kPackage);
  run->add_option("--data", o.engine.writableData,
                  "Writable data folder (cache and settings); default: one per app (app.json's company and product) "
                  "under $XDG_DATA_HOME/hotshell");
  // The text is stored as typed. Main passes it through CheckBaseUrl after parsing, when it also
  // knows which command was chosen, and stores the checked form back before the run starts.
  run->add_option("--cdn", o.engine.cdn, "Default CDN base URL (ends with /); default from app.json");
  // A given key replaces the whole list with that single key instead of being added to it.
  // Validator and callback both call ReleaseKeyText, so a text or file that yields no key is
  // refused before the list is touched.
  run->add_option_function<std::string>(
         "--release-key", [&o](const std::string& key) { o.engine.releaseKeys = std::vector<std::string>{ReleaseKeyText(key)}; },
         "Boot signed releases of this key instead of app.json's releaseKey: its 64 hex digits, or the file holding "
         "them (hotshell keygen's release-key.pub)")
      ->check(CLI::Validator(
          [](std::string& key) -> std::string {
            return ReleaseKeyText(key).empty() ? key + " is neither 64 lowercase hex digits nor a file holding them" : "";
          },
          "HEX|FILE"));
  run->add_option("--project", o.project,
                  "A game project folder: its project.json's productName, companyName and releaseKey stand for "
                  "app.json's (the window's title, the start-up line, the default --data folder, the key of signed "
                  "releases unless --release-key is given)")
      ->check(CLI::ExistingDirectory);
  run->add_flag("--dev", o.dev,
                "For the game's developers (demo has it on): the first exception of the game's code drawn over the "
                "game with its file:line and how many followed; stderr counts an exception it has shown instead of "
                "repeating it (the log stream and --log-jsonl keep every entry)");
  // This flag changes the exit status and not how the game boots, so a script can tell a run that
  // ended without a started game root, status 3, from a wrong command line, status 2.
  run->add_flag("--expect-game", o.expectGame,
                "Exit 3 when the game root has not started by the end of the run, with a line saying why the boot is stuck");
  run->add_option("--until-log", o.untilLog,
                  "End the run after the frame that logs a line containing TEXT, such as the game's own ready line "
                  "(with --expect-game: a smoke test)");
  run->add_option("--memory-report", o.memoryReport,
                  "Write the shell's memory counters (font atlas, textures, Lua heap, audio clips, the allocator's "
                  "idle reserve) to FILE as JSON, three seconds after the game root started")
      ->check(kWritableFile);
  run->add_option("--crash-after-write", o.crashAfterWrite,
                  "Diagnostic for crash tests: kill this process (SIGKILL, nothing flushed or cleaned up) right after "
                  "the N-th cache or settings write, as the trace counts them")
      ->check(AtLeast(1, true));
  // The shared options are added last and write into the same object, so Run receives the run-only
  // settings and the boot settings together.
  AddBootOptions(run, o, argv0);
}

// [SECTION] metadata

void AddMetadataCommand(CLI::App& cli, std::string& out) {
  CLI::App* metadata = cli.add_subcommand("metadata", "Write the metadata image of every native module");
  metadata->add_option("--out", out, "Folder for the images, one file per module (made if missing)")->required();
}

// Returns the process's exit status: 0 when the images are written, 1 after an exception, whose
// text goes to stderr.
int WriteMetadata(const std::string& out) {
  try {
    // The totals live outside the callback, which captures them by reference and adds each
    // module's counts as it is reported. The last line therefore sums exactly what the lines above
    // it listed.
    size_t types = 0, members = 0;
    const auto written = hotload::WriteMetadataImages(
        out, [&](const hotload::MetadataSummary& s, size_t index, size_t count) {
          // The index counts from 0 and is printed from 1, so the last of 12 modules reads
          // [12/12].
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

// [SECTION] publish, serve, demo

struct PublishCommandOptions {
  // Parsing fills part of these options. Main completes them before PublishCommand sees them:
  // which folders to write, the lifetime in seconds, the app version and, for a signed release,
  // the app id.
  PublishOptions publish;
  EngineConfig shell;  // the shell the package is for: its resources and app version
  // These two are kept as the user typed them. CLI11 refuses both at once, and Main inverts them:
  // with neither set both folders are written, and each flag turns off the other's folder.
  bool cdnOnly = false, packageOnly = false;
  std::string expiresIn = "30d";
};

// "30d", "12h", "90m", "3600s"; a bare number is days. Positive and at most ten years.
std::optional<int64_t> DurationSeconds(const std::string& text) {
  // Must come first, since back() on an empty string is undefined.
  if (text.empty()) return std::nullopt;
  const char unit = text.back();
  const bool suffixed = unit == 'd' || unit == 'h' || unit == 'm' || unit == 's';
  const std::string digits = suffixed ? text.substr(0, text.size() - 1) : text;
  // Testing for digits alone refuses signs, spaces and decimal points, so "-5d" and "1.5h" are no
  // durations, nor is a lone "d". Nine digits at most keep stoll from throwing and the product
  // below inside 64 bits: 999999999 days is about 8.6e13 seconds.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int64_t n = std::stoll(digits);
  // "90m" gives 90 * 60 = 5400 and "12h" gives 43200. The last branch serves both "30d" and the
  // bare "30", which give 2592000 each.
  const int64_t scale = unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 86400;
  // The limit is applied to the product, so it is the same for every unit: 3650 * 86400 =
  // 315360000 seconds. "3650d" and "87600h" reach it exactly and pass, "3651d" does not, and zero
  // is refused in any unit.
  if (n <= 0 || n * scale > int64_t{3650} * 86400) return std::nullopt;
  return n * scale;
}

void AddProjectArgument(CLI::App* command, std::string& project) {
  // A name without dashes makes this a positional argument. The check asks only that the folder
  // exists; whether it holds a usable project.json is found out by the command that reads it.
  command->add_option("PROJECT", project, "The game project folder (holds project.json)")
      ->required()
      ->check(CLI::ExistingDirectory);
}

// The shell a project is published for or checked against, as `run` names it.
void AddShellOptions(CLI::App* command, EngineConfig& shell, const char* argv0) {
  // Set before the option is added, so that the help shows the folder in use and a command given
  // no --resources still has one to read the app version from.
  shell.resources = DefaultResources(argv0);
  command->add_option("--resources", shell.resources, "The shell's packaged resources (its app.json gives the app version)")
      ->capture_default_str();
  command->add_option("--app-version", shell.appVersion,
                      "The shell's app version, as given to run --app-version (default: app.json's)");
}

void AddPublishCommand(CLI::App& cli, PublishCommandOptions& o, const char* argv0) {
  CLI::App* pub = cli.add_subcommand("publish", "Build a CDN folder and a package data folder from a game project");
  AddProjectArgument(pub, o.publish.project);
  pub->add_option("--out", o.publish.out, "Output folder: writes cdn/ and package/ below it")->required();
  pub->add_option("--version", o.publish.version,
                  "Version to publish (default: the project's); with --package-only, the app version of the package");
  pub->add_option("--base-url", o.publish.baseUrl, "URL the cdn/ folder will be served at (the logo's base)");
  pub->add_flag("--cdn-only", o.cdnOnly, "Write only the CDN folder");
  pub->add_flag("--force", o.publish.force,
                "Publish despite the findings of hotshell check (each is printed as a warning), and republish a "
                "version the CDN folder already holds with other images (devices that cached them keep them)");
  // CLI11 looks up an option named in excludes or needs at once, so --cdn-only has to be added
  // before this line, as --precompile must be before --strip, and --sign-key before --patch-from
  // and --rollout. Reordering them makes the setup throw. The exclusion holds in both directions.
  pub->add_flag("--package-only", o.packageOnly, "Write only the package data folder")->excludes("--cdn-only");
  pub->add_option("--sign-key", o.publish.signKey,
                  "Sign the CDN release with this Ed25519 private key (hotshell keygen): writes GameConf/release.json "
                  "and its signature GameConf/release.json.sig, last")
      ->check(CLI::ExistingFile);
  pub->add_option("--release-number", o.publish.releaseNumber,
                  "Signed: the release number (default: one above the CDN folder's current one; a lower one is refused)")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 53));
  pub->add_option("--expires-in", o.expiresIn, "Signed: how long devices accept the release, as 30d, 12h, 90m or 3600s")
      ->capture_default_str();
  pub->add_flag("--precompile", o.publish.precompile,
                "Signed: publish the CDN code images as precompiled Lua chunks (they load several times faster); "
                "they keep their line information and source names, so errors still read file:line");
  pub->add_flag("--strip", o.publish.strip,
                "With --precompile: drop the line information and source names (smaller chunks whose errors read ?:)")
      ->needs("--precompile");
  pub->add_option("--patch-from", o.publish.patchFrom,
                  "Signed: the previous release's CDN folder; devices holding a changed code image's or the base "
                  "archive's previous version download a patch from it instead of the file")
      ->check(CLI::ExistingDirectory)
      ->needs("--sign-key");
  // needs("--sign-key") makes the parser refuse a rollout without a key, since the rollout
  // document has to be signed. A share of 0 is allowed: the candidate is published and no device
  // takes it yet.
  pub->add_option("--rollout", o.publish.rollout,
                  "Signed: publish a candidate release beside the current one (into the CDN folder's candidate/, the "
                  "package left as it is) and a signed rollout document GameConf/rollout.json by which this share of "
                  "devices, 0 to 100, takes it; change or end it with hotshell rollout")
      ->check(CLI::Range(0, 100))
      ->needs("--sign-key");
  AddShellOptions(pub, o.shell, argv0);
}

struct RolloutCommandOptions {
  RolloutOptions rollout;
  std::string expiresIn = "30d";
};

void AddRolloutCommand(CLI::App& cli, RolloutCommandOptions& o) {
  CLI::App* rollout = cli.add_subcommand(
      "rollout",
      "Change the staged rollout publish --rollout began: --percent P sets the share of devices that take the "
      "candidate (a device's answer depends on its install id and the candidate only, so a wider share keeps the "
      "devices it had); --halt ends it, no device takes the candidate and devices that ran it go back to the current "
      "release; --complete makes the candidate the current release for every device. The rollout document is "
      "signed anew and written atomically");
  rollout->add_option("OUT", o.rollout.out, "The publish --out folder whose cdn/ holds the rollout")
      ->required()
      ->check(CLI::ExistingDirectory);
  rollout->add_option("--sign-key", o.rollout.signKey, "The release key that signed the rollout (publish --sign-key)")
      ->required()
      ->check(CLI::ExistingFile);
  // The returned option pointers are kept because the exclusions below are set between options,
  // after all three have been added.
  CLI::Option* percent = rollout->add_option("--percent", o.rollout.percent, "The share of devices, 0 to 100, that take the candidate")
                             ->check(CLI::Range(0, 100));
  CLI::Option* complete = rollout->add_flag("--complete", o.rollout.complete,
                                            "Make the candidate the CDN folder's current release (its files copied in, "
                                            "the folder's release document signed for them)");
  CLI::Option* halt = rollout->add_flag("--halt", o.rollout.halt, "Stop the rollout: no device takes the candidate again");
  // excludes returns the option it was called on, so this line pairs --percent with both flags,
  // and the next line covers the remaining pair. The parser thus guarantees at most one change;
  // that there is at least one is tested in Main.
  percent->excludes(complete)->excludes(halt);
  complete->excludes(halt);
  rollout->add_option("--folder", o.rollout.folder,
                      "The CDN folder below OUT/cdn/ (default: the only one that holds a rollout)");
  rollout->add_option("--expires-in", o.expiresIn, "How long devices accept the rollout document, as 30d, 12h, 90m or 3600s")
      ->capture_default_str();
}

struct CheckCommandOptions {
  std::string project;
  EngineConfig shell;
};

void AddKeygenCommand(CLI::App& cli, std::string& out) {
  CLI::App* keygen = cli.add_subcommand(
      "keygen", "Make an Ed25519 release key pair: DIR/release-key.pem (mode 0600, for publish --sign-key) and "
                "DIR/release-key.pub (the text of app.json's releaseKey)");
  keygen->add_option("--out", out, "Folder for the two key files (existing keys are never overwritten)")->required();
}

void AddCheckCommand(CLI::App& cli, CheckCommandOptions& o, const char* argv0) {
  CLI::App* check = cli.add_subcommand(
      "check",
      "Check a game project without writing anything: what publish refuses, then the game's contract with the "
      "shell (its code loads, Kiln.AssetBundleManager.GetAssetsBundleWebRequestSubPath agrees with "
      "baseArchiveSubPath, the base archive has Game.prefab, templates name known types); warns on a base archive "
      "path without its version. Exit 1 with a list of findings");
  AddProjectArgument(check, o.project);
  AddShellOptions(check, o.shell, argv0);
}

// The parser keeps references to these variables, so the caller must keep them alive until parsing
// is done and set the port beforehand, which the help shows as the default.
void AddServeCommand(CLI::App& cli, std::string& folder, int& port, bool& quiet, std::string& reports) {
  CLI::App* serve = cli.add_subcommand(
      "serve", "Serve a folder over HTTP on 127.0.0.1 and print its base URL; runs until Ctrl-C (or SIGTERM) stops it");
  serve->add_option("DIR", folder, "The folder to serve (a published CDN folder)")->required()->check(CLI::ExistingDirectory);
  // Zero is in the allowed range because it asks for any free port; 65535 is the highest TCP port
  // number.
  serve->add_option("--port", port, "Port to listen on (0: any free port); a port in use is refused")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  serve->add_flag("--quiet", quiet, "Do not print a line per request (method, path, status, bytes, ms)");
  serve->add_option("--reports", reports,
                    "Accept boot reports on POST /reports into this SQLite file (made when missing); read them "
                    "with hotshell report");
}

struct NewCommandOptions {
  NewProjectOptions project;
  EngineConfig shell;
};

void AddNewCommand(CLI::App& cli, NewCommandOptions& o, const char* argv0) {
  CLI::App* command = cli.add_subcommand(
      "new", "Write a new game project into DIR that passes hotshell check and boots in hotshell demo --project DIR: "
             "a button wired to its code, a text, a count kept in the settings store, a data file, a README");
  command->add_option("DIR", o.project.folder, "The project folder to make (refused when it exists and is not empty)")
      ->required();
  command->add_option("--name", o.project.name, "The game's product name: the window's title, the start-up line "
                                                "(default: DIR's folder name)");
  command->add_option("--company", o.project.company, "The company that makes it (project.json's companyName)")
      ->capture_default_str();
  AddShellOptions(command, o.shell, argv0);
}

struct ReportCommandOptions {
  std::string file;
  std::string html;
};

void AddReportCommand(CLI::App& cli, ReportCommandOptions& o) {
  CLI::App* report = cli.add_subcommand(
      "report", "Print a table per release of the boot reports a serve --reports file holds (devices, boots, "
                "started, failed by stage, fallbacks, median boot time)");
  report->add_option("FILE", o.file, "The reports file of serve --reports")->required()->check(CLI::ExistingFile);
  report->add_option("--html", o.html, "Also write one self-contained page with the table and a chart of boots "
                                       "per release per hour");
}

// The table goes to stdout before the page is made, so when writing the page fails the table has
// been printed already and the command still returns 1.
int ReportCommand(const ReportCommandOptions& o) {
  try {
    const ReportStore store(o.file);
    // The rows are read once and used for both the table and the page, so the two show the same
    // figures. The page additionally takes the hourly boot counts for its chart.
    const auto rows = store.Releases();
    std::fputs(ReportTable(rows).c_str(), stdout);
    if (!o.html.empty()) {
      const std::string page = ReportPage(rows, store.BootsPerHour());
      // The cast is needed because the page is built as text while the file layer takes bytes. The
      // view is given the string's own memory, so page has to live through this call.
      fs::WriteAtomic(o.html, ByteView(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
      std::printf("wrote %s\n", o.html.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotshell report: %s\n", e.what());
    return 1;
  }
  return 0;
}

void AddDemoCommand(CLI::App& cli, DemoOptions& o, const char* argv0) {
  CLI::App* demo = cli.add_subcommand(
      "demo",
      "Publish the sample game (the app version into a package, a newer version onto a CDN), serve the CDN on "
      "127.0.0.1 and boot the newer version from it. With a display it runs in a window until closed; headless it "
      "ends by itself once the game runs, after a second boot from the cache. A developer's run: as with run --dev, "
      "the first exception of the game's code is drawn over the game.");
  // This has to come before parsing, where a --log-level given by the user replaces it; setting it
  // afterwards would override the user's choice.
  o.run.engine.echoLeast = LogType::Warning;  // the demo's own lines say how each boot went
  AddBootOptions(demo, o.run, argv0);
  demo->add_option("--project", o.project,
                   "Game project folder (holds project.json) to check, publish and boot instead of the sample game; "
                   "a project with findings of hotshell check is refused")
      ->check(CLI::ExistingDirectory);
  demo->add_option("--linger", o.linger, "Headless: seconds to run on once the game root has started")
      ->capture_default_str()
      ->check(AtLeast(0, true));
  // The exclusive bound refuses 0: unlike --seconds, where 0 lifts the limit, a timeout of 0 would
  // leave the game no time to start.
  demo->add_option("--timeout", o.timeout, "Headless: fail when the game has not started after this many seconds")
      ->capture_default_str()
      ->check(AtLeast(0, false));
  // The leading "!" is CLI11's mark for a negated flag: giving --no-second-boot stores false in
  // secondBoot, and leaving it out keeps the field's default.
  demo->add_flag("!--no-second-boot", o.secondBoot, "Headless: skip the second boot from the cache");
  demo->add_flag("--watch", o.watch,
                 "Republish the project as the next patch version (1.0.2, 1.0.3, ...) on every change to its files "
                 "and restart the boot; runs until the window is closed, Ctrl-C, or --seconds/--frames");
  demo->add_flag("--signed", o.signedRelease,
                 "Sign the CDN release with a key made for the demo and boot with it; headless, a last boot shows "
                 "a tampered code image refused");
  demo->add_option("--sign-key", o.signKey,
                   "With --signed: sign with this Ed25519 private key (hotshell keygen's release-key.pem); needed when "
                   "the project's project.json names a releaseKey, whose private half it must be; default: a key made "
                   "for the demo")
      ->check(CLI::ExistingFile)
      ->needs("--signed");
  demo->add_flag("--bad-candidate", o.badCandidate,
                 "With --signed, headless: after the boots, roll a release whose game root throws in Start out to "
                 "50 % of --devices simulated devices (publish --rollout 50); those that take it fall back to the "
                 "release that worked, and the boot reports' table and page are shown");
  // At least one device is required, as a rollout with no devices would have nothing to show.
  demo->add_option("--devices", o.devices, "With --bad-candidate: how many simulated devices (data folders) boot")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));
  demo->add_flag("--keep", o.keep, "Keep the temporary folder (published files, cache, settings) and print its path");
}

}  // namespace

// [SECTION] entry

int Main(int argc, char** argv) {
  // The flow is to declare every command with its options, parse, complete the chosen command's
  // options, then hand over to it. A wrong command line returns 2, a failure caught here while
  // preparing a command returns 1, and otherwise the command's own result is returned. The option
  // objects are locals of this function, so the references the parser holds stay valid throughout.
  CLI::App cli{"hotshell - the native shell of a hot-updatable game"};
  // At most one command; none is answered below. Requiring one here would make CLI11 report
  // "A subcommand is required" for an unknown option or command instead of naming it.
  cli.require_subcommand(0, 1);
  cli.set_version_flag("--version", "hotshell " + Application::engineVersion());
  RunOptions runOptions;
  AddRunCommand(cli, runOptions, argv[0]);
  std::string metadataOut;
  AddMetadataCommand(cli, metadataOut);
  PublishCommandOptions publish;
  AddPublishCommand(cli, publish, argv[0]);
  CheckCommandOptions check;
  AddCheckCommand(cli, check, argv[0]);
  std::string keygenOut;
  AddKeygenCommand(cli, keygenOut);
  std::string serveFolder;
  int servePort = 0;
  bool serveQuiet = false;
  std::string serveReports;
  AddServeCommand(cli, serveFolder, servePort, serveQuiet, serveReports);
  ReportCommandOptions report;
  AddReportCommand(cli, report);
  RolloutCommandOptions rollout;
  AddRolloutCommand(cli, rollout);
  NewCommandOptions newProject;
  AddNewCommand(cli, newProject, argv[0]);
  DemoOptions demo;
  AddDemoCommand(cli, demo, argv[0]);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version by exception as well. exit prints the text that belongs
    // to the exception and returns 0 for those two; its various codes for real errors are all
    // folded into 2.
    const int rc = cli.exit(e);
    return rc == 0 ? 0 : 2;
  }
  // Reached when parsing succeeded without a command, for instance with no arguments at all. The
  // names in the message are written out by hand, so a new command has to be added there too.
  if (cli.get_subcommands().empty()) {
    std::fprintf(stderr, "hotshell: a command is required: run, publish, rollout, keygen, check, serve, report, demo, metadata or new\nRun with --help for more information.\n");
    return 2;
  }
  // Base URLs: checked here, with the missing final slash added and said.
  try {
    // Each entry holds a pointer to the option's own field, so storing the checked URL through it
    // changes what the command later receives, although the tuples themselves are copies.
    for (auto [command, option, url] : {std::tuple{"run", "--cdn", &runOptions.engine.cdn},
                                        std::tuple{"publish", "--base-url", &publish.publish.baseUrl}}) {
      // An option of a command that was not chosen is skipped, and so is an empty URL: it means
      // that none was given, and it must stay empty for the command to apply its own default.
      if (!cli.got_subcommand(command) || url->empty()) continue;
      const BaseUrl checked = CheckBaseUrl(option, *url);
      // The notice goes to stderr, which keeps stdout for the command's own output, and is printed
      // only when something was added to the URL.
      if (!checked.notice.empty()) std::fprintf(stderr, "hotshell %s: %s\n", command, checked.notice.c_str());
      *url = checked.url;
    }
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s\nRun with --help for more information.\n", e.what());
    return 2;
  }
  if (cli.got_subcommand("run")) return Run(runOptions);
  if (cli.got_subcommand("publish")) {
    // With neither flag both are true. --package-only leaves cdn false and --cdn-only leaves
    // package false; they cannot both become false because the parser refuses the two flags
    // together.
    publish.publish.cdn = !publish.packageOnly;
    publish.publish.package = !publish.cdnOnly;
    // The default "30d" takes the same path as a given value. The duration is converted even for
    // an unsigned publish, so a malformed --expires-in is refused whether or not it would be used.
    const std::optional<int64_t> expires = DurationSeconds(publish.expiresIn);
    if (!expires) {
      std::fprintf(stderr, "--expires-in: %s is not a duration such as 30d, 12h, 90m or 3600s (at most 3650d)\n"
                           "Run with --help for more information.\n", publish.expiresIn.c_str());
      return 2;
    }
    publish.publish.expiresInSeconds = *expires;
    try {
      publish.publish.appVersion = AppVersionOf(publish.shell);
      if (!publish.publish.signKey.empty()) {
        // A copy is changed so that the project's identity affects the app id alone, while
        // publish.shell stays as given. The order matters: the project's names are laid over the
        // shell's first, and the id is derived from the result.
        EngineConfig app = publish.shell;  // the app the release names: the project's own, if it says
        ProjectIdentity::Read(publish.publish.project).ApplyTo(app);
        publish.publish.app = AppIdOf(app);
      }
    } catch (const std::exception& e) {
      // Status 1 and not 2: the command line was well formed, but the app version or the project
      // could not be read.
      std::fprintf(stderr, "hotshell publish: %s\n", e.what());
      return 1;
    }
    return PublishCommand(publish.publish);
  }
  if (cli.got_subcommand("check")) {
    try {
      // The check itself runs inside the try, so an exception from it is reported in the same way
      // as one from reading the app version.
      return CheckCommand(check.project, AppVersionOf(check.shell));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hotshell check: %s\n", e.what());
      return 1;
    }
  }
  if (cli.got_subcommand("new")) {
    try {
      // The project is made for this shell's app version, so it is read first; when that fails,
      // nothing has been handed to NewProjectCommand yet.
      newProject.project.appVersion = AppVersionOf(newProject.shell);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hotshell new: %s\n", e.what());
      return 1;
    }
    return NewProjectCommand(newProject.project);
  }
  if (cli.got_subcommand("metadata")) return WriteMetadata(metadataOut);
  if (cli.got_subcommand("keygen")) return KeygenCommand(keygenOut);
  if (cli.got_subcommand("serve")) return Serve(serveFolder, servePort, serveQuiet, serveReports);
  if (cli.got_subcommand("report")) return ReportCommand(report);
  if (cli.got_subcommand("rollout")) {
    const std::optional<int64_t> expires = DurationSeconds(rollout.expiresIn);
    // A negative percent stands for an option not given, since the parser accepts 0 to 100 only.
    // So --percent 0 counts as a change, while a call with none of the three options is refused
    // here.
    if (!expires || (rollout.rollout.percent < 0 && !rollout.rollout.complete && !rollout.rollout.halt)) {
      // The duration decides which text is printed, so when both are wrong the message is about
      // the duration. Neither text contains a conversion, which is why no arguments follow; a
      // literal percent sign added to one would have to be doubled.
      std::fprintf(stderr, expires ? "hotshell rollout: say one change: --percent P, --complete or --halt\n"
                                   : "--expires-in: not a duration such as 30d, 12h, 90m or 3600s (at most 3650d)\n");
      std::fprintf(stderr, "Run with --help for more information.\n");
      return 2;
    }
    // Dereferenced only after the test above has returned for an empty value.
    rollout.rollout.expiresInSeconds = *expires;
    return RolloutCommand(rollout.rollout);
  }
  if (cli.got_subcommand("demo")) return Demo(demo);
  // Every command declared above has its own return before this line. A command that is added but
  // not dispatched would end here with the status of a wrong command line.
  return 2;
}

}  // namespace hotshell::app
