// The world drawn offscreen: what each camera sees lands where it projects, beneath the UI.
#include "app/world_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/display.h"
#include "app/offscreen_fixture.h"
#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/texture.h"
#include "engine/transform.h"
#include "engine/ui/image.h"
#include "engine/world/camera.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/text_mesh.h"
#include "support/images.h"

namespace hotshell {
namespace {

using app::Rgba;

class WorldDrawing : public testing::OffscreenTest<200, 200> {
 protected:
  void Draw() {
    engine.RunFrames(1);
    display->DrawLastFrame();
    if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
  }
  // How many pixels of a square region are near a colour.
  int Count(Rect r, Rgba want, int tolerance = 8) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x) {
        const Rgba p = display->offscreen()->At(x, y);
        if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance && std::abs(p.b - want.b) <= tolerance) ++n;
      }
    return n;
  }

  static std::shared_ptr<Mesh> Square() {  // 2 × 2 units facing -z
    auto mesh = Mesh::Create("Square");
    for (Vector3 p : {Vector3{-1, -1, 0}, Vector3{-1, 1, 0}, Vector3{1, 1, 0}, Vector3{1, -1, 0}})
      mesh->AddVertex(p, Color::White(), {(p.x + 1) / 2, (p.y + 1) / 2});
    mesh->AddTriangle(0, 1, 2);
    mesh->AddTriangle(0, 2, 3);
    return mesh;
  }
  static GameObject* SquareAt(Vector3 at, Color color) {
    GameObject* go = GameObject::Create("Square");
    go->transform()->position(at);
    go->AddComponent<MeshFilter>()->mesh(Square());
    go->AddComponent<MeshRenderer>()->color(color);
    return go;
  }

};

constexpr Rgba kBlue{0, 0, 255, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};

TEST_F(WorldDrawing, ACameraClearsAndDrawsTheNearerMeshOverTheFartherBeneathTheUI) {
  GameObject* eye = GameObject::Create("Camera");
  eye->transform()->position({0, 0, -10});
  Camera* camera = eye->AddComponent<Camera>();
  camera->clearFlags(CameraClearFlags::SolidColor);
  camera->backgroundColor(Color{0, 0, 1, 1});
  camera->orthographic(true);
  camera->orthographicSize(5);  // 20 px a unit on a 200 px screen
  SquareAt({0, 0, 0}, Color::Red());       // the middle 40 × 40 px, nearer
  SquareAt({1, 0, 5}, Color::Green());     // 20 px to the right, farther: only its right part shows
  GameObject* ui = GameObject::Create("Badge", true);
  auto* rt = dynamic_cast<RectTransform*>(ui->transform());
  rt->anchorMin({0, 1}), rt->anchorMax({0, 1}), rt->pivot({0, 1});
  rt->sizeDelta({300, 300});  // canvas units: the top-left 31 px
  ui->AddComponent<Image>()->color(Color::Green());
  Draw();

  EXPECT_GT(Count({85, 85, 30, 30}, kRed), 850);          // the red square, in front
  EXPECT_GT(Count({122, 85, 16, 30}, kGreen), 400);       // the green one's uncovered part
  EXPECT_GT(Count({150, 150, 40, 40}, kBlue), 1500);      // the clear colour elsewhere
  EXPECT_GT(Count({0, 0, 30, 30}, kGreen), 850);  // the UI over the world

  // Without a camera nothing of the world is drawn; the UI still is.
  DestroyImmediate(eye);
  Draw();
  EXPECT_EQ(Count({85, 85, 30, 30}, kRed), 0);
  EXPECT_EQ(Count({150, 150, 40, 40}, kBlue), 0);
  EXPECT_GT(Count({0, 0, 30, 30}, kGreen), 850);
}

TEST_F(WorldDrawing, ATexturedMeshShowsItsTextureTimesItsColour) {
  GameObject* eye = GameObject::Create("Camera");
  eye->transform()->position({0, 0, -10});
  Camera* camera = eye->AddComponent<Camera>();
  camera->orthographic(true);
  camera->clearFlags(CameraClearFlags::SolidColor);
  camera->backgroundColor(Color::Black());
  GameObject* square = SquareAt({0, 0, 0}, Color{1, 1, 0, 1});  // yellow times a cyan texture: green
  auto texture = std::make_shared<Texture2D>(2, 2);
  ASSERT_TRUE(texture->LoadImage(testing::EncodePng(2, 2, [](int, int) { return Color{0, 1, 1, 1}; })));
  square->GetComponent<MeshRenderer>()->texture(texture);
  Draw();
  EXPECT_GT(Count({85, 85, 30, 30}, kGreen), 850);
  EXPECT_EQ(Count({150, 150, 30, 30}, kGreen), 0);
}

TEST_F(WorldDrawing, AWorldTextIsDrawnAroundItsAnchorAtItsProjectedPlace) {
  GameObject* eye = GameObject::Create("Camera");
  eye->transform()->position({0, 0, -10});
  Camera* camera = eye->AddComponent<Camera>();
  camera->orthographic(true);  // 20 px a unit
  camera->clearFlags(CameraClearFlags::SolidColor);
  camera->backgroundColor(Color::Black());
  GameObject* title = GameObject::Create("Title");
  title->transform()->position({-2.5f, 2.5f, 0});  // 50 px left of and above the middle
  auto* text = title->AddComponent<TextMesh>();
  text->text("HH");
  text->fontSize(10);
  text->characterSize(1.5f);  // a line 1.5 units, 30 px high
  text->anchor(TextMeshAnchor::MiddleCenter);
  Draw();
  const Rgba white{255, 255, 255, 255};
  EXPECT_GT(Count({35, 35, 30, 30}, white, 60), 60);   // around (50, 50)
  EXPECT_EQ(Count({100, 100, 100, 100}, white, 60), 0);  // nothing elsewhere
  EXPECT_EQ(Count({0, 80, 100, 20}, white, 60), 0);
}

TEST_F(WorldDrawing, ASecondCameraDrawsOverTheFirstAndASkyboxClearsToTheSky) {
  auto cameraAt = [](float x, float depth, CameraClearFlags flags) {
    GameObject* eye = GameObject::Create("Camera");
    eye->transform()->position({x, 0, -10});
    Camera* camera = eye->AddComponent<Camera>();
    camera->depth(depth);
    camera->clearFlags(flags);
    camera->orthographic(true);
    return camera;
  };
  SquareAt({0, 0, 0}, Color::Red());
  cameraAt(3, 1, CameraClearFlags::Depth);      // drawn second, keeping the picture: the square 60 px left
  cameraAt(0, 0, CameraClearFlags::Skybox);     // drawn first: the sky and the square in the middle
  Draw();
  EXPECT_GT(Count({85, 85, 30, 30}, kRed), 850);
  EXPECT_GT(Count({25, 85, 30, 30}, kRed), 850);
  const Rgba top = display->offscreen()->At(100, 2), low = display->offscreen()->At(100, 197);
  const Color sky = app::WorldRenderer::kSkyTop;
  EXPECT_NEAR(top.b, sky.b * 255, 8);
  EXPECT_GT(low.r, top.r + 60);  // lighter towards the horizon
}

}  // namespace
}  // namespace hotshell
