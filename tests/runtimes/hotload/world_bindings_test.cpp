// The world's kinds from game code: a mesh built in Lua, shown by a filter, skinned by bones.
#include "runtimes/hotload/fixture.h"

#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"

namespace hotshell::testing {
namespace {

class WorldBindings : public HotloadTest {
 protected:
  // The base fixture is set up first, then the metadata is loaded, so both are ready before a test
  // body runs its Lua.
  void SetUp() override {
    HotloadTest::SetUp();
    LoadAllMetadata();
  }
};

TEST_F(WorldBindings, GameCodeBuildsAMeshAndTheWorldsComponentsTakeIt) {
  // The script returns "ok" only if its own asserts held. The camera takes 400 but reads back 179,
  // so the value is limited, not refused. The mesh has vertices 0 to 2, so a triangle with index 7
  // must raise an error, which pcall turns into a value the script can check.
  EXPECT_EQ(LuaText(R"(
    local E = Hotshell.Engine
    local go = E.GameObject.Create("Thing")
    local filter = go:AddComponent("Hotshell.Engine.MeshFilter")
    local renderer = go:AddComponent("Hotshell.Engine.MeshRenderer")
    renderer.shadowCastingMode = E.ShadowCastingMode.TwoSided
    local mesh = E.Mesh.Create("Tri")
    for _, p in ipairs({ E.Vector3(0, 0, 0), E.Vector3(0, 1, 0), E.Vector3(1, 0, 0) }) do
      mesh:AddVertex(p, E.Color(1, 1, 1, 1), E.Vector2(0, 0))
    end
    mesh:AddTriangle(0, 1, 2)
    filter.mesh = mesh
    assert(filter.mesh.vertexCount == 3 and filter.mesh.name == "Tri")

    local skin = go:AddComponent("Hotshell.Engine.SkinnedMeshRenderer")
    local bone = E.GameObject.Create("Bone")
    skin.sharedMesh = mesh
    mesh:SetBoneWeight(1, 0)
    skin:AddBone(bone.transform)
    assert(skin.boneCount == 1)

    local light = go:AddComponent("Hotshell.Engine.Light")
    light.type = E.LightType.Spot
    E.Light.ambientLight = E.Color(0.5, 0.5, 0.5, 1)
    local camera = go:AddComponent("Hotshell.Engine.Camera")
    camera.fieldOfView = 400
    assert(camera.fieldOfView == 179)

    local ok, err = pcall(function() mesh:AddTriangle(0, 1, 7) end)
    assert(not ok and err:find("vertex index 7 is out of range"), err)
    return "ok")"),
            "ok");
  // From here the same objects are read from C++, found by the name the script gave them, to show
  // that the script changed the engine's own state and not a copy.
  GameObject* go = GameObject::Find("Thing");
  ASSERT_NE(go, nullptr);
  const std::shared_ptr<Mesh>& mesh = go->GetComponent<MeshFilter>()->mesh();
  ASSERT_NE(mesh, nullptr);
  // One triangle, not two: the refused call with index 7 must leave the mesh as it was.
  EXPECT_EQ(mesh->triangleCount(), 1);
  EXPECT_EQ(go->GetComponent<MeshRenderer>()->shadowCastingMode(), ShadowCastingMode::TwoSided);
  // Comparing shared pointers tests identity, so the filter and the skinned renderer must hold the
  // very same mesh, not equal ones.
  EXPECT_EQ(go->GetComponent<SkinnedMeshRenderer>()->sharedMesh(), mesh);

  // Dropping unused assets keeps a mesh that a filter or a script holds.
  Resources::UnloadUnusedAssets();
  EXPECT_EQ(go->GetComponent<MeshFilter>()->mesh()->name(), "Tri");
  // No component takes this mesh. The global variable "kept" is its one holder in the script, and
  // being global it also survives the collectgarbage call.
  EXPECT_EQ(LuaText(R"(
    kept = Hotshell.Engine.Mesh.Create("Kept")
    Hotshell.Engine.Resources.UnloadUnusedAssets()
    collectgarbage()
    return tostring(alive(kept)))"),
            "true");
}

}  // namespace
}  // namespace hotshell::testing
