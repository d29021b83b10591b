#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include "engine/asset_archive.h"
#include "engine/world/mesh.h"
#include "support/engine_fixture.h"

namespace hotshell::testing {
namespace {

// An archive's entries are capped by app.json's "limits": here at 4 KiB.
class Archives : public EngineTest {
 protected:
  void Configure(EngineConfig&) override {
    resources.Write("app.json", R"({"version":"1.0.0","limits":{"archiveEntryBytes":4096}})");
  }
};

Bytes Zip(const std::string& name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  zip_source_keep(out);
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

// Rewrites the unpacked size that the local and the central header state.
void ClaimSize(Bytes& zip, uint32_t size) {
  for (size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (std::memcmp(&zip[i], "PK\3\4", 4) == 0) std::memcpy(&zip[i + 22], &size, 4);
    if (std::memcmp(&zip[i], "PK\1\2", 4) == 0) std::memcpy(&zip[i + 24], &size, 4);
  }
}

std::shared_ptr<AssetArchive> Open(Bytes bytes, Engine& engine) {
  auto opening = AssetArchiveOpening::Open(std::move(bytes), "a.bundle");
  engine.RunFrames(1);
  return opening->archive();
}

TEST_F(Archives, AnEntryIsReadUpToTheCapAndNeverByItsHeaderAlone) {
  const std::string small = R"({"objects": [{"name": "Root"}]})";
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
  EXPECT_EQ(archive->LoadMesh("Meshes/None.mesh"), nullptr);

  archive = Open(Zip("Bad.mesh", R"({"vertices": [[0,0,0]], "triangles": [0,0,1]})"), engine);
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
  archive = Open(Zip("Big.mesh", std::string(5000, ' ') + tri), engine);
  EXPECT_THROW(archive->LoadMesh("Big.mesh"), MeshError);  // over the archive's entry cap
}

}  // namespace
}  // namespace hotshell::testing
