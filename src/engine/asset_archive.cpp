#include "engine/asset_archive.h"

#include <zip.h>

#include "engine/time.h"

namespace hotshell {

struct AssetArchive::Impl {
  Bytes bytes;          // the zip source reads from here; kept for the archive's life
  zip_t* zip = nullptr;
  std::vector<std::shared_ptr<Template>> loaded;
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

std::shared_ptr<Template> AssetArchive::LoadTemplate(const std::string& name) {
  if (!_impl->zip) return nullptr;
  const zip_int64_t index = zip_name_locate(_impl->zip, name.c_str(), 0);
  if (index < 0) return nullptr;
  zip_stat_t st;
  if (zip_stat_index(_impl->zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw TemplateError(_name + "!/" + name + ": cannot read the entry");
  zip_file_t* file = zip_fopen_index(_impl->zip, static_cast<zip_uint64_t>(index), 0);
  if (!file) throw TemplateError(_name + "!/" + name + ": cannot open the entry");
  std::string text(static_cast<size_t>(st.size), '\0');
  const zip_int64_t got = zip_fread(file, text.data(), st.size);
  zip_fclose(file);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    throw TemplateError(_name + "!/" + name + ": the entry does not unpack");
  auto t = Template::Parse(text, _name + "!/" + name);
  _impl->loaded.push_back(t);
  return t;
}

void AssetArchive::Unload(bool unloadAllLoadedObjects) {
  if (_impl->zip) zip_discard(_impl->zip);
  _impl->zip = nullptr;
  _impl->bytes = Bytes();
  // Live copies in scenes never depend on the archive; only our own references go.
  if (unloadAllLoadedObjects) _impl->loaded.clear();
}

std::shared_ptr<AssetArchiveOpening> AssetArchiveOpening::Open(Bytes bytes, std::string name) {
  std::shared_ptr<AssetArchiveOpening> opening(new AssetArchiveOpening());
  opening->_readyFrame = Time::frameCount() + 1;
  std::shared_ptr<AssetArchive> archive(new AssetArchive());
  archive->_name = std::move(name);
  archive->_impl->bytes = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive->_impl->bytes.data(), archive->_impl->bytes.size(), 0, &error);
  if (source) {
    archive->_impl->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive->_impl->zip) zip_source_free(source);
  }
  if (archive->_impl->zip) opening->_archive = std::move(archive);
  else opening->_error = zip_error_strerror(&error);
  zip_error_fini(&error);
  return opening;
}

bool AssetArchiveOpening::isDone() const { return Time::frameCount() >= _readyFrame; }

}  // namespace hotshell
