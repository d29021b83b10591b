/*
 * Builds the images, manifests and archives of a small published game and puts them on the CDN or
 * into the package folder. Images pass through Seal, which wraps, digests and compresses them in
 * that order. The CDN path also records each digest in manifest, so PutManifest has to come after
 * the images it should list. Metadata images take the same route but are never wrapped.
 */
#include "features/launcher/game_fixture.h"

#include <zip.h>

#include "engine/application.h"
#include "runtimes/hotload.h"
#include "services/codec.h"

namespace hotshell::testing {
namespace {

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Seal(const std::string& image, Envelope e, bool code, std::string* md5) {
  std::string wrapped = image;
  // Only code images are wrapped: 33 filler bytes go in front and 18 behind, so an image of 100
  // bytes becomes 151. The digest below covers this form, before compression.
  if (code && e.encode) wrapped = std::string(33, 'h') + image + std::string(18, 't');
  *md5 = codec::Md5Hex(AsBytes(wrapped));
  return e.compress ? AsString(codec::GzipDeflate(AsBytes(wrapped))) : wrapped;
}

}  // namespace

std::string GameTest::MainCode(const std::string& extra) {
  return "local module = ...\n"
         "local Paths = module:Type(\"Kiln.AssetBundleManager\")\n"
         "function Paths.GetAssetsBundleWebRequestSubPath(name) return \"AssetBundles/\" .. name end\n" +
         extra;
}

std::string GameTest::CodeImage(const std::string& typeName) {
  return "local module = ...\nlocal T = module:Type(\"" + typeName + "\")\nfunction T.Name() return \"" + typeName +
         "\" end\n";
}

void GameTest::PutCdnImage(const std::string& version, const std::string& file, const std::string& image, Envelope e,
                           bool code) {
  std::string md5;
  cdn.Put("HotUpdate/" + version + "_" + file, Seal(image, e, code, &md5));
  // Keyed by file without the version, so putting the same file for another version replaces its
  // digest.
  manifest[file] = md5;
}

void GameTest::PutCdnMetadata(const std::string& version, const std::string& module, Envelope e) {
  PutCdnImage(version, module + ".bytes", hotload::MetadataImage(module), e, false);
}

void GameTest::PutManifest(const std::string& version) {
  std::string json = "{";
  // The string holds only the opening brace before the first entry, so its size of 1 means no
  // comma; an empty manifest gives {}.
  for (const auto& [file, md5] : manifest) json += (json.size() > 1 ? "," : "") + ("\"" + file + "\":\"" + md5 + "\"");
  cdn.Put("HotUpdate/dll_" + version + ".json", json + "}");
}

void GameTest::PutPackageImage(const std::string& version, const std::string& file, const std::string& image,
                               Envelope e, bool code) {
  std::string md5;
  package.Write("Android/" + version + "_" + file, Seal(image, e, code, &md5));
}

void GameTest::PutPackagedMetadata(Envelope e) {
  for (const std::string& module : hotload::NativeModules())
    PutPackageImage(Application::version(), module + ".bytes", hotload::MetadataImage(module), e, false);
}

std::string GameTest::Archive(const std::map<std::string, std::string>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  // zip_close drops the archive's reference to the source; this extra one keeps the buffer alive
  // to be read back, until zip_source_free.
  zip_source_keep(out);
  for (const auto& [name, content] : entries) {
    // The archive reads the buffer only at zip_close and then releases it with free, hence a
    // malloc copy; the extra byte avoids a zero-sized request for empty content.
    char* copy = static_cast<char*>(malloc(content.size() + 1));
    memcpy(copy, content.data(), content.size());
    zip_source_t* s = zip_source_buffer(zip, copy, content.size(), 1);
    zip_file_add(zip, name.c_str(), s, ZIP_FL_OVERWRITE);
  }
  zip_close(zip);
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}

std::string GameTest::GameRootTemplate() {
  return R"({"objects": [{"name": "GameRoot", "components": [{"type": "Transform"}]}]})";
}

}  // namespace hotshell::testing
