// The widgets' kinds drawn offscreen: sliced and tiled images by region, bold and italic text
// against normal, rich text in its own colours without its markup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "app/display.h"
#include "app/offscreen.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_layout.h"
#include "support/engine_fixture.h"
#include "support/images.h"

namespace hotshell {
namespace {

using app::Rgba;

// On a 540 × 960 screen (half the reference canvas, so one canvas unit is half a pixel).
constexpr const char* kKinds = R"({"objects": [
  {"name": "Canvas", "ui": true, "components": [
     {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}],
   "children": [
     {"name": "Frame", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [-250, 650, 0], "sizeDelta": [400, 300]}},
        {"type": "Hotshell.UI.Image", "fields": {"type": "Sliced",
           "sprite": {"texture": "UI/frame.png", "border": [10, 10, 10, 10]}}}]},
     {"name": "Hollow", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [250, 650, 0], "sizeDelta": [400, 300]}},
        {"type": "Hotshell.UI.Image", "fields": {"type": "Sliced", "fillCenter": false,
           "sprite": {"texture": "UI/frame.png", "border": [10, 10, 10, 10]}}}]},
     {"name": "Tiles", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, 330, 0], "sizeDelta": [480, 120]}},
        {"type": "Hotshell.UI.Image", "fields": {"type": "Tiled", "sprite": {"texture": "UI/stripe.png"}}}]},
     {"name": "Normal", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, 100, 0], "sizeDelta": [1000, 100]}},
        {"type": "Hotshell.UI.Text", "fields": {"text": "Hotshell MW 热更", "fontSize": 64}}]},
     {"name": "Bold", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, -20, 0], "sizeDelta": [1000, 100]}},
        {"type": "Hotshell.UI.Text", "fields": {"text": "Hotshell MW 热更", "fontSize": 64, "fontStyle": "Bold"}}]},
     {"name": "Italic", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, -140, 0], "sizeDelta": [1000, 100]}},
        {"type": "Hotshell.UI.Text", "fields": {"text": "Hotshell MW 热更", "fontSize": 64, "fontStyle": "Italic"}}]},
     {"name": "Rich", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, -300, 0], "sizeDelta": [1000, 140]}},
        {"type": "Hotshell.UI.Text", "fields": {"fontSize": 48,
           "text": "<color=#ff3030>red</color> <b>bold</b> <i>it</i> <size=90>big</size> </i>"}}]},
     {"name": "Password", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, -500, 0], "sizeDelta": [600, 100]}},
        {"type": "Hotshell.UI.Image", "fields": {"color": [0.2, 0.2, 0.25, 1]}},
        {"type": "Hotshell.UI.InputField", "fields": {"contentType": "Password", "label": {"ref": 9}, "text": "secret"}}],
      "children": [
        {"name": "Text", "ui": true, "components": [
           {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, 0]}},
           {"id": 9, "type": "Hotshell.UI.Text", "fields": {"fontSize": 56, "alignment": "MiddleLeft"}}]}]}]}]})";

class UIKindsDrawing : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A 30 × 30 frame: red 10-pixel edges around a green middle.
    resources.Write("UI/frame.png", testing::AsText(testing::EncodePng(30, 30, [](int x, int y) {
                      const bool edge = x < 10 || y < 10 || x >= 20 || y >= 20;
                      return edge ? Color{1, 0, 0, 1} : Color{0, 1, 0, 1};
                    })));
    // A 40 × 40 stripe: white on the left half, blue on the right.
    resources.Write("UI/stripe.png", testing::AsText(testing::EncodePng(40, 40, [](int x, int) {
                      return x < 20 ? Color{1, 1, 1, 1} : Color{0, 0, 1, 1};
                    })));
    WriteResource("Kinds.scene", kKinds);
    Screen::SetSize(kWidth, kHeight);
    display = std::make_unique<app::Display>(app::DisplayOptions{.headless = true, .offscreen = true});
    display->Open();
    SceneManager::LoadScene("Kinds");
    Draw();
  }
  void TearDown() override {
    display.reset();
    EngineTest::TearDown();
  }
  void Draw() {
    engine.RunFrames(2);  // the first frame notes the texts' glyphs, the next draws them baked
    display->DrawLastFrame();
  }

  static Rect RectOf(const std::string& path) {
    auto* rt = dynamic_cast<RectTransform*>(GameObject::Find(path)->transform());
    return UILayout::ScreenRect(*rt, kWidth, kHeight);
  }
  template <class T>
  static T* Find(const std::string& path) {
    return GameObject::Find(path)->GetComponent<T>();
  }
  Rgba At(float x, float y) const { return display->offscreen()->At(static_cast<int>(x), static_cast<int>(y)); }
  int Count(Rect r, const std::function<bool(Rgba)>& keep) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x) n += keep(display->offscreen()->At(x, y));
    return n;
  }
  static bool Bright(Rgba p) { return p.r > 120 && p.g > 120 && p.b > 120; }
  // How much further right the ink of a text's upper rows lies than that of its lower rows, against
  // the same text drawn upright in another rectangle of the same size: a slant in pixels.
  float LeanAgainst(Rect styled, Rect upright) const {
    auto meanX = [&](Rect r, int row) {
      double sum = 0, n = 0;
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x)
        if (Bright(At(static_cast<float>(x), r.y + static_cast<float>(row)))) sum += x - r.x, ++n;
      return n > 0 ? std::optional<double>(sum / n) : std::nullopt;
    };
    std::vector<double> shifts;  // row by row, top to bottom, where both have ink
    for (int row = 0; row < static_cast<int>(upright.height); ++row)
      if (auto a = meanX(styled, row), b = meanX(upright, row); a && b) shifts.push_back(*a - *b);
    if (shifts.size() < 6) return 0;
    const size_t third = shifts.size() / 3;
    double upper = 0, lower = 0;
    for (size_t i = 0; i < third; ++i) upper += shifts[i], lower += shifts[shifts.size() - 1 - i];
    return static_cast<float>((upper - lower) / static_cast<double>(third));
  }

  static constexpr int kWidth = 540, kHeight = 960;
  std::unique_ptr<app::Display> display;
};

bool Red(Rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool Green(Rgba p) { return p.g > 200 && p.r < 60 && p.b < 60; }

TEST_F(UIKindsDrawing, ASlicedImageKeepsItsEdgesAndMayLeaveOutItsMiddle) {
  const Rect frame = RectOf("Canvas/Frame");  // 200 × 150 pixels; the 10-unit edges are 5 pixels
  EXPECT_EQ(frame.width, 200);
  EXPECT_TRUE(Red(At(frame.x + 2, frame.y + 2)));
  EXPECT_TRUE(Red(At(frame.x + frame.width / 2, frame.yMax() - 3)));
  // Stretched whole, the edge would be a third of the image; sliced, it stays 5 pixels.
  EXPECT_TRUE(Green(At(frame.x + 8, frame.y + frame.height / 2)));
  EXPECT_TRUE(Green(At(frame.xMax() - 8, frame.y + 8)));
  EXPECT_TRUE(Green(At(frame.x + frame.width / 2, frame.y + frame.height / 2)));

  const Rect hollow = RectOf("Canvas/Hollow");
  EXPECT_TRUE(Red(At(hollow.x + 2, hollow.y + hollow.height / 2)));
  EXPECT_EQ(Count({hollow.x + 8, hollow.y + 8, hollow.width - 16, hollow.height - 16}, Green), 0);
  EXPECT_EQ(At(hollow.x + hollow.width / 2, hollow.y + hollow.height / 2), (Rgba{0, 0, 0, 255}));  // the backdrop
}

TEST_F(UIKindsDrawing, ATiledImageRepeatsItsSpriteAtItsOwnSize) {
  const Rect tiles = RectOf("Canvas/Tiles");  // 240 × 60 pixels of 20-pixel tiles, 10 white then 10 blue
  const float y = tiles.y + tiles.height / 2;
  for (int tile = 0; tile < 12; ++tile) {
    const Rgba white = At(tiles.x + tile * 20 + 5, y), blue = At(tiles.x + tile * 20 + 15, y);
    EXPECT_TRUE(Bright(white)) << tile;
    EXPECT_TRUE(blue.b > 200 && blue.r < 60) << tile;
  }
}

TEST_F(UIKindsDrawing, BoldIsHeavierAndItalicLeansAgainstNormalText) {
  const Rect normal = RectOf("Canvas/Normal"), bold = RectOf("Canvas/Bold"), italic = RectOf("Canvas/Italic");
  const int normalInk = Count(normal, Bright), boldInk = Count(bold, Bright), italicInk = Count(italic, Bright);
  ASSERT_GT(normalInk, 300);
  EXPECT_GT(boldInk, normalInk * 115 / 100);
  EXPECT_NEAR(italicInk, normalInk, normalInk * 0.15);  // slanted, not thicker
  // Upright text of either weight measures a few pixels either way; a slant of 0.2 about 15.
  EXPECT_GT(LeanAgainst(italic, normal), 8);
  EXPECT_LT(std::abs(LeanAgainst(bold, normal)), 5);

  // Bold and italic together do both.
  Find<Text>("Canvas/Normal")->fontStyle(FontStyle::BoldAndItalic);
  Draw();
  EXPECT_GT(Count(normal, Bright), normalInk * 115 / 100);
  EXPECT_GT(LeanAgainst(normal, bold), 8);
}

TEST_F(UIKindsDrawing, RichTextDrawsItsRunsInTheirColoursWithoutTheMarkup) {
  const Rect rich = RectOf("Canvas/Rich");
  auto inkRight = [&] {
    int right = 0;
    for (int x = static_cast<int>(rich.x); x < static_cast<int>(rich.xMax()); ++x)
      if (Count({static_cast<float>(x), rich.y, 1, rich.height}, [](Rgba p) { return p.r > 120; }) > 0) right = x;
    return right;
  };
  EXPECT_GT(Count(rich, Red), 30);
  const int styled = inkRight();

  Find<Text>("Canvas/Rich")->supportRichText(false);
  Draw();
  EXPECT_EQ(Count(rich, Red), 0);
  EXPECT_GT(inkRight(), styled + 60);  // the tags take room as text

  // In a narrow rectangle the runs wrap onto lines below, inside its width.
  Find<Text>("Canvas/Rich")->supportRichText(true);
  dynamic_cast<RectTransform*>(GameObject::Find("Canvas/Rich")->transform())->sizeDelta({260, 300});
  Draw();
  const Rect narrow = RectOf("Canvas/Rich");
  auto inkRows = [&](Rect r) { return Count(r, [](Rgba p) { return p.r > 120; }); };
  EXPECT_GT(inkRows({narrow.x, narrow.y, narrow.width, 35}), 50);        // the first line
  EXPECT_GT(inkRows({narrow.x, narrow.y + 35, narrow.width, 70}), 50);   // and more below it
  EXPECT_EQ(inkRows({narrow.xMax() + 2, narrow.y, 200, narrow.height}), 0);
  EXPECT_GT(Count({narrow.x, narrow.y, narrow.width, 35}, Red), 30);   // the red run leads
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
}

}  // namespace
}  // namespace hotshell
