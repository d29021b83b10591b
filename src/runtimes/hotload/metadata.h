#pragma once
// Metadata images: what each native module shows to code images. The loaded images decide
// which native types, members and namespaces Lua can see.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/registry.h"
#include "runtimes/hotload.h"

namespace hotshell::hotload {

class Visibility {
 public:
  // Checks an image against the registry and, when it passes, makes what it lists visible.
  // A non-empty expected module must be the one the image names. module receives the module the
  // image names, when it names one.
  LoadResult Load(std::string_view image, Mode mode, const std::string& expected = "", std::string* module = nullptr);
  void Clear();

  bool ModuleLoaded(const std::string& module) const;
  const std::vector<std::string>& modules() const { return _modules; }
  // Scripted types and their members are always visible; native ones when their module's
  // image is loaded and lists them.
  bool TypeVisible(const TypeInfo& type) const;
  bool MemberVisible(const TypeInfo& type, const std::string& member) const;
  bool NamespaceVisible(const std::string& name) const { return _namespaces.count(name) > 0; }

 private:
  std::vector<std::string> _modules;
  std::map<std::string, std::set<std::string>> _members;  // by type full name
  std::set<std::string> _namespaces;                      // "Hotshell", "Hotshell.Engine", ...
};

// The member names a metadata image lists for a type: its own fields and properties, static
// properties and methods (overloads once), in registration order.
std::vector<std::string> OwnMembers(const TypeInfo& type);

// Adds every enclosing namespace of a full name ("A.B.C" → "A", "A.B").
void AddNamespaces(const std::string& fullName, std::set<std::string>& out);

}  // namespace hotshell::hotload
