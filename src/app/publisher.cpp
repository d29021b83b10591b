// [SECTION] Project file
// [SECTION] Image envelope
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

// [SECTION] Project file

struct Project {
  nlohmann::json doc;
  std::string folder;
  std::string Text(const char* member, const std::string& fallback = "") const {
    auto it = doc.find(member);
    if (it == doc.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw std::runtime_error("project.json: member \"" + std::string(member) + "\" must be a string");
    return it->get<std::string>();
  }
  std::vector<std::string> List(const char* member) const {
    auto it = doc.find(member);
    if (it == doc.end()) return {};
    if (!it->is_array()) throw std::runtime_error("project.json: member \"" + std::string(member) + "\" must be an array");
    std::vector<std::string> out;
    for (const auto& v : *it) {
      if (!v.is_string()) throw std::runtime_error("project.json: \"" + std::string(member) + "\" holds a non-string");
      out.push_back(v.get<std::string>());
    }
    return out;
  }
  // A path inside the project folder; outside names are refused.
  std::string File(const std::string& relative) const {
    const auto path = fs::JoinInside(folder, relative);
    if (!path) throw std::runtime_error("project.json names a path outside the project: " + relative);
    return *path;
  }
};

Project ReadProject(const std::string& folder) {
  Project p;
  p.folder = folder;
  const std::string file = fs::Join(folder, "project.json");
  const Bytes bytes = fs::ReadAll(file);
  try {
    p.doc = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  if (!p.doc.is_object()) throw std::runtime_error(file + ": expected a JSON object");
  for (const char* required : {"cdnFolder", "version", "appVersion"})
    if (p.Text(required).empty()) throw std::runtime_error(file + ": member \"" + required + "\" is missing");
  return p;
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

// [SECTION] Writing

class Writer {
 public:
  Writer(std::string out, std::function<void(const std::string&)> progress)
      : _out(std::move(out)), _progress(std::move(progress)) {}

  void Put(const std::string& relative, const Bytes& bytes, const std::string& md5 = "") {
    // Names come from the project file (folder, sub-path, data files): none may leave out/.
    const std::optional<std::string> inside = fs::JoinInside(_out, relative);
    if (!inside) throw std::runtime_error("project.json names an output path outside the output folder: " + relative);
    const std::string& path = *inside;
    fs::CreateFolders(sfs::path(path).parent_path().string());
    fs::WriteAtomic(path, bytes);
    _files.push_back({relative, bytes.size(), md5});
    if (_progress) _progress(relative);
  }
  // An image in its envelope: wrapped (code images, when encoding), digested, then gzipped.
  std::string PutImage(const std::string& relative, const Bytes& image, bool wrap, bool compress,
                       const std::string& name) {
    const Bytes envelope = wrap ? Wrap(image, name) : image;
    const std::string md5 = codec::Md5Hex(envelope);
    Put(relative, compress ? codec::GzipDeflate(envelope, 9) : envelope, md5);
    return md5;
  }
  std::vector<PublishedFile>& files() { return _files; }

 private:
  std::string _out;
  std::function<void(const std::string&)> _progress;
  std::vector<PublishedFile> _files;
};

Bytes ZipFolder(const std::string& folder, const std::string& scratchFile) {
  if (!sfs::is_directory(folder)) throw std::runtime_error("base archive folder missing: " + folder);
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

nlohmann::json Configuration(const Project& p, const std::string& version, const std::string& logoBase) {
  nlohmann::json c;
  c["version"] = version;
  c["mainversion"] = p.Text("mainversion");
  c["mainversionmd5"] = "";
  std::vector<std::string> hotfix = p.List("hotfixDlls");
  c["hotfixDlls"] = hotfix;
  c["aotWebDlls"] = p.List("aotWebDlls");
  c["aotLocalDlls"] = p.List("aotLocalDlls");
  c["isEncode"] = p.doc.value("isEncode", false);
  c["isCompress"] = p.doc.value("isCompress", false);
  c["logo"] = p.doc.value("logo", false) && !logoBase.empty();
  c["cdn"] = logoBase;
  c["bgPath"] = p.Text("bgPath");
  c["hideSlider"] = p.doc.value("hideSlider", 0);
  c["lockLoaderTips"] = p.Text("lockLoaderTips");
  c["hideHealTips"] = p.doc.value("hideHealTips", 0);
  c["bundlesversion"] = p.Text("bundlesversion", version);
  return c;
}

// The code images to publish, in load order: the configured ones, then the main code image.
std::vector<std::pair<std::string, std::string>> CodeImages(const Project& p) {
  auto it = p.doc.find("codeImages");
  if (it == p.doc.end() || !it->is_object()) throw std::runtime_error("project.json: member \"codeImages\" must be an object");
  std::vector<std::pair<std::string, std::string>> out;
  for (auto c = it->begin(); c != it->end(); ++c) {
    if (!c->is_string()) throw std::runtime_error("project.json: codeImages." + c.key() + " must be a path");
    out.emplace_back(c.key(), p.File(c->get<std::string>()));
  }
  if (!it->contains("MainCode.dll")) throw std::runtime_error("project.json: codeImages needs \"MainCode.dll\"");
  // Every image the configuration will name must be published, or every boot fails at it.
  for (const std::string& name : p.List("hotfixDlls"))
    if (!it->contains(name)) throw std::runtime_error("project.json: hotfixDlls names " + name + ", which codeImages lacks");
  return out;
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
  const bool compress = p.doc.value("isCompress", false), encode = p.doc.value("isEncode", false);
  const std::string mainversion = p.Text("mainversion");
  Writer w(_options.out, progress);
  const auto code = CodeImages(p);

  const std::string scratch = fs::Join(_options.out, ".base.bundle.tmp");
  fs::CreateFolders(_options.out);
  const Bytes base = ZipFolder(p.File(p.Text("baseArchive", "base")), scratch);

  if (_options.cdn) {
    const std::string root = "cdn/" + cdnFolder;
    std::map<std::string, std::string> manifest;
    for (const std::string& module : p.List("aotWebDlls")) {
      const std::string f = module + ".bytes";
      manifest[f] = w.PutImage(root + "HotUpdate/" + version + "_" + f, AsBytes(hotload::MetadataImage(module)), false,
                               compress, f);
    }
    for (const auto& [name, file] : code) {
      const std::string f = name + ".bytes";
      const std::string v = name.find("MainCode") != std::string::npos && !mainversion.empty() ? mainversion : version;
      manifest[f] = w.PutImage(root + "HotUpdate/" + v + "_" + f, fs::ReadAll(file), encode, compress, f);
    }
    w.Put(root + "HotUpdate/dll_" + version + ".json", AsBytes(nlohmann::json(manifest).dump(2)));
    const std::string logoBase = _options.baseUrl.empty() ? "" : _options.baseUrl + cdnFolder;
    w.Put(root + "GameConf/hotUpdateConf.json", AsBytes(Configuration(p, version, logoBase).dump(2)));
    if (!p.Text("bgPath").empty()) w.Put(root + "StreamingAssets/" + p.Text("bgPath"), fs::ReadAll(p.File(p.Text("background"))));
    if (!p.Text("logoImage").empty()) w.Put(root + "StreamingAssets/game_logo.png", fs::ReadAll(p.File(p.Text("logoImage"))));
    w.Put(root + p.Text("baseArchiveSubPath", "AssetBundles/base.bundle"), base);
    if (const std::string data = p.Text("data"); !data.empty() && sfs::is_directory(p.File(data)))
      for (const auto& entry : sfs::recursive_directory_iterator(p.File(data)))
        if (entry.is_regular_file())
          w.Put(root + sfs::relative(entry.path(), p.File(data)).generic_string(), fs::ReadAll(entry.path().string()));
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
      manifest[f] = w.PutImage(android + appVersion + "_" + f, AsBytes(hotload::MetadataImage(module)), false, compress, f);
    }
    for (const auto& [name, file] : code) {
      const std::string f = name + ".bytes";
      manifest[f] = w.PutImage(android + appVersion + "_" + f, fs::ReadAll(file), encode, compress, f);
    }
    w.Put(android + "dll_" + appVersion + ".json", AsBytes(nlohmann::json(manifest).dump(2)));
    w.Put("package/AssetBundles/base.bundle", base);
  }
  return w.files();
}

int PublishCommand(const PublishOptions& options) {
  std::vector<PublishedFile> files;
  // On a terminal one progress line is rewritten in place; elsewhere (logs, pipes) each file
  // gets a line of its own.
  const bool terminal = isatty(fileno(stderr)) != 0;
  try {
    size_t n = 0;
    files = Publisher(options).Publish([&n, terminal](const std::string& step) {
      if (terminal) std::fprintf(stderr, "\r\033[K[%3zu] %s", ++n, step.c_str());
      else std::fprintf(stderr, "[%3zu] %s\n", ++n, step.c_str());
    });
    if (terminal) std::fprintf(stderr, "\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nhotshell publish: %s\n", e.what());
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
