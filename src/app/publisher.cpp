// [SECTION] Image envelope
// [SECTION] Release plan
// [SECTION] Writing
#include "app/publisher.h"

#include "app/project_check.h"
#include "app/project_file.h"
#include "app/release_patches.h"
#include "app/release_signer.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>

#include "features/launcher/release_document.h"
#include "features/launcher/rollout_document.h"
#include "services/codec.h"
#include "services/crypto.h"
#include "services/fs.h"
#include "runtimes/hotload.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;

// A PEM private key of any kind ("PRIVATE KEY", "RSA PRIVATE KEY", "ENCRYPTED PRIVATE KEY", ...).
bool HoldsPrivateKey(const Bytes& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at + 1)) {
    const size_t end = text.find("-----", at + 11);
    if (end != std::string_view::npos && text.substr(at + 11, end - at - 11).ends_with("PRIVATE KEY")) return true;
  }
  return false;
}

// The signing key must stay off the CDN: one below the output folder would be published with the
// next copy of it to a server. Readable by others it passes, with a warning.
void CheckSigningKey(const std::string& keyFile, const std::string& out, std::vector<std::string>& warnings) {
  const sfs::path key = sfs::weakly_canonical(keyFile), folder = sfs::weakly_canonical(out);
  const auto mismatch = std::mismatch(folder.begin(), folder.end(), key.begin(), key.end());
  if (mismatch.first == folder.end() || (std::next(mismatch.first) == folder.end() && mismatch.first->empty()))
    throw std::runtime_error("the signing key " + keyFile + " is inside the output folder " + out +
                             ", which goes to the CDN: keep the key elsewhere");
  const sfs::perms perms = sfs::status(key).permissions();
  if ((perms & (sfs::perms::group_all | sfs::perms::others_all)) != sfs::perms::none)
    warnings.push_back("the signing key " + keyFile + " can be read by other users; make it private (chmod 600)");
}
using nlohmann::json;

// [SECTION] Image envelope

// 33 bytes before and 18 after a code image. They carry nothing the shell reads; derived from
// the name so that every image's wrapping differs.
Bytes Wrap(const Bytes& image, const std::string& name) {
  const std::string seed = codec::Md5Hex(ByteView(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  Bytes out;
  out.reserve(image.size() + 51);
  for (size_t i = 0; i < 33; ++i) out.push_back(static_cast<uint8_t>(seed[i % seed.size()]));
  out.insert(out.end(), image.begin(), image.end());
  for (size_t i = 0; i < 18; ++i) out.push_back(static_cast<uint8_t>(seed[(i + 7) % seed.size()]));
  return out;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// [SECTION] Release plan

struct PlannedFile {
  std::string path;  // relative to out/
  Bytes bytes;
  std::string md5;
};

// Every file of a release, built before any is written, in the order they are written.
class ReleasePlan {
 public:
  void Add(const std::string& relative, Bytes bytes, const std::string& md5 = "") {
    _files.push_back({relative, std::move(bytes), md5});
  }
  // An image in its envelope: wrapped (code images, when encoding), digested, then gzipped.
  std::string AddImage(const std::string& relative, const Bytes& image, bool wrap, bool compress,
                       const std::string& name) {
    const Bytes envelope = wrap ? Wrap(image, name) : image;
    const std::string md5 = codec::Md5Hex(envelope);
    Add(relative, compress ? codec::GzipDeflate(envelope, 9) : envelope, md5);
    return md5;
  }
  const std::vector<PlannedFile>& files() const { return _files; }

 private:
  std::vector<PlannedFile> _files;
};

Bytes ZipFolder(const std::string& folder, const std::string& scratchFile) {
  if (!sfs::is_directory(folder)) throw std::runtime_error("project.json: baseArchive: folder missing: " + folder);
  int error = 0;
  zip_t* zip = zip_open(scratchFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    const std::string text = zip_error_strerror(&reason);
    zip_error_fini(&reason);
    throw std::runtime_error("cannot create " + scratchFile + ": " + text);
  }
  std::vector<sfs::path> files;
  for (const auto& entry : sfs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());  // the same archive for the same content
  for (const auto& file : files) {
    const std::string name = sfs::relative(file, folder).generic_string();
    zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + file.string() + " to the base archive");
    }
  }
  if (zip_close(zip) != 0) {
    const std::string reason = zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error("cannot write the base archive " + scratchFile + ": " + reason);
  }
  Bytes bytes = fs::ReadAll(scratchFile);
  fs::Delete(scratchFile);
  return bytes;
}

json Configuration(const ProjectFile& p, const std::string& version, const std::string& logoBase) {
  json c;
  c["version"] = version;
  c["mainversion"] = p.Text("mainversion");
  c["mainversionmd5"] = "";
  c["hotfixDlls"] = p.List("hotfixDlls");
  c["aotWebDlls"] = p.List("aotWebDlls");
  c["aotLocalDlls"] = p.List("aotLocalDlls");
  c["isEncode"] = p.Flag("isEncode");
  c["isCompress"] = p.Flag("isCompress");
  c["logo"] = p.Flag("logo") && !logoBase.empty();
  c["cdn"] = logoBase;
  c["bgPath"] = p.Text("bgPath");
  c["hideSlider"] = p.Int("hideSlider");
  c["lockLoaderTips"] = p.Text("lockLoaderTips");
  c["hideHealTips"] = p.Int("hideHealTips");
  c["bundlesversion"] = p.Text("bundlesversion", version);
  return c;
}

// A file the project names by member, read now so that a missing one fails before any write.
Bytes NamedFile(const ProjectFile& p, const char* member) {
  const std::string relative = p.Text(member);
  const std::string path = p.File(member, relative);
  if (!fs::Exists(path)) throw std::runtime_error("project.json: " + std::string(member) + ": no file " + relative);
  return fs::ReadAll(path);
}

// Republishing a version with other images would leave every device that cached the first
// images on them: a version names one set of images for good.
void RefuseChangedRelease(const std::string& manifestPath, const std::map<std::string, std::string>& manifest,
                          const std::string& version) {
  if (!fs::Exists(manifestPath)) return;
  json published;
  try {
    const Bytes bytes = fs::ReadAll(manifestPath);
    published = json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return;  // not a manifest we can read: nothing of ours to protect
  }
  std::vector<std::string> changed;
  for (const auto& [file, md5] : manifest)
    if (!published.is_object() || published.value(file, std::string()) != md5) changed.push_back(file);
  if (changed.empty()) return;
  std::string names;
  for (const std::string& f : changed) names += (names.empty() ? "" : ", ") + f;
  throw std::runtime_error("version " + version + " is already published with other images (" + names +
                           "): devices that cached them would keep them. Publish a new version, or pass --force.");
}

// The patches from the previous release in `previous` to the planned files at `patchable` (path,
// previous path, both below the CDN folder `root`), added to the plan.
void AddPatches(ReleasePlan& plan, const std::string& root, const std::string& previous,
                const std::vector<std::pair<std::string, std::string>>& patchable) {
  std::vector<PatchCandidate> candidates;
  for (const auto& [path, previousPath] : patchable)
    for (const PlannedFile& f : plan.files())
      if (f.path == root + path) candidates.push_back({path, previousPath, f.bytes});
  std::vector<std::pair<std::string, Bytes>> patches = MakeReleasePatches(previous, candidates);
  for (auto& [path, patch] : patches) {
    for (const PlannedFile& f : plan.files())
      if (f.path == root + path) throw std::runtime_error("project.json: data: " + path + " is a patch's path");
    plan.Add(root + path, std::move(patch));
  }
}

// Where the previous release put its archive: this release's path under the previous archive
// version, when the path names the version as publish does by default.
std::string PreviousArchivePath(const ProjectFile& p, const PreviousRelease& previous) {
  std::string path = p.baseArchiveSubPath();
  const std::string version = p.archiveVersion();
  if (const size_t at = path.find(version); !version.empty() && !previous.bundlesversion.empty() && at != std::string::npos)
    path.replace(at, version.size(), previous.bundlesversion);
  return path;
}

// What a rollout needs of the folder: a current release to stay beside, no rollout going on. The
// new document's sequence follows the folder's last one, so devices take it over that one.
std::optional<RolloutDocument> StagedRollout(const std::string& mainPath, const PublishOptions& o, int64_t candidate) {
  const std::optional<RolloutDocument> before = CurrentRollout(mainPath);
  if (before && before->state == RolloutDocument::State::Active)
    throw std::runtime_error("release " + std::to_string(before->candidate) + " is being rolled out to " +
                             std::to_string(before->percent) + " % of devices: end that rollout first (hotshell rollout " +
                             o.out + " --sign-key KEY --complete, or --halt)");
  if (o.rollout < 0) return std::nullopt;
  if (o.rollout > 100) throw std::runtime_error("--rollout " + std::to_string(o.rollout) + " is not a share from 0 to 100");
  RolloutDocument rollout;
  rollout.current = CurrentReleaseNumber(mainPath);
  if (rollout.current == 0)
    throw std::runtime_error("--rollout publishes a candidate beside the current signed release, and " + mainPath +
                             " holds none: publish one first");
  rollout.sequence = before ? before->sequence + 1 : 1;
  rollout.candidate = candidate;
  rollout.percent = o.rollout;
  return rollout;
}

}  // namespace

std::vector<PublishedFile> Publisher::Publish(const std::function<void(const std::string&)>& progress) {
  // The package always holds the app's own version: the project's, or the one given when only
  // the package is written (the version of the app it ships in).
  const bool packageOnly = _options.package && !_options.cdn;
  const std::string packageVersion = packageOnly ? _options.version : "";
  // Everything is read, compiled and checked first: a fault found here writes nothing. Only a
  // package is tied to the shell's app version; a CDN folder serves any.
  const ProjectFile p(_options.project, packageVersion, _options.package ? _options.appVersion : "");
  if (!p.findings().empty()) throw std::runtime_error(FindingLines(p.findings()));
  const std::string version = _options.version.empty() ? p.Text("version") : _options.version;
  const std::string appVersion = packageVersion.empty() ? p.Text("appVersion") : packageVersion;
  std::string cdnFolder = p.Text("cdnFolder");
  if (cdnFolder.back() != '/') cdnFolder += '/';
  const std::string mainFolder = cdnFolder;  // the one the rollout document goes in
  const bool staged = _options.rollout >= 0;
  if (staged) cdnFolder += RolloutDocument::kCandidateFolder;
  _cdnFolder = cdnFolder;
  _version = version;
  const bool compress = p.Flag("isCompress"), encode = p.Flag("isEncode");
  const std::string mainversion = p.Text("mainversion");

  const std::vector<ProjectCodeImage>& code = p.codeImages();
  std::optional<Bytes> background, logo;
  if (!p.Text("bgPath").empty()) background = NamedFile(p, "background");
  if (!p.Text("logoImage").empty()) logo = NamedFile(p, "logoImage");
  std::vector<std::pair<std::string, Bytes>> data;
  if (const std::string folder = p.Text("data"); !folder.empty()) {
    const std::string path = p.File("data", folder);
    for (const auto& entry : sfs::recursive_directory_iterator(path))
      if (entry.is_regular_file())
        data.emplace_back(sfs::relative(entry.path(), path).generic_string(), fs::ReadAll(entry.path().string()));
    std::sort(data.begin(), data.end());
  }
  // Signing is checked before anything is built: a key that does not read, or a release number
  // that is not above the CDN folder's, writes nothing.
  std::string signKey;
  int64_t releaseNumber = 0;
  PreviousRelease previous;  // the versions of the release patched from
  std::string patchFrom = _options.patchFrom;
  std::optional<RolloutDocument> rollout;  // the new document, when staged
  if (!_options.signKey.empty() || _options.precompile || !patchFrom.empty() || staged) {
    if (_options.signKey.empty() && staged)
      throw std::runtime_error("--rollout needs --sign-key: only devices with the release key take part in a rollout");
    if (_options.signKey.empty() && !patchFrom.empty())
      throw std::runtime_error("--patch-from needs --sign-key: devices apply patches from signed releases only");
    if (_options.signKey.empty())
      throw std::runtime_error("--precompile needs --sign-key: devices load precompiled chunks from signed releases only");
    if (!patchFrom.empty()) {
      if (patchFrom.back() != '/') patchFrom += '/';
      previous = PreviousVersions(patchFrom);
    }
    if (!_options.cdn) throw std::runtime_error("--sign-key signs a CDN release: not with --package-only");
    if (_options.app.empty()) throw std::runtime_error("a signed release names its app: no app identity was given");
    CheckSigningKey(_options.signKey, _options.out, _warnings);
    const Bytes pem = fs::ReadAll(_options.signKey);
    signKey.assign(pem.begin(), pem.end());
    crypto::PublicKeyOf(signKey);  // throws now for a file that is no Ed25519 private key
    const std::string mainPath = fs::Join(_options.out, "cdn/" + mainFolder);
    const int64_t current = HighestReleaseNumber(mainPath);
    releaseNumber = _options.releaseNumber ? _options.releaseNumber : current + 1;
    if (releaseNumber <= current)
      throw std::runtime_error("release number " + std::to_string(releaseNumber) + " is not above the CDN folder's " +
                               std::to_string(current) + ": devices that accepted it would refuse this one");
    rollout = StagedRollout(mainPath, _options, releaseNumber);
  }
  fs::CreateFolders(_options.out);
  const Bytes base = ZipFolder(p.baseArchiveFolder(), fs::Join(_options.out, ".base.bundle.tmp"));

  ReleasePlan plan;
  std::optional<PlannedFile> configuration;
  std::set<std::string> precompiled;  // CDN paths of precompiled chunks
  if (_options.cdn) {
    const std::string root = "cdn/" + cdnFolder;
    std::map<std::string, std::string> manifest;
    for (const std::string& module : p.List("aotWebDlls")) {
      const std::string f = module + ".bytes";
      manifest[f] = plan.AddImage(root + "HotUpdate/" + version + "_" + f, AsBytes(hotload::MetadataImage(module)),
                                  false, compress, f);
    }
    std::vector<std::pair<std::string, std::string>> patchable;  // (path, previous path)
    for (const ProjectCodeImage& image : code) {
      const std::string f = image.name + ".bytes";
      const bool isMain = image.name.find("MainCode") != std::string::npos;
      const bool main = isMain && !mainversion.empty();
      const std::string relative = "HotUpdate/" + (main ? mainversion : version) + "_" + f;
      const bool previousMain = isMain && !previous.mainversion.empty();
      patchable.emplace_back(relative,
                             "HotUpdate/" + (previousMain ? previous.mainversion : previous.version) + "_" + f);
      // From the image, whose closing line names its file: a chunk keeping its lines names it too.
      const Bytes chunk = _options.precompile ? hotload::Runtime::Precompile(image.image, f, _options.strip) : image.image;
      if (_options.precompile) precompiled.insert(relative);
      manifest[f] = plan.AddImage(root + relative, chunk, encode, compress, f);
    }
    const std::string manifestPath = root + "HotUpdate/dll_" + version + ".json";
    if (!_options.force) RefuseChangedRelease(fs::Join(_options.out, manifestPath), manifest, version);
    // Devices check the archive against this: an edge serving another release's archive beside
    // this code restarts the boot instead of starting a mix.
    const std::string baseMd5 = codec::Md5Hex(base);
    manifest["base.bundle"] = baseMd5;
    plan.Add(manifestPath, AsBytes(json(manifest).dump(2)));
    if (background) plan.Add(root + "StreamingAssets/" + p.Text("bgPath"), *background);
    if (logo) plan.Add(root + "StreamingAssets/game_logo.png", *logo);
    plan.Add(root + p.baseArchiveSubPath(), base, baseMd5);
    for (const auto& [relative, bytes] : data) plan.Add(root + relative, bytes);
    patchable.emplace_back(p.baseArchiveSubPath(), PreviousArchivePath(p, previous));
    if (!patchFrom.empty()) AddPatches(plan, root, patchFrom, patchable);
    std::string logoBase = _options.baseUrl;
    if (!logoBase.empty() && logoBase.back() != '/') logoBase += '/';
    if (!logoBase.empty()) logoBase += cdnFolder;
    configuration = PlannedFile{root + "GameConf/hotUpdateConf.json",
                                AsBytes(Configuration(p, version, logoBase).dump(2)), ""};
  }

  if (_options.package && !staged) {
    // The package is what the app ships: its own version, every native module's metadata.
    const std::string android = "package/Android/";
    std::map<std::string, std::string> manifest;
    std::vector<std::string> modules = hotload::NativeModules();
    for (const std::string& m : p.List("aotLocalDlls"))
      if (std::find(modules.begin(), modules.end(), m) == modules.end()) modules.push_back(m);
    for (const std::string& module : modules) {
      const std::string f = module + ".bytes";
      manifest[f] =
          plan.AddImage(android + appVersion + "_" + f, AsBytes(hotload::MetadataImage(module)), false, compress, f);
    }
    for (const ProjectCodeImage& image : code) {
      const std::string f = image.name + ".bytes";
      manifest[f] = plan.AddImage(android + appVersion + "_" + f, image.image, encode, compress, f);
    }
    plan.Add(android + "dll_" + appVersion + ".json", AsBytes(json(manifest).dump(2)));
    plan.Add("package/AssetBundles/base.bundle", base);
  }
  // The configuration is what switches devices to the release: it goes last.
  if (configuration) plan.Add(configuration->path, configuration->bytes);
  // ... unless signed: then the document and, last of all, its signature switch signed devices.
  if (configuration && !signKey.empty()) {
    const std::string root = "cdn/" + cdnFolder;
    std::vector<std::pair<std::string, ByteView>> files;
    for (const PlannedFile& f : plan.files()) {
      if (f.path.rfind(root, 0) != 0) continue;
      const std::string relative = f.path.substr(root.size());
      for (const char* own : {ReleaseDocument::kPath, ReleaseDocument::kSignaturePath, RolloutDocument::kPath,
                              RolloutDocument::kSignaturePath})
        if (relative == own)
          throw std::runtime_error("project.json: data: " + relative + " is the path of a signed document of the shell");
      files.emplace_back(relative, f.bytes);
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const SignedRelease release =
        SignRelease(signKey, {_options.app, cdnFolder, version, releaseNumber, now.count() + _options.expiresInSeconds},
                    files, precompiled);
    plan.Add(root + ReleaseDocument::kPath, AsBytes(release.document));
    plan.Add(root + ReleaseDocument::kSignaturePath, AsBytes(release.signature));
    if (rollout) {  // the share goes out once the candidate is there in full
      rollout->app = _options.app;
      rollout->folder = mainFolder;
      rollout->expires = now.count() + _options.expiresInSeconds;
      const SignedRelease signedRollout = SignRollout(signKey, *rollout);
      plan.Add("cdn/" + mainFolder + RolloutDocument::kPath, AsBytes(signedRollout.document));
      plan.Add("cdn/" + mainFolder + RolloutDocument::kSignaturePath, AsBytes(signedRollout.signature));
    }
  }

  // A private key among the game's files would be served to everyone (and, signed, named in the
  // document as part of the release).
  for (const PlannedFile& f : plan.files())
    if (HoldsPrivateKey(f.bytes))
      throw std::runtime_error(f.path + " holds a PEM private key; it would be published: keep keys out of the project");
  // Names come from the project file (folder, sub-path, data files): none may leave out/.
  std::vector<std::string> targets;
  for (const PlannedFile& f : plan.files()) {
    const std::optional<std::string> inside = fs::JoinInside(_options.out, f.path);
    if (!inside) throw std::runtime_error("project.json names an output path outside the output folder: " + f.path);
    targets.push_back(*inside);
  }
  std::vector<PublishedFile> written;
  for (size_t i = 0; i < plan.files().size(); ++i) {
    const PlannedFile& f = plan.files()[i];
    fs::CreateFolders(sfs::path(targets[i]).parent_path().string());
    fs::WriteAtomic(targets[i], f.bytes);
    written.push_back({f.path, f.bytes.size(), f.md5});
    if (progress) progress(f.path);
  }
  return written;
}

int PublishCommand(const PublishOptions& options) {
  std::vector<PublishedFile> files;
  // On a terminal one progress line is rewritten in place; elsewhere (logs, pipes) each file
  // gets a line of its own.
  const bool terminal = isatty(fileno(stderr)) != 0;
  size_t n = 0;
  try {
    // Nothing that check knows to be broken goes out: the package is judged against the shell's
    // app version, a CDN release alone against none.
    RefuseFindings(ProjectCheck(options.project, options.package ? options.appVersion : "").Run(), options.force,
                   "publish");
    Publisher publisher(options);
    files = publisher.Publish([&n, terminal](const std::string& step) {
      if (terminal) std::fprintf(stderr, "\r\033[K[%3zu] %s", ++n, step.c_str());
      else std::fprintf(stderr, "[%3zu] %s\n", ++n, step.c_str());
    });
    if (terminal) std::fprintf(stderr, "\n");
    for (const std::string& warning : publisher.warnings()) std::fprintf(stderr, "hotshell publish: warning: %s\n", warning.c_str());
  } catch (const std::exception& e) {
    // A progress line still open on the terminal is ended first; the message starts on a line of its own.
    if (terminal && n > 0) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "hotshell publish: %s\n", e.what());
    return 1;
  }
  size_t total = 0, width = 4;
  for (const PublishedFile& f : files) width = std::max(width, f.path.size());
  const int w = static_cast<int>(width);
  std::printf("%-*s %10s  %s\n", w, "file", "bytes", "md5 (manifest)");
  for (const PublishedFile& f : files) {
    std::printf("%-*s %10zu  %s\n", w, f.path.c_str(), f.bytes, f.md5.c_str());
    total += f.bytes;
  }
  std::printf("%zu files, %zu bytes, in %s\n", files.size(), total, options.out.c_str());
  return 0;
}

}  // namespace hotshell::app
