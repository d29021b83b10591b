/*
 * Stores type descriptions and finds them by name or C++ type. Registration blocks are queued
 * during static initialization and run by the first call of Main. Adding a type relinks base
 * pointers by name, so a derived type may register before its base. Member lookups then follow
 * those pointers from the derived type to the root.
 */
#include "engine/registry.h"

#include <algorithm>

namespace hotshell {

std::string EnumInfo::NameOf(int64_t value) const {
  // When two names share a value, the first in the list wins.
  for (const auto& [name, v] : values)
    if (v == value) return name;
  return std::to_string(value);
}

// The nearest type wins, so a derived field hides a base field of the same name. The result points
// into that type's vector, and adding fields to it later can invalidate the pointer.
const FieldInfo* TypeInfo::FindField(const std::string& name) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const FieldInfo& f : t->fields)
      if (f.name == name) return &f;
  return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(const std::string& name) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const MethodInfo& m : t->methods)
      if (m.name == name) return &m;
  return nullptr;
}

// Compares addresses, not names: a removed type and a later one with the same name are different
// types.
bool TypeInfo::IsA(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (t == &other) return true;
  return false;
}

namespace {
std::vector<Registry::Registrar>& pending() {
  // Built on first use, so a block in another file can queue itself whatever the order of static
  // initialization.
  static std::vector<Registry::Registrar> list;
  return list;
}
}  // namespace

Registry::AutoRegister::AutoRegister(Registrar fn) { pending().push_back(fn); }

Registry& Registry::Main() {
  // Never deleted, so descriptions remain usable while other statics are destroyed at exit. A
  // block must use the registry it is given, because calling Main from inside one would re-enter
  // this initialization.
  static Registry* registry = [] {
    auto* r = new Registry();
    for (Registrar fn : pending()) fn(*r);
    r->ResolveBases();
    return r;
  }();
  return *registry;
}

TypeInfo& Registry::Add(const std::string& fullName, const std::string& module, std::type_index type) {
  auto info = std::make_unique<TypeInfo>();
  info->fullName = fullName;
  const size_t dot = fullName.rfind('.');
  info->shortName = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
  info->module = module;
  TypeInfo* raw = info.get();
  _types.push_back(std::move(info));
  _byName[fullName] = raw;
  // void stands for a type without a C++ class of its own, as scripted ones are; they are found by
  // name only.
  if (type != typeid(void)) _byType[type] = raw;
  // Links types already waiting for this name. The new type's own base is set after Add returns,
  // so a later pass links that one.
  ResolveBases();
  return *raw;
}

TypeInfo& Registry::AddScripted(const std::string& fullName, const std::string& module) {
  Remove(fullName);
  TypeInfo& info = Add(fullName, module, typeid(void));
  info.scripted = true;
  return info;
}

void Registry::AddEnum(EnumInfo info) { _enums[info.fullName] = std::move(info); }

std::string Registry::NameOf(std::type_index type) const {
  auto it = _byType.find(type);
  return it == _byType.end() ? std::string() : it->second->fullName;
}

// Registration order across files is not fixed: a base registered later is named when it comes.
void Registry::SetBase(TypeInfo& info, std::type_index base) {
  // type_index has no default constructor, which rules out operator[] here.
  _baseTypes.insert_or_assign(&info, base);
  info.baseName = NameOf(base);
}

void Registry::ResolveBases() {
  for (auto& t : _types) {
    if (auto it = _baseTypes.find(t.get()); it != _baseTypes.end() && t->baseName.empty()) t->baseName = NameOf(it->second);
    if (t->baseName.empty()) continue;
    // Looked up afresh on each pass, so derived types move to a new description when their base is
    // replaced.
    auto it = _byName.find(t->baseName);
    t->base = it == _byName.end() ? nullptr : it->second;
  }
}

const TypeInfo* Registry::Find(const std::string& name) const {
  if (auto it = _byName.find(name); it != _byName.end()) return it->second;
  const TypeInfo* found = nullptr;
  for (const auto& t : _types) {
    if (t->shortName != name) continue;
    // With A.Button and B.Button registered, "Button" finds nothing while "A.Button" still matches
    // above.
    if (found) return nullptr;  // ambiguous short name
    found = t.get();
  }
  return found;
}

const TypeInfo* Registry::Find(std::type_index type) const {
  auto it = _byType.find(type);
  return it == _byType.end() ? nullptr : it->second;
}

const TypeInfo* Registry::FindFor(const Object& object) const {
  // The component's own description goes first, since a scripted type has no entry by C++ type.
  if (auto* c = dynamic_cast<const hotshell::Component*>(&object); c && c->type()) return c->type();
  return Find(std::type_index(typeid(object)));
}

const EnumInfo* Registry::FindEnum(const std::string& fullName) const {
  auto it = _enums.find(fullName);
  return it == _enums.end() ? nullptr : &it->second;
}

std::vector<const TypeInfo*> Registry::Types() const {
  std::vector<const TypeInfo*> out;
  for (const auto& t : _types) out.push_back(t.get());
  return out;
}

std::vector<const TypeInfo*> Registry::TypesOfModule(const std::string& module) const {
  std::vector<const TypeInfo*> out;
  for (const auto& t : _types)
    if (t->module == module) out.push_back(t.get());
  return out;
}

void Registry::Remove(const std::string& fullName) {
  auto it = _byName.find(fullName);
  if (it == _byName.end()) return;
  TypeInfo* doomed = it->second;
  _byName.erase(it);
  for (auto t = _byType.begin(); t != _byType.end();) t = t->second == doomed ? _byType.erase(t) : std::next(t);
  // Only the pointer is cleared; baseName stays, so a later type of that name is linked again.
  for (auto& t : _types)
    if (t->base == doomed) t->base = nullptr;
  // Keep the TypeInfo alive: live components may still point at it. Only unlist it.
  for (auto t = _types.begin(); t != _types.end(); ++t) {
    if (t->get() != doomed) continue;
    _retired.push_back(std::move(*t));
    _types.erase(t);
    // The erase invalidated t, so the loop must end here.
    break;
  }
}

}  // namespace hotshell
