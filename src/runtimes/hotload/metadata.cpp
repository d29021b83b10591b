// [SECTION] Names of modes and results
// [SECTION] Loading an image: shape, module, members
// [SECTION] Writing images from the registry
#include "runtimes/hotload/metadata.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/modules.h"
#include "services/fs.h"
#include "services/json/document_reader.h"

namespace hotshell::hotload {

namespace {
// Both directions share this string: ImageOf writes it and Parse compares it whole, so changing it
// makes each image written before answer UnsupportedFormat until it is written again.
constexpr const char* kFormat = "hotshell-metadata/1";
}

// [SECTION] Names of modes and results

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::Exact: return "Exact";
    case Mode::Superset: return "Superset";
  }
  // Reached by a value cast from outside the enumerators. Load answers such a mode with
  // UnknownMode, and LoadMetadata still traces its name afterwards, so it needs a text.
  return "Unknown";
}

const char* ResultName(LoadResult result) {
  switch (result) {
    case LoadResult::OK: return "OK";
    case LoadResult::InvalidImage: return "InvalidImage";
    case LoadResult::UnsupportedFormat: return "UnsupportedFormat";
    case LoadResult::UnknownModule: return "UnknownModule";
    case LoadResult::AlreadyLoaded: return "AlreadyLoaded";
    case LoadResult::MissingType: return "MissingType";
    case LoadResult::MissingMember: return "MissingMember";
    case LoadResult::UnknownMode: return "UnknownMode";
    case LoadResult::ModuleMismatch: return "ModuleMismatch";
  }
  return "Unknown";
}

std::vector<std::string> OwnMembers(const TypeInfo& type) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& name) {
    // The linear search keeps registration order, which a set would lose. Three overloads of one
    // method, or a field and a method sharing a name, end up as one entry.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const FieldInfo& f : type.fields) add(f.name);
  for (const StaticFieldInfo& f : type.statics) add(f.name);
  for (const MethodInfo& m : type.methods) add(m.name);
  return out;
}

void AddNamespaces(const std::string& fullName, std::set<std::string>& out) {
  // Each dot closes one prefix: in "Hotshell.Engine.Node" the dots at 8 and 15 give "Hotshell" and
  // "Hotshell.Engine". The full name itself is left out, and a name without a dot adds nothing.
  for (size_t dot = fullName.find('.'); dot != std::string::npos; dot = fullName.find('.', dot + 1))
    out.insert(fullName.substr(0, dot));
}

std::vector<std::string> NativeModules() {
  // The fixed list comes first and keeps its order; modules known only through a registered native
  // type follow. Load accepts exactly these names and WriteMetadataImages writes one image for
  // each.
  std::vector<std::string> out(modules::kAll.begin(), modules::kAll.end());
  auto add = [&out](const std::string& name) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  // Scripted types are passed over, so defining one cannot turn its module name into one that
  // accepts metadata.
  for (const TypeInfo* t : Registry::Main().Types())
    if (!t->scripted) add(t->module);
  return out;
}

// [SECTION] Loading an image: shape, module, members

namespace {

struct ListedType {
  std::string name;
  std::vector<std::string> members;
};

struct Image {
  std::string module;
  std::vector<ListedType> types;
};

// Reads the image's shape; anything off is InvalidImage (or UnsupportedFormat for a format
// field that names another version).
LoadResult Parse(std::string_view text, Image& out) {
  const json::ParsedDocument parsed = json::ParseDocument(text);
  if (!parsed.isObject()) return LoadResult::InvalidImage;
  const nlohmann::json& doc = parsed.value;
  const auto format = doc.find("format");
  if (format == doc.end() || !format->is_string()) return LoadResult::InvalidImage;
  // The version is judged before the rest of the shape, so an image of another format is reported
  // as such even when its other fields differ from what is read below.
  if (format->get<std::string>() != kFormat) return LoadResult::UnsupportedFormat;
  const auto module = doc.find("module");
  if (module == doc.end() || !module->is_string() || module->get<std::string>().empty()) return LoadResult::InvalidImage;
  // Stored before the types are looked at: when the list turns out malformed, Load can still tell
  // its caller which module the image named.
  out.module = module->get<std::string>();
  const auto types = doc.find("types");
  if (types == doc.end() || !types->is_array()) return LoadResult::InvalidImage;
  for (const auto& t : *types) {
    if (!t.is_object()) return LoadResult::InvalidImage;
    const auto name = t.find("name");
    const auto members = t.find("members");
    // Both fields must be present, but an empty members array passes: the type then becomes
    // visible with no members.
    if (name == t.end() || !name->is_string() || members == t.end() || !members->is_array())
      return LoadResult::InvalidImage;
    ListedType listed{name->get<std::string>(), {}};
    for (const auto& m : *members) {
      if (!m.is_string()) return LoadResult::InvalidImage;
      listed.members.push_back(m.get<std::string>());
    }
    out.types.push_back(std::move(listed));
  }
  return LoadResult::OK;
}

const TypeInfo* NativeType(const std::string& fullName, const std::string& module) {
  const TypeInfo* t = Registry::Main().Find(fullName);
  // The full name is compared again, so an answer from the registry under any other name counts as
  // missing. The module must match too, or an image of one module could reveal types of another.
  if (!t || t->scripted || t->fullName != fullName || t->module != module) return nullptr;
  return t;
}

}  // namespace

LoadResult Visibility::Load(std::string_view text, Mode mode, const std::string& expected, std::string* module) {
  // Exact and Superset are the only modes the checks below distinguish; any other value would
  // otherwise pass for Superset, since they test for Exact alone.
  if (mode != Mode::Exact && mode != Mode::Superset) return LoadResult::UnknownMode;
  Image image;
  const LoadResult shape = Parse(text, image);
  // Handed out before the shape is judged, so the caller gets the name on failure too. It is empty
  // when parsing stopped before the module field.
  if (module) *module = image.module;
  if (shape != LoadResult::OK) return shape;
  if (!expected.empty() && image.module != expected) return LoadResult::ModuleMismatch;
  const std::vector<std::string> known = NativeModules();
  if (std::find(known.begin(), known.end(), image.module) == known.end()) return LoadResult::UnknownModule;
  // A module loads once until Clear: a second image is turned away even if it lists more members
  // or comes with another mode.
  if (ModuleLoaded(image.module)) return LoadResult::AlreadyLoaded;

  // Check everything before changing anything: a rejected image leaves no trace.
  std::map<std::string, std::set<std::string>> visible;
  for (const ListedType& listed : image.types) {
    const TypeInfo* type = NativeType(listed.name, image.module);
    if (!type) {
      if (mode == Mode::Exact) return LoadResult::MissingType;
      // Superset tolerates what this build lacks. If an image lists members a, b and c and the
      // type has only a and c, those two become visible; Exact would stop at b with MissingMember.
      continue;
    }
    const std::vector<std::string> own = OwnMembers(*type);
    // Creating the entry before looking at members is what makes the type visible, because
    // TypeVisible tests only that the key exists.
    std::set<std::string>& members = visible[type->fullName];
    for (const std::string& m : listed.members) {
      if (std::find(own.begin(), own.end(), m) != own.end()) members.insert(m);
      else if (mode == Mode::Exact) return LoadResult::MissingMember;
    }
  }
  // From here on nothing returns a failure. Namespaces come from the accepted types alone, so one
  // whose types were all skipped stays hidden.
  _modules.push_back(image.module);
  for (auto& [type, members] : visible) {
    _members[type].insert(members.begin(), members.end());
    AddNamespaces(type, _namespaces);
  }
  return LoadResult::OK;
}

void Visibility::Clear() {
  // The three containers are filled together by Load and must be emptied together. A module left
  // in the first would answer AlreadyLoaded while its types were hidden.
  _modules.clear();
  _members.clear();
  _namespaces.clear();
}

bool Visibility::ModuleLoaded(const std::string& module) const {
  return std::find(_modules.begin(), _modules.end(), module) != _modules.end();
}

bool Visibility::TypeVisible(const TypeInfo& type) const {
  return type.scripted || _members.count(type.fullName) > 0;
}

bool Visibility::MemberVisible(const TypeInfo& type, const std::string& member) const {
  if (type.scripted) return true;
  // Only the entry of this very type is searched, no base type. An inherited member is therefore
  // found only when asked of the type it is listed under.
  auto it = _members.find(type.fullName);
  return it != _members.end() && it->second.count(member) > 0;
}

// [SECTION] Writing images from the registry

namespace {

nlohmann::ordered_json ImageOf(const std::string& module, size_t& typeCount, size_t& memberCount) {
  // The ordered variant keeps keys as inserted, so format, module and types stay in that order in
  // the written text.
  nlohmann::ordered_json types = nlohmann::ordered_json::array();
  typeCount = memberCount = 0;
  for (const TypeInfo* t : Registry::Main().TypesOfModule(module)) {
    if (t->scripted) continue;
    const std::vector<std::string> members = OwnMembers(*t);
    // Each inner pair starts with a string, which makes the JSON library build an object with two
    // keys rather than an array of arrays.
    types.push_back({{"name", t->fullName}, {"members", members}});
    ++typeCount;
    memberCount += members.size();
  }
  return {{"format", kFormat}, {"module", module}, {"types", std::move(types)}};
}

}  // namespace

std::string MetadataImage(const std::string& module) {
  size_t types = 0, members = 0;
  // Same indentation and closing newline as in WriteMetadataImages, so this text equals the file
  // written for the module from the same registry.
  return ImageOf(module, types, members).dump(2) + "\n";
}

std::vector<MetadataSummary> WriteMetadataImages(
    const std::string& folder, const std::function<void(const MetadataSummary&, size_t, size_t)>& progress) {
  fs::CreateFolders(folder);
  const std::vector<std::string> modules = NativeModules();
  std::vector<MetadataSummary> out;
  for (size_t i = 0; i < modules.size(); ++i) {
    MetadataSummary s;
    s.module = modules[i];
    const std::string text = ImageOf(s.module, s.types, s.members).dump(2) + "\n";
    // Module names are this build's own, but keep the file inside the folder all the same.
    const std::optional<std::string> path = fs::JoinInside(folder, s.module);
    // Thrown in the middle of the loop: images of earlier modules are already on disk by then and
    // stay there.
    if (!path) throw fs::Error("module name " + s.module + " does not make a file name inside " + folder);
    s.path = *path;
    s.bytes = text.size();
    fs::WriteAtomic(s.path, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    out.push_back(s);
    // Called after the write, with an index from zero: three modules report 0, 1 and 2 of 3. An
    // empty function is skipped.
    if (progress) progress(out.back(), i, modules.size());
  }
  return out;
}

}  // namespace hotshell::hotload
