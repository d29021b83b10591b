// [SECTION] Project file
// [SECTION] Code images
// [SECTION] Image envelope
// [SECTION] Release plan
// [SECTION] Writing
#include "app/publisher.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "services/codec.h"
#include "services/fs.h"
#include "runtimes/hotload.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;
using nlohmann::json;

// [SECTION] Project file

enum class Kind { Text, Bool, Int32, TextList, PathMap };

struct Member {
  const char* name;
  Kind kind;
};

// Every member project.json may hold. A name outside this table is a typo until shown otherwise.
constexpr Member kMembers[] = {
    {"cdnFolder", Kind::Text},      {"version", Kind::Text},         {"appVersion", Kind::Text},
    {"mainversion", Kind::Text},    {"isCompress", Kind::Bool},      {"isEncode", Kind::Bool},
    {"logo", Kind::Bool},           {"bgPath", Kind::Text},          {"hideSlider", Kind::Int32},
    {"lockLoaderTips", Kind::Text}, {"hideHealTips", Kind::Int32},   {"bundlesversion", Kind::Text},
    {"hotfixDlls", Kind::TextList}, {"aotWebDlls", Kind::TextList},  {"aotLocalDlls", Kind::TextList},
    {"codeImages", Kind::PathMap},  {"baseArchive", Kind::Text},     {"baseArchiveSubPath", Kind::Text},
    {"background", Kind::Text},     {"logoImage", Kind::Text},       {"data", Kind::Text},
};

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string UnknownMember(const std::string& name) {
  std::string best;
  size_t bestDistance = 4;  // further than this is no longer a likely typo
  for (const Member& m : kMembers)
    if (const size_t d = EditDistance(name, m.name); d < bestDistance) bestDistance = d, best = m.name;
  return "unknown member \"" + name + "\"" + (best.empty() ? "" : " (did you mean \"" + best + "\"?)");
}

std::string KindError(Kind kind, const json& value) {
  const std::string shown = value.dump();
  switch (kind) {
    case Kind::Text: return "must be a string, not " + shown;
    case Kind::Bool: return "must be true or false, not " + shown;
    case Kind::Int32: return "must be a whole number, not " + shown;
    case Kind::TextList: return "must be an array of strings, not " + shown;
    case Kind::PathMap: return "must be an object of paths, not " + shown;
  }
  return "";
}

// Findings about one member's value, each starting with the member's path.
void CheckKind(const std::string& name, Kind kind, const json& value, std::vector<std::string>& findings) {
  const auto fail = [&](const std::string& path, const std::string& what) { findings.push_back(path + ": " + what); };
  switch (kind) {
    case Kind::Text:
      if (!value.is_string()) fail(name, KindError(kind, value));
      return;
    case Kind::Bool:
      if (!value.is_boolean()) fail(name, KindError(kind, value));
      return;
    case Kind::Int32:
      if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX)
        fail(name, KindError(kind, value) + " (a signed 32-bit integer)");
      return;
    case Kind::TextList:
      if (!value.is_array()) return fail(name, KindError(kind, value));
      for (size_t i = 0; i < value.size(); ++i)
        if (!value[i].is_string()) fail(name + "[" + std::to_string(i) + "]", "must be a string, not " + value[i].dump());
      return;
    case Kind::PathMap:
      if (!value.is_object()) return fail(name, KindError(kind, value));
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!it->is_string()) fail(name + "." + it.key(), "must be a path, not " + it->dump());
      return;
  }
}

struct Project {
  json doc;
  std::string folder;

  std::string Text(const char* member, const std::string& fallback = "") const {
    auto it = doc.find(member);
    return it == doc.end() || !it->is_string() ? fallback : it->get<std::string>();
  }
  bool Flag(const char* member) const { return doc.value(member, false); }
  int Int(const char* member) const { return doc.value(member, 0); }
  std::vector<std::string> List(const char* member) const { return doc.value(member, std::vector<std::string>{}); }
  // A path inside the project folder; outside names are refused.
  std::string File(const char* member, const std::string& relative) const {
    const auto path = fs::JoinInside(folder, relative);
    if (!path) throw std::runtime_error("project.json: " + std::string(member) + ": \"" + relative + "\" is not a path inside the project");
    return *path;
  }
};

// Every fault of project.json's members, each on a line of its own that names the member.
std::vector<std::string> MemberFindings(const json& doc) {
  std::vector<std::string> findings;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const Member* member = nullptr;
    for (const Member& m : kMembers)
      if (it.key() == m.name) member = &m;
    if (!member) findings.push_back(UnknownMember(it.key()));
    else if (!it->is_null()) CheckKind(it.key(), member->kind, *it, findings);
  }
  for (const char* required : {"cdnFolder", "version", "appVersion"})
    if (!doc.contains(required) || doc[required].is_null() ||
        (doc[required].is_string() && doc[required].get<std::string>().empty()))
      findings.push_back(std::string(required) + ": member is missing");
  if (!doc.contains("codeImages")) findings.push_back("codeImages: member is missing");
  else if (doc["codeImages"].is_object() && !doc["codeImages"].contains("MainCode.dll"))
    findings.push_back("codeImages: needs \"MainCode.dll\", the main code image");
  if (const auto bg = doc.find("bgPath"); bg != doc.end() && bg->is_string() && !bg->get<std::string>().empty())
    if (const auto art = doc.find("background"); art == doc.end() || !art->is_string() || art->get<std::string>().empty())
      findings.push_back("background: member is missing (bgPath names the background, background its file)");
  // Every image the configuration will name must be published, or every boot fails at it.
  if (const auto list = doc.find("hotfixDlls"), code = doc.find("codeImages");
      list != doc.end() && list->is_array() && code != doc.end() && code->is_object())
    for (size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].is_string() && !code->contains((*list)[i].get<std::string>()))
        findings.push_back("hotfixDlls[" + std::to_string(i) + "]: names " + (*list)[i].get<std::string>() +
                           ", which codeImages lacks");
  return findings;
}

std::string Lines(const std::string& head, const std::vector<std::string>& findings) {
  std::string text = head;
  for (const std::string& f : findings) text += (text.empty() ? "" : "\n") + f;
  return text;
}

Project ReadProject(const std::string& folder) {
  Project p;
  p.folder = folder;
  const std::string file = fs::Join(folder, "project.json");
  const Bytes bytes = fs::ReadAll(file);
  try {
    p.doc = json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  if (!p.doc.is_object()) throw std::runtime_error(file + ": expected a JSON object");
  std::vector<std::string> findings = MemberFindings(p.doc);
  for (std::string& f : findings) f = "project.json: " + f;
  if (!findings.empty()) throw std::runtime_error(Lines("", findings));
  return p;
}

// [SECTION] Code images

// Compiles without running, so a syntax error fails the publish with its file and line instead
// of failing every boot. The chunk is named after the project file the team edits.
void CompileCodeImage(const Bytes& source, const std::string& fileName, const std::string& image) {
  const std::string message = hotload::CompileError(source, fileName);
  if (!message.empty()) throw std::runtime_error(message + " (code image " + image + ")");
}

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
  if (!zip) throw std::runtime_error("cannot create " + scratchFile);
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
    zip_discard(zip);
    throw std::runtime_error("cannot write the base archive " + scratchFile);
  }
  Bytes bytes = fs::ReadAll(scratchFile);
  fs::Delete(scratchFile);
  return bytes;
}

json Configuration(const Project& p, const std::string& version, const std::string& logoBase) {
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

struct CodeImage {
  std::string name;  // "MainCode.dll"
  Bytes source;      // the Lua chunk, compiled once to prove it is one
};

// The code images to publish, read and compiled.
std::vector<CodeImage> CodeImages(const Project& p) {
  std::vector<CodeImage> out;
  const json& images = p.doc["codeImages"];
  for (auto c = images.begin(); c != images.end(); ++c) {
    const std::string relative = c->get<std::string>();
    const std::string path = p.File(("codeImages." + c.key()).c_str(), relative);
    if (!fs::Exists(path)) throw std::runtime_error("project.json: codeImages." + c.key() + ": no file " + relative);
    CodeImage image{c.key(), fs::ReadAll(path)};
    CompileCodeImage(image.source, relative, c.key());
    out.push_back(std::move(image));
  }
  return out;
}

// A file the project names by member, read now so that a missing one fails before any write.
Bytes NamedFile(const Project& p, const char* member) {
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

}  // namespace

std::vector<PublishedFile> Publisher::Publish(const std::function<void(const std::string&)>& progress) {
  const Project p = ReadProject(_options.project);
  const std::string version = _options.version.empty() ? p.Text("version") : _options.version;
  // The package always holds the app's own version: the project's, or the one given when only
  // the package is written (the version of the app it ships in).
  const bool packageOnly = _options.package && !_options.cdn;
  const std::string appVersion = packageOnly && !_options.version.empty() ? _options.version : p.Text("appVersion");
  std::string cdnFolder = p.Text("cdnFolder");
  if (cdnFolder.back() != '/') cdnFolder += '/';
  _cdnFolder = cdnFolder;
  _version = version;
  const bool compress = p.Flag("isCompress"), encode = p.Flag("isEncode");
  const std::string mainversion = p.Text("mainversion");

  // Everything is read, compiled and built first: a fault found here writes nothing.
  const std::vector<CodeImage> code = CodeImages(p);
  std::optional<Bytes> background, logo;
  if (!p.Text("bgPath").empty()) background = NamedFile(p, "background");
  if (!p.Text("logoImage").empty()) logo = NamedFile(p, "logoImage");
  std::vector<std::pair<std::string, Bytes>> data;
  if (const std::string folder = p.Text("data"); !folder.empty()) {
    const std::string path = p.File("data", folder);
    if (!sfs::is_directory(path)) throw std::runtime_error("project.json: data: no folder " + folder);
    for (const auto& entry : sfs::recursive_directory_iterator(path))
      if (entry.is_regular_file())
        data.emplace_back(sfs::relative(entry.path(), path).generic_string(), fs::ReadAll(entry.path().string()));
    std::sort(data.begin(), data.end());
  }
  fs::CreateFolders(_options.out);
  const Bytes base =
      ZipFolder(p.File("baseArchive", p.Text("baseArchive", "base")), fs::Join(_options.out, ".base.bundle.tmp"));

  ReleasePlan plan;
  std::optional<PlannedFile> configuration;
  if (_options.cdn) {
    const std::string root = "cdn/" + cdnFolder;
    std::map<std::string, std::string> manifest;
    for (const std::string& module : p.List("aotWebDlls")) {
      const std::string f = module + ".bytes";
      manifest[f] = plan.AddImage(root + "HotUpdate/" + version + "_" + f, AsBytes(hotload::MetadataImage(module)),
                                  false, compress, f);
    }
    for (const CodeImage& image : code) {
      const std::string f = image.name + ".bytes";
      const bool main = image.name.find("MainCode") != std::string::npos && !mainversion.empty();
      manifest[f] = plan.AddImage(root + "HotUpdate/" + (main ? mainversion : version) + "_" + f, image.source,
                                  encode, compress, f);
    }
    const std::string manifestPath = root + "HotUpdate/dll_" + version + ".json";
    if (!_options.force) RefuseChangedRelease(fs::Join(_options.out, manifestPath), manifest, version);
    plan.Add(manifestPath, AsBytes(json(manifest).dump(2)));
    if (background) plan.Add(root + "StreamingAssets/" + p.Text("bgPath"), *background);
    if (logo) plan.Add(root + "StreamingAssets/game_logo.png", *logo);
    plan.Add(root + p.Text("baseArchiveSubPath", "AssetBundles/base.bundle"), base);
    for (const auto& [relative, bytes] : data) plan.Add(root + relative, bytes);
    std::string logoBase = _options.baseUrl;
    if (!logoBase.empty() && logoBase.back() != '/') logoBase += '/';
    if (!logoBase.empty()) logoBase += cdnFolder;
    configuration = PlannedFile{root + "GameConf/hotUpdateConf.json",
                                AsBytes(Configuration(p, version, logoBase).dump(2)), ""};
  }

  if (_options.package) {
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
    for (const CodeImage& image : code) {
      const std::string f = image.name + ".bytes";
      manifest[f] = plan.AddImage(android + appVersion + "_" + f, image.source, encode, compress, f);
    }
    plan.Add(android + "dll_" + appVersion + ".json", AsBytes(json(manifest).dump(2)));
    plan.Add("package/AssetBundles/base.bundle", base);
  }
  // The configuration is what switches devices to the release: it goes last.
  if (configuration) plan.Add(configuration->path, configuration->bytes);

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
    files = Publisher(options).Publish([&n, terminal](const std::string& step) {
      if (terminal) std::fprintf(stderr, "\r\033[K[%3zu] %s", ++n, step.c_str());
      else std::fprintf(stderr, "[%3zu] %s\n", ++n, step.c_str());
    });
    if (terminal) std::fprintf(stderr, "\n");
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
