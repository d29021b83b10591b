// The world's components: meshes as assets, skinning, lighting, cameras and what each camera sees.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/game_object.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/transform.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/mesh.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "engine/world/text_mesh.h"
#include "engine/world/world_view.h"
#include "support/engine_fixture.h"

namespace hotshell::testing {
namespace {

// Small mesh limits, so refusals are cheap to show.
class World : public EngineTest {
 protected:
  // Eight vertices and two triangles are just enough for the quads below, which use four and two.
  void Configure(EngineConfig&) override {
    resources.Write("app.json", R"({"version":"1.0.0","limits":{"meshVertices":8,"meshTriangles":2}})");
  }
  void TearDown() override {
    // The ambient light is static and outlives a test, so a changed value would leak into the next
    // one.
    Light::ambientLight(savedAmbient);
    EngineTest::TearDown();
  }
  // Read when the fixture is constructed, before the test body can change it.
  Color savedAmbient = Light::ambientLight();
};

void ExpectNear(Vector3 got, Vector3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// A quad facing -z (towards a camera behind it), of the given half size, centred on the object.
std::shared_ptr<Mesh> Quad(float half, Color color = Color::White()) {
  auto mesh = Mesh::Create("Quad");
  mesh->AddVertex({-half, -half, 0}, color, {0, 0});
  mesh->AddVertex({-half, half, 0}, color, {0, 1});
  mesh->AddVertex({half, half, 0}, color, {1, 1});
  mesh->AddVertex({half, -half, 0}, color, {1, 0});
  // The corners run clockwise as seen from -z. With half size 1, the edges (0,2,0) and (2,2,0)
  // have the cross product (0,0,-4), which points to -z.
  mesh->AddTriangle(0, 1, 2);
  mesh->AddTriangle(0, 2, 3);
  return mesh;
}

// The mesh stays white and the colour is set on the renderer, so a colour found in a pass must
// have come through the renderer.
GameObject* QuadObject(const char* name, Vector3 at, Color color, float half = 1) {
  GameObject* go = GameObject::Create(name);
  go->transform()->position(at);
  go->AddComponent<MeshFilter>()->mesh(Quad(half));
  go->AddComponent<MeshRenderer>()->color(color);
  return go;
}

// The camera is left unrotated and so looks along +z; the tests put it at negative z to see
// objects near the origin.
Camera* CameraAt(Vector3 at, float depth = 0) {
  GameObject* go = GameObject::Create("Camera");
  go->transform()->position(at);
  Camera* camera = go->AddComponent<Camera>();
  camera->depth(depth);
  return camera;
}

// [SECTION] Mesh assets

TEST_F(World, AMeshAssetIsRefusedWithTheMemberAtFault) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // empty: it loads
  };
  const Case cases[] = {
      {"a triangle", R"({"name": "T", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, 2, 1]})", ""},
      {"an index past the vertices", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, 1, 3]})",
       "triangles[2]: expected a vertex index below 3"},
      {"a negative index", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, -1, 2]})", "triangles[1]"},
      {"indices not in triples", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0, 1]})",
       "triangles: expected index triples"},
      {"more vertices than the limit", R"({"vertices": [[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]], "triangles": []})",
       "vertices: 9 vertices, more than the limit of 8"},
      {"more triangles than the limit", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0,1,2, 0,1,2, 0,1,2]})",
       "triangles: 3 triangles, more than the limit of 2"},
      {"a colour list of the wrong length", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "colors": [[1,1,1]], "triangles": []})",
       "colors: expected 3 entries"},
      {"a number that is not finite", R"({"vertices": [[0,0,0],[1,0,1e300],[0,1,0]], "triangles": []})",
       "vertices[1][2]: expected a finite number"},
      {"five bone weights", R"({"vertices": [[0,0,0]], "boneWeights": [[[0,1],[1,1],[2,1],[3,1],[4,1]]], "triangles": []})",
       "boneWeights[0]: expected up to 4"},
      {"a bone out of range", R"({"vertices": [[0,0,0]], "boneWeights": [[[999,1]]], "triangles": []})",
       "boneWeights[0]: a bone index runs from 0 to 255"},
  };
  // The cases all write to the same path, so a load has to reflect the file as it stands now, not
  // a mesh loaded for an earlier case.
  for (const Case& c : cases) {
    WriteResource("Meshes/M.mesh", c.json);
    if (!*c.error) {
      std::shared_ptr<Mesh> mesh = Resources::LoadMesh("Meshes/M");
      ASSERT_NE(mesh, nullptr) << c.name;
      EXPECT_EQ(mesh->name(), "T");
      EXPECT_EQ(mesh->triangleCount(), 1);
      // The asset lists neither colours nor normals: colours default to white and normals are
      // worked out from the triangles. Indices 0, 2, 1 give edges (0,1,0) and (1,0,0), whose cross
      // product is (0,0,-1).
      EXPECT_EQ(mesh->colors()[0], Color::White());
      ExpectNear(mesh->normals()[0], {0, 0, -1}, "a clockwise triangle faces -z");
      continue;
    }
    try {
      Resources::LoadMesh("Meshes/M");
      // Reaching this line means the bad asset was accepted. An exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const MeshError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
      // The message has to name the file as well as the member, since the member alone does not
      // say which asset to mend.
      EXPECT_NE(std::string(e.what()).find("M.mesh"), std::string::npos) << c.name;
    }
  }
  // A mesh that is not there is a null result, not a MeshError, and a path that climbs out of the
  // resources is answered in the same way.
  EXPECT_EQ(Resources::LoadMesh("Meshes/Absent"), nullptr);
  EXPECT_EQ(Resources::LoadMesh("../outside"), nullptr);
}

TEST_F(World, CodeBuildsMeshesWithinTheLimits) {
  auto mesh = Mesh::Create("Built");
  // Fills the mesh to its limit of 8, so the next vertex is the first one refused.
  for (int i = 0; i < 8; ++i) mesh->AddVertex({static_cast<float>(i), 0, 0}, Color::White(), {});
  EXPECT_THROW(mesh->AddVertex({}, Color::White(), {}), MeshError);
  // Eight vertices have the indices 0 to 7, which makes 8 the smallest index out of range.
  EXPECT_THROW(mesh->AddTriangle(0, 1, 8), MeshError);
  EXPECT_THROW(mesh->SetVertex(0, {NAN, 0, 0}), MeshError);
  mesh->AddTriangle(0, 1, 2);
  // The same triangle again is accepted and counts towards the limit of 2, so the third is refused
  // for number, not for being a duplicate.
  mesh->AddTriangle(0, 1, 2);
  EXPECT_THROW(mesh->AddTriangle(0, 1, 2), MeshError);
  // The counts show that the refused calls left nothing behind in the mesh.
  EXPECT_EQ(mesh->vertexCount(), 8);
  EXPECT_EQ(mesh->triangleCount(), 2);
}

// [SECTION] Skinning

TEST_F(World, MovingABoneMovesTheVerticesItWeighs) {
  // Three vertices: on bone 0 only, on bone 1 only, half and half. Bone 1 is a child of bone 0.
  auto mesh = Mesh::Create("Arm");
  mesh->AddVertex({0, 0, 0}, Color::White(), {});
  mesh->AddVertex({0, 2, 0}, Color::White(), {});
  mesh->AddVertex({0, 1, 0}, Color::White(), {});
  mesh->SetBoneWeights(0, {{0, 1}});
  mesh->SetBoneWeights(1, {{1, 3}});  // normalised to 1
  // Weights are shares of their sum: 1 and 1 become one half each, just as the single 3 above
  // becomes 3 / 3 = 1.
  mesh->SetBoneWeights(2, {{0, 1}, {1, 1}});

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // bones they move are made anew for each case.
    void (*move)(Transform& b0, Transform& b1);
    // Expected positions relative to the body; its place in the world is added when they are
    // compared.
    Vector3 v0, v1, v2;
  };
  // In the second case bone 1 goes from (0,1,0) to (1,1,0). The vertex wholly on it moves by 1
  // along x, the shared one by 0.5 × 0 + 0.5 × 1 = 0.5, and the one on bone 0 stays. Turning or
  // scaling bone 0 carries bone 1 along, so there the shared vertex gets the same result from both
  // bones.
  const Case cases[] = {
      {"at rest", [](Transform&, Transform&) {}, {0, 0, 0}, {0, 2, 0}, {0, 1, 0}},
      {"the child bone moved along x", [](Transform&, Transform& b1) { b1.localPosition({1, 1, 0}); },
       {0, 0, 0}, {1, 2, 0}, {0.5f, 1, 0}},
      {"the root bone turned 90° about z (children follow)",
       [](Transform& b0, Transform&) { b0.localRotation(Quaternion::Euler(0, 0, 90)); }, {0, 0, 0}, {-2, 0, 0},
       {-1, 0, 0}},
      {"the root bone scaled twice", [](Transform& b0, Transform&) { b0.localScale({2, 2, 2}); }, {0, 0, 0},
       {0, 4, 0}, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    GameObject* body = GameObject::Create("Body");
    // Standing away from the origin shows that skinned positions come out in world space: with the
    // bones at rest, v0 is at x = 5, not 0.
    body->transform()->position({5, 0, 0});
    auto* renderer = body->AddComponent<SkinnedMeshRenderer>();
    renderer->sharedMesh(mesh);
    GameObject* b0 = GameObject::Create("Bone0");
    GameObject* b1 = GameObject::Create("Bone1");
    // With false the local placement is kept, so the bone sits at the body's origin instead of
    // staying at the world's.
    b0->transform()->SetParent(body->transform(), false);
    b1->transform()->SetParent(b0->transform(), false);
    b1->transform()->localPosition({0, 1, 0});
    renderer->rootBone(b0->transform());
    // The root bone brings its descendants: Bone0 and its child Bone1 make two.
    EXPECT_EQ(renderer->boneCount(), 2);
    renderer->Skin();  // binds to where the bones stand
    // The move has to come after the first Skin call. Moved earlier, the bones would be bound in
    // their new pose and the vertices would not shift.
    c.move(*b0->transform(), *b1->transform());
    const SkinnedMeshRenderer::Skinned& s = renderer->Skin();
    ASSERT_EQ(s.positions.size(), 3u);
    const Vector3 at{5, 0, 0};
    ExpectNear(s.positions[0], c.v0 + at, std::string(c.name) + ": v0");
    ExpectNear(s.positions[1], c.v1 + at, std::string(c.name) + ": v1");
    ExpectNear(s.positions[2], c.v2 + at, std::string(c.name) + ": v2");
    // Destroys the bones too, since they are children of the body, and so lets the next case reuse
    // the names.
    DestroyImmediate(body);
  }
}

TEST_F(World, ABoneListFromCodeReplacesTheRootBonesChainAndAMissingBoneLeavesItsVerticesPut) {
  auto mesh = Mesh::Create("Two");
  mesh->AddVertex({1, 0, 0}, Color::White(), {});
  mesh->AddVertex({0, 1, 0}, Color::White(), {});
  mesh->SetBoneWeights(0, {{0, 1}});
  mesh->SetBoneWeights(1, {{1, 1}});
  GameObject* body = GameObject::Create("Body");
  auto* renderer = body->AddComponent<SkinnedMeshRenderer>();
  renderer->sharedMesh(mesh);
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  // The order of the calls gives the bone indices: A becomes bone 0 and B bone 1, matching the
  // weights set above. Neither is a child of the body, so a list from code needs no hierarchy.
  renderer->AddBone(a->transform());
  renderer->AddBone(b->transform());
  EXPECT_EQ(renderer->boneCount(), 2);
  // Binds while both bones stand at the origin, so A's later move to z = 3 shifts its vertex by
  // exactly that: (1,0,0) becomes (1,0,3).
  renderer->Skin();
  a->transform()->position({0, 0, 3});
  DestroyImmediate(b);  // bone 1 is gone: its vertex follows the renderer
  const SkinnedMeshRenderer::Skinned& s = renderer->Skin();
  ExpectNear(s.positions[0], {1, 0, 3}, "bone A moved");
  // The renderer stands at the origin and has not moved, so following it leaves the vertex where
  // the mesh has it.
  ExpectNear(s.positions[1], {0, 1, 0}, "bone B destroyed");
  EXPECT_EQ(renderer->boneCount(), 2);  // the list keeps its slots, so bone indices stay put
}

// [SECTION] Lighting

TEST_F(World, LightsTintByKindDistanceAndAngle) {
  // Set here because the expected values include it; a light that does not reach the surface has
  // to leave exactly this 0.1.
  Light::ambientLight({0.1f, 0.1f, 0.1f, 1});
  const Vector3 facing{0, 0, -1};  // a surface at the origin facing -z
  struct Case {
    const char* name;
    LightType type;
    Vector3 at;
    Vector3 euler;  // the light's rotation; forward is +z rotated
    float expected;  // light reaching the surface, ambient included
  };
  // At distance 5 of 10 this is 1 - 0.25 = 0.75. The falloff is its square, 0.5625, so a light
  // head on gives 0.1 + 0.5625 = 0.6625.
  const float half = 1 - 0.25f;  // (1 - (d / range)²) at half the range
  // The angle enters as a cosine: 45° multiplies the falloff by √0.5, and a directional light at
  // 60° gives 0.1 + 0.5 = 0.6. A directional light has no falloff, so the one 100 units away still
  // adds 1 in full. The sum of 1.1 also shows that the result is not cut off at 1.
  const Case cases[] = {
      {"point light at 5 of range 10", LightType::Point, {0, 0, -5}, {}, 0.1f + half * half},
      {"point light almost at its range", LightType::Point, {0, 0, -9.99f}, {}, 0.1f + 0.000004f},
      {"point light at its range", LightType::Point, {0, 0, -10}, {}, 0.1f},
      {"point light behind the surface", LightType::Point, {0, 0, 5}, {}, 0.1f},
      {"point light at 45°", LightType::Point, {5 / std::sqrt(2.0f), 0, -5 / std::sqrt(2.0f)}, {},
       0.1f + half * half * std::sqrt(0.5f)},
      {"directional light head on", LightType::Directional, {0, 0, -100}, {0, 0, 0}, 1.1f},
      {"directional light at 60°", LightType::Directional, {}, {0, 60, 0}, 0.6f},
      {"directional light from behind", LightType::Directional, {}, {0, 180, 0}, 0.1f},
      {"spot light pointing at it", LightType::Spot, {0, 0, -5}, {0, 0, 0}, 0.1f + half * half},
      {"spot light pointing away", LightType::Spot, {0, 0, -5}, {0, 90, 0}, 0.1f},
      {"area light facing it", LightType::Area, {0, 0, -5}, {0, 0, 0}, 0.1f + half * half},
      {"area light turned away", LightType::Area, {0, 0, -5}, {0, 180, 0}, 0.1f},
  };
  for (const Case& c : cases) {
    GameObject* go = GameObject::Create("Light");
    go->transform()->position(c.at);
    go->transform()->rotation(Quaternion::Euler(c.euler));
    Light* light = go->AddComponent<Light>();
    light->type(c.type);
    light->range(10);
    LightRig rig;
    // The light is added by hand instead of collected from the world, so this test covers the
    // formula and not the choice of lights.
    rig.Add(*light);
    const Color got = rig.At({0, 0, 0}, facing);
    // One channel is enough: the ambient light is grey and the light keeps its default colour.
    EXPECT_NEAR(got.r, c.expected, 1e-3) << c.name;
    DestroyImmediate(go);
  }
}

// Every light costs a pass over every lit vertex: a script making thousands would make frames of
// seconds. The strongest eight shade the world.
TEST_F(World, AtMostEightLightsShadeTheWorldTheStrongestFirst) {
  Light::ambientLight({0.1f, 0.1f, 0.1f, 1});
  std::vector<GameObject*> lamps;
  // The weakest lamp is made first, so taking the first eight found would give 0.1 + 36 × 0.5625 =
  // 20.35 and fail.
  for (int i = 1; i <= 10; ++i) {
    GameObject* go = GameObject::Create("Lamp" + std::to_string(i));
    // The lamps share place and range, so that intensity alone decides which are the strongest.
    go->transform()->position({0, 0, -5});
    Light* light = go->AddComponent<Light>();
    light->range(10);
    light->intensity(static_cast<float>(i));
    lamps.push_back(go);
  }
  const float half = 1 - 0.25f;
  const Color got = LightRig::Collect().At({0, 0, 0}, {0, 0, -1});
  // The intensities 10 down to 3 add up to 52, and 0.1 + 52 × 0.5625 = 29.35. With all ten lamps
  // it would be 31.04.
  EXPECT_NEAR(got.r, 0.1f + (10 + 9 + 8 + 7 + 6 + 5 + 4 + 3) * half * half, 1e-3) << "the two weakest are left out";
}

TEST_F(World, ALitMeshTakesTheLightsColourPerVertexAndAnUnlitWorldShowsItsOwn) {
  // Black ambient light leaves the lamp as the only source, so a vertex out of its reach comes out
  // fully black.
  Light::ambientLight({0, 0, 0, 1});
  CameraAt({0, 0, -10});
  GameObject* quad = QuadObject("Quad", {0, 0, 0}, {1, 1, 1, 1}, 4);
  // Builds the view afresh on each call, so changes to the lamp show up; index 0 is the pass of
  // the only camera.
  auto passOf = [] { return WorldView::Build(100, 100).at(0); };
  // White despite the black ambient light: with no light in the world the ambient colour is not
  // applied either.
  EXPECT_EQ(passOf().vertices.at(0).color, Color::White());  // no light: unlit

  GameObject* lamp = GameObject::Create("Lamp");
  lamp->transform()->position({-4, -4, -1});  // near the bottom-left corner, out of reach of the right edge
  Light* light = lamp->AddComponent<Light>();
  // The nearest corner is 1 away, which gives (1 - 1/25)² ≈ 0.92 of red. The right-hand corners
  // are more than 8 away, beyond the range of 5.
  light->range(5);
  light->color({1, 0.5f, 0, 1});
  const WorldPass pass = passOf();
  float leftRed = 0, rightRed = 0;
  for (const WorldVertex& v : pass.vertices) {
    // The quad is centred in a view 100 pixels wide, so x = 50 parts its left corners from its
    // right ones.
    float& red = v.position.x < 50 ? leftRed : rightRed;
    red = std::max(red, v.color.r);
    EXPECT_NEAR(v.color.g, v.color.r / 2, 1e-4);  // the light's own hue
    EXPECT_EQ(v.color.b, 0);
  }
  EXPECT_GT(leftRed, 0.5f);
  EXPECT_EQ(rightRed, 0);
  // A disabled light counts as none, so the mesh goes back to its own colour instead of turning
  // black.
  light->enabled(false);
  EXPECT_EQ(passOf().vertices.at(0).color, Color::White());
  (void)quad;
}

// [SECTION] Cameras

TEST_F(World, CamerasProjectKnownPoints) {
  struct Case {
    const char* name;
    bool orthographic;
    Vector3 cameraEuler;
    Vector3 point;
    std::optional<Vector3> expected;  // pixels on a 200 × 100 screen, and the view depth
  };
  // At 90° the half height of 50 pixels spans one unit at depth 1, so (1,0,1) lands at 100 + 50 =
  // 150. In the orthographic cases 5 units span those 50 pixels, 10 a unit, so x = 2.5 gives 125
  // at any depth. Pixel y runs downwards: a point at the top edge has y = 0.
  const Case cases[] = {
      {"perspective: straight ahead", false, {}, {0, 0, 7}, Vector3{100, 50, 7}},
      {"perspective: at 45° right lands on the half-height", false, {}, {1, 0, 1}, Vector3{150, 50, 1}},
      {"perspective: up at 45° is the top edge", false, {}, {0, 2, 2}, Vector3{100, 0, 2}},
      {"perspective: behind the camera", false, {}, {0, 0, -1}, std::nullopt},
      {"perspective: nearer than the near plane", false, {}, {0, 0, 0.1f}, std::nullopt},
      {"perspective: turned to +x", false, {0, 90, 0}, {5, 0, 0}, Vector3{100, 50, 5}},
      {"orthographic: size 5 is half the height", true, {}, {2.5f, 5, 3}, Vector3{125, 0, 3}},
      {"orthographic: depth does not shrink", true, {}, {2.5f, -5, 300}, Vector3{125, 100, 300}},
  };
  for (const Case& c : cases) {
    Camera* camera = CameraAt({0, 0, 0});
    camera->fieldOfView(90);
    camera->orthographic(c.orthographic);
    camera->orthographicSize(5);
    camera->transform()->rotation(Quaternion::Euler(c.cameraEuler));
    const std::optional<Vector3> got = camera->WorldToScreenPoint(c.point, 200, 100);
    // An assertion and not an expectation, because the comparison below reads both values as soon
    // as there is a result.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) ExpectNear(*got, *c.expected, c.name);
    DestroyImmediate(camera->gameObject());
  }
  Camera* camera = CameraAt({});
  // Values out of range are clamped to the nearest limit, not refused.
  camera->fieldOfView(500);
  EXPECT_EQ(camera->fieldOfView(), Camera::kMaxFieldOfView);
  camera->fieldOfView(0);
  EXPECT_EQ(camera->fieldOfView(), Camera::kMinFieldOfView);
}

TEST_F(World, EachEnabledCameraDrawsInDepthOrderWithItsClearFlags) {
  EXPECT_TRUE(WorldView::Build(100, 100).empty());  // no camera: no world
  // The cameras are made out of depth order, 2, -1, 0, so passes in order of creation would fail
  // the checks below.
  Camera* late = CameraAt({0, 0, -10}, 2);
  late->clearFlags(CameraClearFlags::Depth);
  Camera* first = CameraAt({0, 0, -10}, -1);
  first->clearFlags(CameraClearFlags::SolidColor);
  first->backgroundColor(Color::Red());
  Camera* middle = CameraAt({0, 0, -10}, 0);
  middle->clearFlags(CameraClearFlags::Nothing);
  Camera* off = CameraAt({0, 0, -10}, 1);
  // Its depth of 1 would put it between the middle and the late camera if it were drawn.
  off->enabled(false);
  GameObject* ui = GameObject::Create("UI", true);  // a camera on a user-interface object is no camera
  ui->AddComponent<Camera>();

  const std::vector<WorldPass> passes = WorldView::Build(100, 100);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].camera, first);
  EXPECT_EQ(passes[0].clearFlags, CameraClearFlags::SolidColor);
  EXPECT_EQ(passes[0].background, Color::Red());
  EXPECT_EQ(passes[1].camera, middle);
  EXPECT_EQ(passes[1].clearFlags, CameraClearFlags::Nothing);
  EXPECT_EQ(passes[2].camera, late);
}

// Every camera is a pass over the whole world: a script making thousands would make frames of
// seconds. The eight drawn last (on top) are drawn.
TEST_F(World, AtMostEightCamerasAreDrawnTheTopmost) {
  std::vector<Camera*> cameras;
  // Depths fall from 19 to 0, so the first camera made is the topmost and the first eight are the
  // ones to keep.
  for (int i = 0; i < 20; ++i) cameras.push_back(CameraAt({0, 0, -10}, static_cast<float>(19 - i)));
  const std::vector<WorldPass> passes = WorldView::Build(100, 100);
  ASSERT_EQ(passes.size(), Camera::kMaxDrawn);
  // Passes run from the lowest kept depth upwards: pass 0 is camera 7 at depth 12, and pass 7 is
  // camera 0 at depth 19.
  for (size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(passes[i].camera, cameras[Camera::kMaxDrawn - 1 - i]) << i;
}

TEST_F(World, TrianglesComeBackToFrontFacingTheCameraAndClippedAtTheNearPlane) {
  CameraAt({0, 0, -10});
  // Made before the far quad, so drawing in order of creation would put green first and fail.
  QuadObject("Near", {0, 0, 0}, Color::Green());
  QuadObject("Far", {0, 0, 20}, Color::Red());
  GameObject* away = QuadObject("Away", {0, 0, 5}, Color::Yellow());
  away->transform()->rotation(Quaternion::Euler(0, 180, 0));  // shows its back
  GameObject* hidden = QuadObject("ShadowsOnly", {0, 0, 1}, Color::Black());
  hidden->GetComponent<MeshRenderer>()->shadowCastingMode(ShadowCastingMode::ShadowsOnly);

  WorldPass pass = WorldView::Build(100, 100).at(0);
  // Vertices are not shared between triangles: 2 quads × 2 triangles × 3 corners = 12. The quad
  // showing its back and the one that only casts shadows add none.
  ASSERT_EQ(pass.vertices.size(), 12u);  // two quads of two triangles
  // The far quad comes first so that the near one, drawn later, covers it.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pass.vertices[i].color, Color::Red()) << i;
  for (size_t i = 6; i < 12; ++i) EXPECT_EQ(pass.vertices[i].color, Color::Green()) << i;
  ASSERT_EQ(pass.draws.size(), 1u);  // one run: the same (no) texture throughout
  EXPECT_EQ(pass.draws[0].count, 12u);

  // A quad straddling the camera's near plane is cut there: what is left lies in front.
  for (const char* name : {"Near", "Far", "Away", "ShadowsOnly"}) DestroyImmediate(GameObject::Find(name));
  // The floor reaches from z = -15 to z = -5 with the camera above its middle at z = -10, so about
  // half of it is behind the eye.
  GameObject* floor = QuadObject("Floor", {0, -1, -10}, Color::White(), 5);
  floor->transform()->rotation(Quaternion::Euler(90, 0, 0));  // lying flat, seen from above
  pass = WorldView::Build(100, 100).at(0);
  // A lower bound only, because cutting a triangle at the plane can leave one triangle or two.
  EXPECT_GE(pass.vertices.size(), 6u);
  for (const WorldVertex& v : pass.vertices) {
    // A corner projected from beside or behind the eye would divide by a depth of zero or less,
    // landing at infinity or flipped above the horizon. The horizon is at y = 50, half the height.
    EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y));
    EXPECT_GE(v.position.y, 50 - 1e-3);  // the floor is below the eye
  }
}

TEST_F(World, AWorldTextLandsAtItsProjectedPlaceAtTheSizeItsDistanceGives) {
  Camera* camera = CameraAt({0, 0, -10});
  camera->fieldOfView(90);
  GameObject* go = GameObject::Create("Title");
  go->transform()->position({5, 0, 0});
  auto* text = go->AddComponent<TextMesh>();
  text->text("A\tB");
  text->fontSize(20);
  text->characterSize(0.5f);  // one line: 0.5 × 20 / 10 = 1 world unit
  const WorldPass pass = WorldView::Build(200, 100).at(0);
  ASSERT_EQ(pass.draws.size(), 1u);
  const WorldDraw& d = pass.draws[0];
  EXPECT_EQ(d.text, text);
  // The tab is replaced by four spaces before the text is handed on for drawing, the tab size
  // being left at its default.
  EXPECT_EQ(d.shown, "A    B");
  EXPECT_NEAR(d.anchorPoint.x, 100 + 5 * 5, 1e-3);  // 100 px / (2 × 10 × tan 45°) = 5 px a unit
  EXPECT_NEAR(d.anchorPoint.y, 50, 1e-3);
  // One line is 1 world unit high, and at distance 10 a unit is 5 pixels.
  EXPECT_NEAR(d.pixelSize, 5, 1e-3);
  go->transform()->position({0, 0, -20});  // behind the camera
  // The pass itself is still there, as the camera is enabled; it just has nothing to draw.
  EXPECT_TRUE(WorldView::Build(200, 100).at(0).draws.empty());
}

// [SECTION] Registration

TEST_F(World, TheKindsAreRegisteredWithTheMembersTheirInspectorsUse) {
  struct Case {
    const char* type;
    std::vector<const char*> fields;
  };
  const Case cases[] = {
      {"Hotshell.Engine.Camera", {"enabled", "clearFlags", "backgroundColor", "fieldOfView", "orthographic",
                                  "orthographicSize", "depth"}},
      {"Hotshell.Engine.Light", {"enabled", "type", "color", "intensity", "range", "spotAngle", "shadows"}},
      {"Hotshell.Engine.MeshFilter", {"mesh", "meshPath"}},
      {"Hotshell.Engine.MeshRenderer", {"enabled", "receiveShadows", "shadowCastingMode", "color", "texturePath"}},
      {"Hotshell.Engine.SkinnedMeshRenderer", {"enabled", "receiveShadows", "shadowCastingMode", "sharedMesh",
                                               "rootBone", "boneCount"}},
      {"Hotshell.Engine.TextMesh", {"text", "offsetZ", "characterSize", "lineSpacing", "tabSize", "fontSize",
                                    "anchor", "alignment", "color"}},
  };
  for (const Case& c : cases) {
    const TypeInfo* type = Registry::Main().Find(c.type);
    ASSERT_NE(type, nullptr) << c.type;
    // The factory is checked along with the flag, since a kind without one could be found by name
    // but not created.
    EXPECT_TRUE(type->isComponent && type->factory) << c.type;
    // Only the presence of the names is checked, not their types. Renaming a registered member
    // breaks this list.
    for (const char* f : c.fields) EXPECT_NE(type->FindField(f), nullptr) << c.type << "." << f;
  }
  // Pins names to numbers, so reordering or inserting enum values before these shows up here.
  EXPECT_EQ(Registry::Main().FindEnum("Hotshell.Engine.LightType")->NameOf(4), "Disc");
  EXPECT_EQ(Registry::Main().FindEnum("Hotshell.Engine.CameraClearFlags")->NameOf(1), "SolidColor");
}

TEST_F(World, ATemplateNamesAMeshOfTheResourcesAndBonesByTheirRoot) {
  WriteResource("Meshes/Tri.mesh", R"({"name": "Tri", "vertices": [[0,0,0],[0,1,0],[1,0,0]], "triangles": [0,1,2]})");
  // The root bone refers to id 9, which belongs to a child that comes later in the file, so a
  // reference has to resolve forwards as well.
  WriteResource("Prefab/Thing.prefab", R"({"objects": [{"name": "Thing", "components": [
      {"type": "Transform", "fields": {"localPosition": [0, 0, 4]}},
      {"type": "Hotshell.Engine.MeshFilter", "fields": {"meshPath": "Meshes/Tri"}},
      {"type": "Hotshell.Engine.MeshRenderer", "fields": {"shadowCastingMode": "TwoSided", "receiveShadows": false}},
      {"type": "Hotshell.Engine.SkinnedMeshRenderer", "fields": {"meshPath": "Meshes/Tri", "rootBone": {"ref": 9}}},
      {"type": "Hotshell.Engine.Camera", "fields": {"clearFlags": "Depth", "orthographic": true}},
      {"type": "Hotshell.Engine.Light", "fields": {"type": "Spot", "shadows": "Hard", "spotAngle": 500}}],
    "children": [{"name": "Bone", "components": [{"id": 9, "type": "Transform"}],
                  "children": [{"name": "Tip", "components": [{"type": "Transform"}]}]}]}]})");
  GameObject* go = Instantiate(Resources::Load("Prefab/Thing"));
  ASSERT_NE(go, nullptr);
  ASSERT_NE(go->GetComponent<MeshFilter>()->mesh(), nullptr);
  // The template holds only a path; a count of 3 shows that the mesh file behind it was loaded.
  EXPECT_EQ(go->GetComponent<MeshFilter>()->mesh()->vertexCount(), 3);
  EXPECT_EQ(go->GetComponent<MeshRenderer>()->shadowCastingMode(), ShadowCastingMode::TwoSided);
  EXPECT_FALSE(go->GetComponent<MeshRenderer>()->receiveShadows());
  // Bone and its child Tip: the reference names the root alone and the rest of the chain follows.
  EXPECT_EQ(go->GetComponent<SkinnedMeshRenderer>()->boneCount(), 2);
  EXPECT_EQ(go->GetComponent<Camera>()->clearFlags(), CameraClearFlags::Depth);
  // The template asks for 500, so values from a file are clamped too, here to 179.
  EXPECT_EQ(go->GetComponent<Light>()->spotAngle(), 179);
  EXPECT_EQ(go->GetComponent<Light>()->shadows(), LightShadows::Hard);
}

}  // namespace
}  // namespace hotshell::testing
