#pragma once
// Asset archives: a zip of object templates (and anything else), opened from bytes. Opening has
// the shape of an asynchronous load (an opening to wait for), though the open itself is done when
// Open returns; templates load by name, with the textures their sprites name among the archive's
// entries; closing keeps what was loaded from it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/bytes.h"
#include "engine/resources.h"
#include "engine/routine.h"

namespace hotshell {

class AssetArchive {
 public:
  ~AssetArchive();
  AssetArchive(const AssetArchive&) = delete;
  AssetArchive& operator=(const AssetArchive&) = delete;

  // Loads the named template ("Game.prefab"); none when the archive has no such entry or it is
  // closed. A malformed template throws TemplateError naming the archive and the entry.
  std::shared_ptr<Template> LoadTemplate(const std::string& name);
  // Loads the named mesh ("Meshes/Pot.mesh", the JSON asset form); none when there is no such
  // entry or the archive is closed. A malformed mesh throws MeshError naming the archive and entry.
  std::shared_ptr<Mesh> LoadMesh(const std::string& name);
  std::vector<std::string> EntryNames() const;
  bool Contains(const std::string& name) const;
  // Closes the archive. Templates already loaded from it stay usable either way.
  void Unload(bool unloadAllLoadedObjects);
  bool isOpen() const;
  const std::string& name() const { return _name; }

 private:
  friend class AssetArchiveOpening;
  // The unpacked bytes of an entry, within the archive entry limit; none when it is missing.
  template <class Error>
  std::optional<std::string> ReadEntry(const std::string& name);
  AssetArchive();
  struct Impl;
  std::unique_ptr<Impl> _impl;
  std::string _name;
};

// An archive being opened. The bytes are checked at once and the opening is done when Open
// returns, so a waiter that checks isDone() first costs no frame (a WaitUntil on it resumes in the
// next routine step). No archive when the bytes are no zip.
class AssetArchiveOpening {
 public:
  static std::shared_ptr<AssetArchiveOpening> Open(Bytes bytes, std::string name = "archive");
  bool isDone() const;
  std::shared_ptr<AssetArchive> archive() const { return isDone() ? _archive : nullptr; }
  const std::string& error() const { return _error; }

 private:
  AssetArchiveOpening() = default;
  std::shared_ptr<AssetArchive> _archive;
  std::string _error;
};

}  // namespace hotshell
