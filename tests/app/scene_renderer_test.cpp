// The boot scene drawn offscreen: its widgets land where the layout puts them.
#include "engine/ui/ui_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/display.h"
#include "app/offscreen_fixture.h"
#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform.h"
#include "engine/ui/button.h"
#include "engine/ui/slider.h"
#include "engine/ui/ui_input.h"
#include "features/loader_ui/ui_loader.h"
#include "services/math.h"
#include "support/images.h"

namespace hotshell {
namespace {

using app::Rgba;


// The shipped resources: the real boot scene, its templates and its animation.
class BootScene : public testing::OffscreenTest<540, 960> {  // half the reference canvas
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    SceneManager::LoadScene("Start_HotFix");
    // The launcher would report its own progress (and restart against an unreachable CDN): these
    // tests set the loading screen's state themselves.
    for (const char* name : {"ReLoadDll", "LoadDll"})
      if (GameObject* go = GameObject::Find(name)) DestroyImmediate(go);
  }

  Rect ScreenRectOf(const std::string& path) const {
    GameObject* go = GameObject::Find(path);
    EXPECT_NE(go, nullptr) << path;
    auto* rt = go ? dynamic_cast<RectTransform*>(go->transform()) : nullptr;
    return rt ? UILayout::ScreenRect(*rt, kWidth, kHeight) : Rect{};
  }
  Rgba At(float x, float y) const { return display->offscreen()->At(static_cast<int>(x), static_cast<int>(y)); }
  // Pixels of a region that are nearly white: text on the dark loading screen.
  int Bright(Rect r) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x) {
        const Rgba p = display->offscreen()->At(x, y);
        if (p.r > 170 && p.g > 170 && p.b > 170) ++n;
      }
    return n;
  }
  static bool Near(Rgba p, Rgba q, int tolerance = 4) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
  }

};

TEST_F(BootScene, ProgressBarAndStatusTextAppearWhereTheLayoutPutsThem) {
  engine.RunFrames(2);
  ASSERT_NE(UILoader::Instance(), nullptr);
  UILoader::Instance()->RefreshProgress(0.5f, "加载配置");
  engine.RunFrames(2);
  display->DrawLastFrame();

  // The bar: 880 × 24 canvas units, centred, its middle 250 units above the bottom; at half scale.
  const Rect bar = ScreenRectOf("Canvas/UILoader/ProgressBar");
  EXPECT_EQ(bar, (Rect{50, 960 - 262 * 0.5f, 440, 12}));
  const Rgba fill{250, 191, 89, 255};
  const float mid = bar.y + bar.height / 2;
  EXPECT_TRUE(Near(At(bar.x + bar.width * 0.10f, mid), fill));
  EXPECT_TRUE(Near(At(bar.x + bar.width * 0.45f, mid), fill));
  EXPECT_FALSE(Near(At(bar.x + bar.width * 0.55f, mid), fill, 60));  // past the value: the bar's background
  EXPECT_FALSE(Near(At(bar.x + bar.width * 0.90f, mid), fill, 60));

  // The status text on the left of its line, the percentage on the right, nothing between.
  const Rect line = ScreenRectOf("Canvas/UILoader/MessContext");
  EXPECT_EQ(line, ScreenRectOf("Canvas/UILoader/ProgressText"));
  EXPECT_GT(Bright({line.x, line.y, line.width * 0.25f, line.height}), 40);
  EXPECT_GT(Bright({line.x + line.width * 0.85f, line.y, line.width * 0.15f, line.height}), 20);
  EXPECT_EQ(Bright({line.x + line.width * 0.4f, line.y, line.width * 0.3f, line.height}), 0);
  // Nothing bright just above the line, where only the background shows.
  EXPECT_EQ(Bright({line.x, line.y - line.height, line.width, line.height}), 0);
}

TEST_F(BootScene, APressedButtonIsDrawnDarkerThanItsNormalColour) {
  engine.RunFrames(2);
  UILoader* loader = UILoader::Instance();
  loader->Discconect([] {});
  engine.RunFrames(2);
  display->DrawLastFrame();
  const Rect button = ScreenRectOf("Canvas/UILoader/DisconnectRoot/ReConnectBtn");
  const Vector2 probe{button.x + 8, button.y + 8};  // the button's colour, clear of its caption
  const Rgba normal = At(probe.x, probe.y);
  loader->ReConnectBtn->pressed(true);
  engine.RunFrames(1);
  display->DrawLastFrame();
  const Rgba pressed = At(probe.x, probe.y);
  EXPECT_LT(pressed.r + pressed.g + pressed.b + 60, normal.r + normal.g + normal.b);
  EXPECT_GT(pressed.r, pressed.b);  // still the button's own hue, darker
}

TEST_F(BootScene, AScaledObjectScalesItsChildrenAboutItsPivot) {
  engine.RunFrames(2);
  UILoader::Instance()->RefreshProgress(1.0f, "加载配置");
  const Rect full = ScreenRectOf("Canvas/UILoader/ProgressBar");
  GameObject* barObject = GameObject::Find("Canvas/UILoader/ProgressBar");
  ASSERT_NE(barObject, nullptr);
  barObject->transform()->localScale({0.5f, 1, 1});  // about its pivot, the bar's centre
  engine.RunFrames(2);
  display->DrawLastFrame();

  const Rect scaled = ScreenRectOf("Canvas/UILoader/ProgressBar");
  EXPECT_FLOAT_EQ(scaled.width, full.width / 2);
  EXPECT_FLOAT_EQ(scaled.x, full.x + full.width / 4);
  const Rgba fill{250, 191, 89, 255};
  const float mid = full.y + full.height / 2;
  EXPECT_TRUE(Near(At(full.x + full.width * 0.30f, mid), fill));  // the fill child shrank with it
  EXPECT_TRUE(Near(At(full.x + full.width * 0.70f, mid), fill));
  EXPECT_FALSE(Near(At(full.x + full.width * 0.15f, mid), fill, 60));
  EXPECT_FALSE(Near(At(full.x + full.width * 0.85f, mid), fill, 60));
}

TEST_F(BootScene, AButtonThatTakesNoInputShowsDimmed) {
  engine.RunFrames(2);
  UILoader::Instance()->Discconect([] {});
  GameObject* buttonObject = GameObject::Find("Canvas/UILoader/DisconnectRoot/ReConnectBtn");
  ASSERT_NE(buttonObject, nullptr);
  const Rect button = ScreenRectOf("Canvas/UILoader/DisconnectRoot/ReConnectBtn");
  const float x = button.x + 6, y = button.y + 6;  // a corner, away from the label
  engine.RunFrames(2);
  display->DrawLastFrame();
  const Rgba lit = At(x, y);
  EXPECT_TRUE(Near(lit, {250, 168, 64, 255}, 6));
  buttonObject->GetComponent<Button>()->interactable(false);
  engine.RunFrames(2);
  display->DrawLastFrame();
  const Rgba dim = At(x, y);
  EXPECT_LT(dim.r, lit.r - 40);
  EXPECT_LT(dim.g, lit.g - 40);
}

// A downloaded or cached background shows in its own colours over the scene's black backdrop.
TEST_F(BootScene, ABackgroundShowsItsOwnColours) {
  engine.RunFrames(2);
  auto texture = std::make_shared<Texture2D>(946, 2048);
  ASSERT_TRUE(texture->LoadImage(testing::EncodePng(8, 16, [](int, int) { return Color{40 / 255.0f, 160 / 255.0f, 220 / 255.0f, 1}; })));
  UILoader::Instance()->SetBlackBG(Sprite::Create(texture, {0, 0, 8, 16}, {0.5f, 0.5f}));
  engine.RunFrames(2);
  display->DrawLastFrame();
  EXPECT_TRUE(Near(At(kWidth * 0.5f, kHeight * 0.3f), {40, 160, 220, 255}, 6));
  EXPECT_TRUE(Near(At(4, 4), {40, 160, 220, 255}, 6));  // it fills the screen
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
}

// A zero scale hides an object's text: nothing is drawn where it was or around its pivot.
TEST_F(BootScene, ANoticeScaledToZeroDrawsNothing) {
  engine.RunFrames(2);
  const Rect notice = ScreenRectOf("Canvas/UILoader/AppMess");
  const Rect around{notice.x, notice.y - kHeight * 0.4f, notice.width, notice.height + kHeight * 0.4f};
  engine.RunFrames(1);
  display->DrawLastFrame();
  EXPECT_GT(Bright(notice), 20);
  GameObject* noticeObject = GameObject::Find("Canvas/UILoader/AppMess");
  noticeObject->SetActive(false);
  engine.RunFrames(1);
  display->DrawLastFrame();
  const int without = Bright(around);
  noticeObject->SetActive(true);
  UILoader::Instance()->SetHealActive(false);
  engine.RunFrames(1);
  display->DrawLastFrame();
  EXPECT_EQ(Bright(around), without);
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
}

// A turned object is drawn, hit and dragged turned about its pivot, its children with it, and the
// inspector's rotation reads the turn the layout draws.
TEST_F(BootScene, ATurnedObjectIsDrawnTouchedAndDraggedTurnedAboutItsPivot) {
  engine.RunFrames(2);
  UILoader* loader = UILoader::Instance();
  loader->RefreshProgress(1.0f, "加载配置");
  const Rect flat = ScreenRectOf("Canvas/UILoader/ProgressBar");  // 440 × 12 about its centre, its pivot
  const Vector2 mid{flat.x + flat.width / 2, flat.y + flat.height / 2};
  GameObject* bar = GameObject::Find("Canvas/UILoader/ProgressBar");
  ASSERT_NE(bar, nullptr);
  auto& barRect = *dynamic_cast<RectTransform*>(bar->transform());
  barRect.localEulerAngles({0, 0, 90});  // a quarter turn anticlockwise: the bar stands up
  engine.RunFrames(2);
  display->DrawLastFrame();

  const Rgba fill{250, 191, 89, 255};
  EXPECT_TRUE(Near(At(mid.x, mid.y - 150), fill));       // along the turned bar, its fill child too
  EXPECT_TRUE(Near(At(mid.x, mid.y + 30), fill));
  EXPECT_FALSE(Near(At(mid.x + 150, mid.y), fill, 60));  // where the flat bar was
  const Rect turned = ScreenRectOf("Canvas/UILoader/ProgressBar");
  EXPECT_NEAR(turned.width, flat.height, 0.01f);
  EXPECT_NEAR(turned.height, flat.width, 0.01f);
  EXPECT_NEAR(turned.y, mid.y - flat.width / 2, 0.01f);
  EXPECT_NEAR(UILayout::CanvasRotation(barRect).eulerAngles().z, 90, 0.01f);
  EXPECT_EQ(UILayout::CanvasPosition(barRect, kWidth, kHeight),
            (Vector3{0, 250 - 960, 0}));  // the pivot stays where it was: 250 above the bottom

  // A drag on the turned slider runs along its turned track, from its start now at the bottom.
  UIInput input;
  input.screenSize(kWidth, kHeight);
  auto* slider = bar->GetComponent<Slider>();
  slider->interactable(true);
  GameObject::Find("Canvas/UILoader/ProgressBar/Background")->GetComponent<Image>()->raycastTarget(true);
  const Vector2 quarter{mid.x, mid.y - flat.width / 4};  // three quarters of the way
  input.Pointer({PointerEvent::kMouse, PointerPhase::Down, quarter});
  input.Pointer({PointerEvent::kMouse, PointerPhase::Up, quarter});
  EXPECT_NEAR(slider->value(), 0.75f, 0.03f);

  // The dialog's button turned about its pivot, the middle of its bottom edge: it lies to the left
  // of that point, and takes a press there, above where it lay flat, and not on its flat right half.
  loader->Discconect([] {});
  const Rect button = ScreenRectOf("Canvas/UILoader/DisconnectRoot/ReConnectBtn");  // 190 × 55
  const Vector2 pivot{button.x + button.width / 2, button.yMax()};
  GameObject::Find("Canvas/UILoader/DisconnectRoot/ReConnectBtn")->transform()->localEulerAngles({0, 0, 90});
  engine.RunFrames(2);
  EXPECT_EQ(input.ControlAt({pivot.x - button.height / 2, pivot.y - button.width / 3}), loader->ReConnectBtn.get());
  EXPECT_EQ(input.ControlAt({pivot.x + button.width / 3, pivot.y - button.height / 2}), nullptr);
  display->DrawLastFrame();
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
}

}  // namespace
}  // namespace hotshell
