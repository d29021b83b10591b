// [SECTION] Members
// [SECTION] Named files
// [SECTION] Project file
#include "app/project_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "runtimes/hotload.h"
#include "services/crypto.h"
#include "services/fs.h"

namespace hotshell::app {
namespace {

namespace sfs = std::filesystem;
using nlohmann::json;

// [SECTION] Members

enum class Kind { Text, Bool, Int32, TextList, PathMap };

// Pairs a member's name with the kind of value it must hold; CheckKind picks its test by that
// kind. A new member needs only a row in kMembers, unless it is also required or names a file.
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
    {"productName", Kind::Text},    {"companyName", Kind::Text},     {"releaseKey", Kind::Text},
};

// Levenshtein distance (insert, delete, substitute, each costing 1) kept in a single row instead
// of a full table. After round i, row[j] is the cost of turning the first i characters of a into
// the first j of b. For "verison" against "version" the result is 2, since swapped letters count
// as two substitutions.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // The previous round's value one column to the left. The row is overwritten in place, so it
    // has to be saved before row[0] changes.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is replaced, because the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Suggests the closest known name at a distance of 3 or less. The comparison is strict, so on a
// tie the earlier row of kMembers wins; with nothing close enough, the message carries no
// suggestion.
std::string UnknownMember(const std::string& name) {
  std::string best;
  size_t bestDistance = 4;  // further than this is no longer a likely typo
  for (const Member& m : kMembers)
    if (const size_t d = EditDistance(name, m.name); d < bestDistance) bestDistance = d, best = m.name;
  return "unknown member \"" + name + "\"" + (best.empty() ? "" : " (did you mean \"" + best + "\"?)");
}

std::string KindError(Kind kind, const json& value) {
  // Dumped as JSON, so a string shows with its quotes: a flag given as "true" reads as "true" in
  // quotes and can be told from the bare word.
  const std::string shown = value.dump();
  switch (kind) {
    case Kind::Text: return "must be a string, not " + shown;
    case Kind::Bool: return "must be true or false, not " + shown;
    case Kind::Int32: return "must be a whole number, not " + shown;
    case Kind::TextList: return "must be an array of strings, not " + shown;
    case Kind::PathMap: return "must be an object of paths, not " + shown;
  }
  // Every Kind returns above; this only gives the function a value on its last path.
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
      // The type test comes first, so get is reached only for integers. JSON 2.0 parses as a
      // floating-point number and is refused, as is 3000000000, which exceeds INT32_MAX.
      if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX)
        fail(name, KindError(kind, value) + " (a signed 32-bit integer)");
      return;
    case Kind::TextList:
      // Stops here because the loop below indexes value as an array. Bad elements, by contrast,
      // each get a finding of their own, such as "hotfixDlls[1]: must be a string, not 5".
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

// Every fault of project.json's members, each on a line of its own that names the member.
std::vector<std::string> MemberFindings(const json& doc) {
  // Expects an object, which the constructor makes sure of before calling CheckMembers. Faults are
  // gathered rather than stopping at the first, so one run shows them together.
  std::vector<std::string> findings;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const Member* member = nullptr;
    for (const Member& m : kMembers)
      if (it.key() == m.name) member = &m;
    // A null value of a known member is passed over as if the member were absent; the required
    // members are tested for null separately below.
    if (!member) findings.push_back(UnknownMember(it.key()));
    else if (!it->is_null()) CheckKind(it.key(), member->kind, *it, findings);
  }
  // Missing, null and empty all count as missing here. A value of the wrong kind already has its
  // finding from CheckKind. The contains test must stay first, since operator[] on a const json
  // has undefined behaviour for an absent key.
  for (const char* required : {"cdnFolder", "version", "appVersion"})
    if (!doc.contains(required) || doc[required].is_null() ||
        (doc[required].is_string() && doc[required].get<std::string>().empty()))
      findings.push_back(std::string(required) + ": member is missing");
  if (!doc.contains("codeImages")) findings.push_back("codeImages: member is missing");
  else if (doc["codeImages"].is_object() && !doc["codeImages"].contains("MainCode.dll"))
    findings.push_back("codeImages: needs \"MainCode.dll\", the main code image");
  // CheckFiles looks up the background file whenever bgPath is set, so this pairing has to hold
  // before it runs.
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

}  // namespace

// [SECTION] Named files

ProjectFile::ProjectFile(std::string folder, const std::string& packageVersion, const std::string& shellAppVersion)
    : _folder(std::move(folder)) {
  // Works in stages, each relying on the one before: the file exists, parses, is an object, has
  // sound members. A failed stage records its finding and ends the construction, leaving a usable
  // object whose findings() is not empty.
  const std::string file = fs::Join(_folder, "project.json");
  if (!fs::Exists(file)) {
    _findings.push_back(file + ": no such file");
    return;
  }
  // One handler serves both a failed read and a JSON syntax error, so either becomes a finding
  // that names the file.
  try {
    const Bytes bytes = fs::ReadAll(file);
    _doc = json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    _findings.push_back(file + ": " + e.what());
    return;
  }
  // Parsing accepts any JSON value, so a file holding just [] gets this far.
  if (!_doc.is_object()) {
    _findings.push_back(file + ": expected a JSON object");
    return;
  }
  CheckMembers();
  if (!_findings.empty()) return;  // the files are named by members that are sound
  // A version mismatch does not end the construction, so the files are still checked and both
  // sorts of fault are reported together.
  CheckAppVersion(packageVersion, shellAppVersion);
  CheckFiles();
}

void ProjectFile::CheckMembers() {
  for (std::string& f : MemberFindings(_doc)) _findings.push_back("project.json: " + f);
}

// The shell boots its package only for its own app version (compared as text): a package for
// another version leaves every boot without its manifest, restarting for ever.
void ProjectFile::CheckAppVersion(std::string packageVersion, const std::string& shellAppVersion) {
  // Taken by value so that the fallback can replace it. CheckMembers has already refused a missing
  // or empty appVersion.
  if (packageVersion.empty()) packageVersion = Text("appVersion");
  // The texts must match exactly: "1.0" and "1.0.0" differ. An empty shellAppVersion turns the
  // check off.
  if (shellAppVersion.empty() || packageVersion == shellAppVersion) return;
  _findings.push_back("project.json: appVersion: the package would be for app version \"" + packageVersion +
                      "\", but the shell's app version is \"" + shellAppVersion +
                      "\", so every boot would miss its packaged manifest and restart. Set appVersion to \"" +
                      shellAppVersion + "\", or pass --app-version when the shell runs with one.");
}

// Goes on after each fault to collect the rest. Only images that exist and compile reach _code, so
// codeImages() is complete only when findings() is empty.
void ProjectFile::CheckFiles() {
  const auto inside = [&](const std::string& member, const std::string& relative) -> std::optional<std::string> {
    auto path = fs::JoinInside(_folder, relative);
    if (!path) _findings.push_back("project.json: " + member + ": \"" + relative + "\" is not a path inside the project");
    return path;
  };
  // nlohmann::json iterates an object by sorted key, so _code ends up ordered by image name.
  for (auto c = _doc["codeImages"].begin(); c != _doc["codeImages"].end(); ++c) {
    const std::string member = "codeImages." + c.key(), relative = c->get<std::string>();
    const auto path = inside(member, relative);
    if (!path) continue;
    if (!fs::Exists(*path)) {
      _findings.push_back("project.json: " + member + ": no file " + relative);
      continue;
    }
    // The last field, image, starts empty and is filled only once the source has compiled.
    ProjectCodeImage image{c.key(), relative, fs::ReadAll(*path), {}};
    // Compiled without running, so a syntax error names the file and line the team edits.
    if (const std::string error = hotload::CompileError(image.source, relative); !error.empty())
      _findings.push_back(error + " (code image " + c.key() + ")");
    else {
      image.image = hotload::WithSourceName(image.source, relative);
      _code.push_back(std::move(image));
    }
  }
  // The background is looked for only when bgPath is set; a background named without bgPath is not
  // checked here.
  if (!Text("bgPath").empty())
    if (const auto path = inside("background", Text("background")); path && !fs::Exists(*path))
      _findings.push_back("project.json: background: no file " + Text("background"));
  if (!Text("logoImage").empty())
    if (const auto path = inside("logoImage", Text("logoImage")); path && !fs::Exists(*path))
      _findings.push_back("project.json: logoImage: no file " + Text("logoImage"));
  if (!Text("data").empty())
    if (const auto path = inside("data", Text("data")); path && !fs::FolderExists(*path))
      _findings.push_back("project.json: data: no folder " + Text("data"));
  // Unlike the optional files above, this is checked even when the member is absent: the project
  // must then have a folder named base.
  if (const auto path = inside("baseArchive", Text("baseArchive", "base")); path && !fs::FolderExists(*path))
    _findings.push_back("project.json: baseArchive: no folder " + Text("baseArchive", "base"));
  // Read parses project.json again and throws on a bad key; its message becomes a finding here. No
  // prefix is added because the message already names the file.
  if (!Text("releaseKey").empty()) try {
      ProjectIdentity::Read(_folder);
    } catch (const std::exception& e) {
      _findings.push_back(e.what());
    }
}

// [SECTION] Project file

std::string ProjectFile::Text(const char* member, const std::string& fallback) const {
  // find gives end() on a document that is not an object, so the accessors also work after the
  // constructor stopped early. A member that is present but empty returns its empty text, not the
  // fallback.
  auto it = _doc.find(member);
  return it == _doc.end() || !it->is_string() ? fallback : it->get<std::string>();
}

bool ProjectFile::Flag(const char* member) const {
  auto it = _doc.find(member);
  return it != _doc.end() && it->is_boolean() && it->get<bool>();
}

int ProjectFile::Int(const char* member) const {
  // Absent and non-integer both give 0, so a caller cannot tell them from a written 0.
  auto it = _doc.find(member);
  return it != _doc.end() && it->is_number_integer() ? it->get<int>() : 0;
}

std::vector<std::string> ProjectFile::List(const char* member) const {
  // The conversion throws if an element is not a string. CheckKind reports such elements, so look
  // at findings() before calling this.
  auto it = _doc.find(member);
  return it != _doc.end() && it->is_array() ? it->get<std::vector<std::string>>() : std::vector<std::string>{};
}

std::string ProjectFile::File(const char* member, const std::string& relative) const {
  // Tests only that the path stays inside the folder, not that anything exists there; member
  // serves the error message alone.
  const auto path = fs::JoinInside(_folder, relative);
  if (!path)
    throw std::runtime_error("project.json: " + std::string(member) + ": \"" + relative + "\" is not a path inside the project");
  return *path;
}

std::string ProjectFile::baseArchiveFolder() const { return File("baseArchive", Text("baseArchive", "base")); }

// By default under the archive's version: a new release names a new URL, so no edge can pair the
// new code with an archive it cached for the old one.
std::string ProjectFile::baseArchiveSubPath() const {
  // With version "1.2.0" and neither bundlesversion nor baseArchiveSubPath given, this is
  // "AssetBundles/1.2.0/base.bundle".
  return Text("baseArchiveSubPath", "AssetBundles/" + archiveVersion() + "/base.bundle");
}

std::string ProjectFile::archiveVersion() const { return Text("bundlesversion", Text("version")); }

std::string ReleaseKeyText(const std::string& key) {
  // Uppercase hex digits do not pass.
  auto isKey = [](const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  if (isKey(key)) return key;
  // The error_code overloads keep a name that cannot be looked up from throwing. If file_size
  // fails it returns the largest value, which the 4096 limit also turns into an empty result.
  std::error_code ec;
  if (!sfs::is_regular_file(key, ec) || sfs::file_size(key, ec) > 4096) return "";
  std::string line;
  // std::ws skips leading blank lines and spaces, and the loop below trims the end, so a file with
  // CRLF line ends still gives 64 clean digits.
  std::getline(std::ifstream(key) >> std::ws, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return isKey(line) ? line : "";
}

ProjectIdentity ProjectIdentity::Read(const std::string& folder) {
  const std::string file = fs::Join(folder, "project.json");
  json doc;
  try {
    const Bytes bytes = fs::ReadAll(file);
    doc = json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  ProjectIdentity id;
  const auto text = [&](const char* member) {
    // A document that is not an object reads as one without members, and null reads as absent;
    // only a value of another kind throws.
    const auto it = doc.is_object() ? doc.find(member) : doc.end();
    if (it == doc.end() || it->is_null()) return std::string();
    if (!it->is_string())
      throw std::runtime_error(std::string("project.json: ").append(member).append(": must be a string, not ").append(it->dump()));
    return it->get<std::string>();
  };
  id.productName = text("productName");
  id.companyName = text("companyName");
  const std::string key = text("releaseKey");
  // No key is a valid state: the names are returned with releaseKey empty.
  if (key.empty()) return id;
  // The key itself, or a file of the project that holds it, as keygen's release-key.pub does.
  const std::optional<std::string> path = fs::JoinInside(folder, key);
  // Length decides the reading: 64 characters go on as they stand, any other length must be a path
  // inside the project. After this test, path is set wherever the next line dereferences it.
  if (key.size() != 64 && !path)
    throw std::runtime_error("project.json: releaseKey: \"" + key + "\" is not a path inside the project");
  id.releaseKey = ReleaseKeyText(key.size() == 64 ? key : *path);
  if (id.releaseKey.empty())
    throw std::runtime_error("project.json: releaseKey: \"" + key +
                             "\" is neither 64 lowercase hex digits nor a file of the project holding them "
                             "(hotshell keygen's release-key.pub)");
  // Sixty-four hex digits prove only the form, so the key itself is tested too. A releaseKey that
  // is not empty has passed both when Read returns.
  if (!crypto::IsStrongPublicKey(id.releaseKey))
    throw std::runtime_error("project.json: releaseKey: " + id.releaseKey + " is not a usable Ed25519 public key");
  return id;
}

// Empty fields leave the configuration as it was. The names replace what config holds, while the
// key is set only if releaseKeys is still unset, so call this after the command line has filled
// it.
void ProjectIdentity::ApplyTo(EngineConfig& config) const {
  if (!productName.empty()) config.productName = productName;
  if (!companyName.empty()) config.companyName = companyName;
  if (!releaseKey.empty() && !config.releaseKeys) config.releaseKeys = std::vector<std::string>{releaseKey};
}

std::string FindingLines(const std::vector<std::string>& findings) {
  std::string text;
  // The line break goes before each finding but the first, so the text has no trailing one, and no
  // findings give an empty text.
  for (const std::string& f : findings) text += (text.empty() ? "" : "\n") + f;
  return text;
}

}  // namespace hotshell::app
