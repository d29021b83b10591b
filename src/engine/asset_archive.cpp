/*
 * Opens a zip held in memory through libzip and unpacks its entries on demand into templates and
 * meshes. AssetArchiveOpening::Open moves the bytes into a new archive and ends with either that
 * archive or an error text. From then on LoadTemplate and LoadMesh both go through ReadEntry,
 * which enforces the size limit. Unload lets go of the zip and its bytes, after which lookups find
 * nothing.
 */
#include "engine/asset_archive.h"

#include <zip.h>

#include <algorithm>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "engine/time.h"
#include "engine/world/mesh.h"

namespace hotshell {

struct AssetArchive::Impl {
  Bytes bytes;          // the zip source reads from here; kept for the archive's life
  zip_t* zip = nullptr;
  std::vector<std::shared_ptr<Template>> loaded;
  // The destructor body runs before the members are destroyed, so bytes is still there while
  // libzip lets go of its source.
  ~Impl() {
    if (zip) zip_discard(zip);
  }
};

AssetArchive::AssetArchive() : _impl(std::make_unique<Impl>()) {}
AssetArchive::~AssetArchive() = default;

bool AssetArchive::isOpen() const { return _impl->zip != nullptr; }

std::vector<std::string> AssetArchive::EntryNames() const {
  std::vector<std::string> names;
  if (!_impl->zip) return names;
  const zip_int64_t count = zip_get_num_entries(_impl->zip, 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* n = zip_get_name(_impl->zip, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(n);
  return names;
}

bool AssetArchive::Contains(const std::string& name) const {
  return _impl->zip && zip_name_locate(_impl->zip, name.c_str(), 0) >= 0;
}

// Error is the exception type the caller's own callers expect, TemplateError or MeshError. A
// missing entry or closed archive is no error and gives nullopt; an entry that is there but cannot
// be read throws.
template <class Error>
std::optional<std::string> AssetArchive::ReadEntry(const std::string& name) {
  if (!_impl->zip) return std::nullopt;
  const zip_int64_t index = zip_name_locate(_impl->zip, name.c_str(), 0);
  if (index < 0) return std::nullopt;
  const std::string entry = _name + "!/" + name;
  zip_file_t* file = zip_fopen_index(_impl->zip, static_cast<zip_uint64_t>(index), 0);
  if (!file) throw Error(entry + ": cannot open the entry");
  // The size a zip header states is the sender's word: read in chunks up to the cap and trust
  // only what actually unpacks, so a tiny archive cannot claim gigabytes.
  const uint64_t cap = static_cast<uint64_t>(std::max<int64_t>(Application::limits().archiveEntryBytes, 0));
  std::string text;
  char chunk[64 * 1024];
  zip_int64_t got = 0;
  while ((got = zip_fread(file, chunk, sizeof chunk)) > 0) {
    // Tested before the append, so text never grows past the cap. With a cap of 100,000 bytes, a
    // first chunk of 65,536 fits and a second full one would make 131,072 and throws.
    if (text.size() + static_cast<uint64_t>(got) > cap) {
      zip_fclose(file);
      throw Error(entry + ": the entry unpacks to more than " + std::to_string(cap) + " bytes");
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  zip_fclose(file);
  // Zero is the normal end of the entry and a negative count a failure, in which case the part
  // already read is dropped.
  if (got < 0) throw Error(entry + ": the entry does not unpack");
  return text;
}

std::shared_ptr<Template> AssetArchive::LoadTemplate(const std::string& name) {
  std::optional<std::string> text = ReadEntry<TemplateError>(name);
  if (!text) return nullptr;
  auto t = Template::Parse(*text, _name + "!/" + name);
  // The textures its sprites name come along from the archive while it is open.
  for (const std::string& path : t->TexturePaths()) {
    const std::string source = _name + "!/" + path;
    try {
      const std::optional<std::string> bytes = ReadEntry<TemplateError>(path);
      // A texture the archive lacks is skipped without a log line, and one that throws
      // TemplateError is logged; either way the template itself still loads.
      if (!bytes) continue;
      t->ProvideTexture(path, Texture2D::Decode(ByteView(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), source));
    } catch (const TemplateError& e) {
      Debug::LogError(e.what());
    }
  }
  _impl->loaded.push_back(t);
  return t;
}

std::shared_ptr<Mesh> AssetArchive::LoadMesh(const std::string& name) {
  std::optional<std::string> text = ReadEntry<MeshError>(name);
  if (!text) return nullptr;
  return Mesh::Parse(*text, _name + "!/" + name);
}

void AssetArchive::Unload(bool unloadAllLoadedObjects) {
  // Discarded before the bytes are freed, because the source reads from them. Nulling the pointer
  // then keeps ~Impl from discarding a second time and makes isOpen false.
  if (_impl->zip) zip_discard(_impl->zip);
  _impl->zip = nullptr;
  _impl->bytes = Bytes();
  // Live copies in scenes never depend on the archive; only our own references go.
  if (unloadAllLoadedObjects) _impl->loaded.clear();
}

std::shared_ptr<AssetArchiveOpening> AssetArchiveOpening::Open(Bytes bytes, std::string name) {
  std::shared_ptr<AssetArchiveOpening> opening(new AssetArchiveOpening());
  std::shared_ptr<AssetArchive> archive(new AssetArchive());
  archive->_name = std::move(name);
  // Moved into place before the source is made: libzip gets a pointer to this buffer and, with the
  // 0 passed below, does not free it.
  archive->_impl->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive->_impl->bytes.data(), archive->_impl->bytes.size(), 0, &error);
  if (source) {
    archive->_impl->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // libzip takes over the source only when the open succeeds; after a failure it is still ours
    // to free.
    if (!archive->_impl->zip) zip_source_free(source);
  }
  // The error text covers a failed source and a failed open alike, and is copied into _error
  // before zip_error_fini releases the string it came from.
  if (archive->_impl->zip) opening->_archive = std::move(archive);
  else opening->_error = zip_error_strerror(&error);
  zip_error_fini(&error);
  return opening;
}

bool AssetArchiveOpening::isDone() const { return true; }

}  // namespace hotshell
