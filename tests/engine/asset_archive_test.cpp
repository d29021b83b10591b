/*
 * Builds small zip archives in memory, opens them as bundles on a running engine and checks which
 * templates, meshes and sprites come out and what text a bad entry's error carries. Zip makes the
 * bytes, ClaimSize can then falsify their headers, and Open hands them to the engine and runs a
 * frame before taking the archive. The fixture's app.json sets the entry cap that the size tests
 * rely on. Load errors start with the bundle's name, "!/" and the entry's name.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "engine/asset_archive.h"
#include "engine/game_object.h"
#include "engine/texture.h"
#include "engine/ui/image.h"
#include "engine/world/mesh.h"
#include "support/engine_fixture.h"
#include "support/images.h"

namespace hotshell::testing {
namespace {

// An archive's entries are capped by app.json's "limits": here at 4 KiB.
class Archives : public EngineTest {
 protected:
  // The cap is set through the settings file; the EngineConfig stays as it is. 4096 bytes leave
  // room for the small entries, while the 5000-character fillers go past it.
  void Configure(EngineConfig&) override {
    resources.Write("app.json", R"({"version":"1.0.0","limits":{"archiveEntryBytes":4096}})");
  }
};

Bytes Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  // zip_close gives up the archive's reference to its source. This extra one keeps the buffer
  // alive so it can be read back, until zip_source_free drops it.
  zip_source_keep(out);
  // The final 0 of zip_source_buffer leaves the content with the caller, uncopied. libzip reads it
  // in zip_close, so the entries must live until then.
  for (const auto& [name, content] : entries)
    zip_file_add(zip, name.c_str(), zip_source_buffer(zip, content.data(), content.size(), 0), 0);
  zip_close(zip);
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  Bytes bytes(static_cast<size_t>(zip_source_tell(out)));
  zip_source_seek(out, 0, SEEK_SET);
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}

Bytes Zip(const std::string& name, const std::string& content) { return Zip({{name, content}}); }

// Rewrites the unpacked size that the local and the central header state.
void ClaimSize(Bytes& zip, uint32_t size) {
  // 46 bytes is the fixed part of a central header, so both writes stay inside the buffer. Local
  // headers are shorter and come before the central ones, so the bound skips none.
  for (size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (std::memcmp(&zip[i], "PK\3\4", 4) == 0) std::memcpy(&zip[i + 22], &size, 4);
    if (std::memcmp(&zip[i], "PK\1\2", 4) == 0) std::memcpy(&zip[i + 24], &size, 4);
  }
}

// The archive is asked for only after a frame has run. It can be null, so callers assert on it
// first.
std::shared_ptr<AssetArchive> Open(Bytes bytes, Engine& engine) {
  auto opening = AssetArchiveOpening::Open(std::move(bytes), "a.bundle");
  engine.RunFrames(1);
  return opening->archive();
}

TEST_F(Archives, AnEntryIsReadUpToTheCapAndNeverByItsHeaderAlone) {
  const std::string small = R"({"objects": [{"name": "Root"}]})";
  // The run of x's packs to far less than 4096 bytes, so this case passes only if the unpacked
  // size is what counts. The JSON itself is valid, which leaves size as the sole reason to refuse
  // it.
  const std::string big = R"({"objects": [{"name": ")" + std::string(5000, 'x') + R"("}]})";
  Bytes lying = Zip("Game.prefab", small);
  ClaimSize(lying, 0x7fffffff);  // 2 GiB claimed by a few hundred bytes
  struct Case {
    const char* name;
    Bytes zip;
    const char* error;  // nullptr: loads
  } cases[] = {
      {"under the cap", Zip("Game.prefab", small), nullptr},
      {"over the cap", Zip("Game.prefab", big), "a.bundle!/Game.prefab: the entry unpacks to more than 4096 bytes"},
      {"a header that lies", lying, "a.bundle!/Game.prefab: the entry does not unpack"},
  };
  for (auto& c : cases) {
    std::shared_ptr<AssetArchive> archive = Open(c.zip, engine);
    ASSERT_NE(archive, nullptr) << c.name;
    try {
      auto t = archive->LoadTemplate("Game.prefab");
      // Reached only when nothing was thrown, so a case that expects an error fails here on its
      // non-null text.
      EXPECT_EQ(c.error, nullptr) << c.name;
      EXPECT_EQ(t->rootName(), "Root") << c.name;
    } catch (const TemplateError& e) {
      EXPECT_EQ(std::string(e.what()), c.error ? c.error : "") << c.name;
    }
  }
}

// Meshes load from an archive like templates: under the same cap, their faults naming the entry.
TEST_F(Archives, AMeshLoadsFromTheArchiveAndAFaultyOneNamesItsEntry) {
  const std::string tri = R"({"name": "Tri", "vertices": [[0,0,0],[0,1,0],[1,0,0]], "triangles": [0,1,2]})";
  std::shared_ptr<AssetArchive> archive = Open(Zip("Meshes/Tri.mesh", tri), engine);
  ASSERT_NE(archive, nullptr);
  std::shared_ptr<Mesh> mesh = archive->LoadMesh("Meshes/Tri.mesh");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->name(), "Tri");
  EXPECT_EQ(mesh->triangleCount(), 1);
  // An absent entry gives null, whereas one that is present but faulty throws.
  EXPECT_EQ(archive->LoadMesh("Meshes/None.mesh"), nullptr);

  // One vertex makes 0 the only valid index. The third index is 1, hence "triangles[2]" and "below
  // 1" in the message.
  archive = Open(Zip("Bad.mesh", R"({"vertices": [[0,0,0]], "triangles": [0,0,1]})"), engine);
  // The inner try checks the text, then rethrows so that EXPECT_THROW can still check the type.
  EXPECT_THROW(
      {
        try {
          archive->LoadMesh("Bad.mesh");
        } catch (const MeshError& e) {
          EXPECT_EQ(std::string(e.what()), "a.bundle!/Bad.mesh: triangles[2]: expected a vertex index below 1");
          throw;
        }
      },
      MeshError);
  // Leading spaces are legal JSON, so this is the valid mesh from above made too long.
  archive = Open(Zip("Big.mesh", std::string(5000, ' ') + tri), engine);
  EXPECT_THROW(archive->LoadMesh("Big.mesh"), MeshError);  // over the archive's entry cap
}

// A template's sprites take their textures from the archive's own entries, decoded once when the
// template loads, so copies made after the archive closes still show them.
TEST_F(Archives, SpritesTakeTheirTexturesFromTheArchive) {
  const std::string png = AsText(EncodePng(4, 4, [](int, int) { return Color{0, 1, 0, 1}; }));
  const std::string prefab = R"({"objects": [{"name": "Panel", "ui": true, "components": [
      {"type": "Hotshell.UI.Image", "fields": {"type": "Sliced", "sprite": {"texture": "UI/panel.png", "border": [1, 1, 1, 1]}}},
      {"type": "Hotshell.UI.Image", "fields": {"sprite": {"texture": "UI/missing.png"}}}]}]})";
  auto archive = Open(Zip({{"Panel.prefab", prefab}, {"UI/panel.png", png}}), engine);
  ASSERT_NE(archive, nullptr);
  auto panel = archive->LoadTemplate("Panel.prefab");
  // The paths follow the prefab's order and include the one that cannot be found.
  EXPECT_EQ(panel->TexturePaths(), (std::vector<std::string>{"UI/panel.png", "UI/missing.png"}));
  archive->Unload(false);
  std::vector<const Sprite*> sprites;
  // Two images a copy: sprites[0] and [1] come from the first copy, [2] and [3] from the second.
  // The raw pointers hold because the copies stay alive.
  for (int copy = 0; copy < 2; ++copy)
    for (Component* c : Instantiate(panel)->GetComponents())
      if (auto* image = dynamic_cast<Image*>(c)) sprites.push_back(image->sprite().get());
  ASSERT_EQ(sprites.size(), 4u);
  ASSERT_NE(sprites[0], nullptr);
  EXPECT_EQ(sprites[0]->texture()->GetPixel(2, 2), (Color{0, 1, 0, 1}));
  EXPECT_EQ(sprites[0]->border(), (Vector4{1, 1, 1, 1}));
  EXPECT_EQ(sprites[2]->texture(), sprites[0]->texture());  // one decoded texture for every copy
  EXPECT_EQ(sprites[1], nullptr);  // neither in the archive nor below the resources
  // The count of two matches the two copies made, not the single load of the template.
  EXPECT_EQ(CountLogged("a.bundle!/Panel.prefab: no texture UI/missing.png (neither among its archive's entries nor below the resources)"), 2u);
}

}  // namespace
}  // namespace hotshell::testing
