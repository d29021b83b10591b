// The template cache behind Resources: each file below resources/ is parsed once and shared
// until no one holds it.
#include "engine/resources.h"

#include <map>

#include "engine/application.h"
#include "engine/world/mesh.h"
#include "services/fs.h"

namespace hotshell {
namespace {

std::map<std::string, std::shared_ptr<Template>>& cache() {
  static std::map<std::string, std::shared_ptr<Template>> c;
  return c;
}

std::shared_ptr<Template> LoadFile(const std::string& relative) {
  const std::optional<std::string> path = fs::JoinInside(Application::resourcesPath(), relative);
  if (!path) return nullptr;
  auto& c = cache();
  // A hit skips the disk, so edits to the file show only after the entry is dropped and loaded
  // again.
  if (auto it = c.find(*path); it != c.end()) return it->second;
  // Absence is not cached: a file that appears later is found by the next call.
  if (!fs::Exists(*path)) return nullptr;
  const Bytes bytes = fs::ReadAll(*path);
  auto t = Template::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *path);
  // Reached only when Parse returns; if it throws, no entry is left and the next load parses
  // again.
  c[*path] = t;
  return t;
}

}  // namespace

std::shared_ptr<Template> Resources::Load(const std::string& path) { return LoadFile(path + ".prefab"); }
std::shared_ptr<Template> Resources::LoadScene(const std::string& name) { return LoadFile(name + ".scene"); }

void Resources::UnloadUnusedAssets() {
  // A count of 1 means the cache's own pointer is the last one.
  std::erase_if(cache(), [](const auto& entry) { return entry.second.use_count() == 1; });
  Mesh::ReleaseUnused();
}

size_t Resources::CachedCount() { return cache().size(); }

}  // namespace hotshell
