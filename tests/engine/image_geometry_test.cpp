// Where sliced, tiled and filled images land, quad by quad, and which part of the sprite each shows.
#include "engine/ui/image_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/game_object.h"
#include "engine/texture.h"
#include "engine/ui/image.h"
#include "support/engine_fixture.h"

namespace hotshell {
namespace {

class ImageGeometryTest : public testing::EngineTest {
 protected:
  Image& ImageWith(ImageType type, Vector4 border, float pixelsPerUnit = 100) {
    auto texture = std::make_shared<Texture2D>(40, 20);
    auto* image = GameObject::Create("Image", true)->AddComponent<Image>();
    image->sprite(Sprite::Create(texture, {0, 0, 40, 20}, {0.5f, 0.5f}, pixelsPerUnit, border));
    image->type(type);
    return *image;
  }
  static bool Has(const std::vector<ImageQuad>& quads, Rect screen, Rect uv) {
    return std::any_of(quads.begin(), quads.end(), [&](const ImageQuad& q) {
      auto near = [](Rect a, Rect b) {
        return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f && std::abs(a.width - b.width) < 1e-3f &&
               std::abs(a.height - b.height) < 1e-3f;
      };
      return near(q.screen, screen) && near(q.uv, uv);
    });
  }
};

// A 40 × 20 sprite with a border of 10 left, 5 bottom, 10 right, 5 top, in a 200 × 100 rectangle.
TEST_F(ImageGeometryTest, SlicedKeepsTheCornersAndStretchesTheEdgesAndMiddle) {
  Image& image = ImageWith(ImageType::Sliced, {10, 5, 10, 5});
  const Rect box{0, 0, 200, 100};
  auto quads = ImageGeometry::Quads(image, box, 1);
  ASSERT_EQ(quads.size(), 9u);
  const struct {
    Rect screen, uv;
  } expected[] = {
      {{0, 0, 10, 5}, {0, 0.75f, 0.25f, 0.25f}},          // top-left corner: the sprite's top is up
      {{190, 95, 10, 5}, {0.75f, 0, 0.25f, 0.25f}},       // bottom-right corner
      {{10, 0, 180, 5}, {0.25f, 0.75f, 0.5f, 0.25f}},     // top edge, stretched along
      {{0, 5, 10, 90}, {0, 0.25f, 0.25f, 0.5f}},          // left edge
      {{10, 5, 180, 90}, {0.25f, 0.25f, 0.5f, 0.5f}},     // the middle
  };
  for (const auto& e : expected) EXPECT_TRUE(Has(quads, e.screen, e.uv)) << e.screen.x << "," << e.screen.y;

  image.fillCenter(false);
  quads = ImageGeometry::Quads(image, box, 1);
  EXPECT_EQ(quads.size(), 8u);
  EXPECT_FALSE(Has(quads, {10, 5, 180, 90}, {0.25f, 0.25f, 0.5f, 0.5f}));

  // Twice the scale (a larger screen, or 50 pixels per unit): borders twice as wide.
  quads = ImageGeometry::Quads(ImageWith(ImageType::Sliced, {10, 5, 10, 5}, 50), box, 1);
  EXPECT_TRUE(Has(quads, {0, 0, 20, 10}, {0, 0.75f, 0.25f, 0.25f}));
  quads = ImageGeometry::Quads(image, box, 2);
  EXPECT_TRUE(Has(quads, {0, 0, 20, 10}, {0, 0.75f, 0.25f, 0.25f}));
  // A rectangle narrower than both borders shares it out between them; no middle is left.
  quads = ImageGeometry::Quads(image, {0, 0, 10, 100}, 1);
  EXPECT_TRUE(Has(quads, {0, 0, 5, 5}, {0, 0.75f, 0.25f, 0.25f}));
  EXPECT_TRUE(Has(quads, {5, 0, 5, 5}, {0.75f, 0.75f, 0.25f, 0.25f}));
}

TEST_F(ImageGeometryTest, SlicedWithoutABorderIsDrawnSimple) {
  const auto quads = ImageGeometry::Quads(ImageWith(ImageType::Sliced, {}), {5, 5, 200, 100}, 1);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_TRUE(Has(quads, {5, 5, 200, 100}, {0, 0, 1, 1}));
}

TEST_F(ImageGeometryTest, TiledRepeatsTheSpriteFromTheBottomLeftAndCutsTheLastTiles) {
  Image& image = ImageWith(ImageType::Tiled, {});
  auto quads = ImageGeometry::Quads(image, {0, 0, 100, 50}, 1);  // 2.5 × 2.5 tiles of 40 × 20
  ASSERT_EQ(quads.size(), 9u);
  EXPECT_TRUE(Has(quads, {0, 30, 40, 20}, {0, 0, 1, 1}));      // bottom-left: a whole tile
  EXPECT_TRUE(Has(quads, {80, 30, 20, 20}, {0, 0, 0.5f, 1}));  // the right column: half tiles
  EXPECT_TRUE(Has(quads, {0, 0, 40, 10}, {0, 0, 1, 0.5f}));    // the top row: the tiles' lower halves

  // With a border, the corners stay and the middle repeats between them.
  Image& framed = ImageWith(ImageType::Tiled, {10, 5, 10, 5});
  quads = ImageGeometry::Quads(framed, {0, 0, 100, 50}, 1);
  EXPECT_TRUE(Has(quads, {0, 0, 10, 5}, {0, 0.75f, 0.25f, 0.25f}));
  EXPECT_TRUE(Has(quads, {10, 35, 20, 10}, {0.25f, 0.25f, 0.5f, 0.5f}));  // the middle's 20 × 10 tile
  framed.fillCenter(false);
  EXPECT_FALSE(Has(ImageGeometry::Quads(framed, {0, 0, 100, 50}, 1), {10, 35, 20, 10}, {0.25f, 0.25f, 0.5f, 0.5f}));

  // A tiny tile over a large rectangle grows: at most kMaxTilesPerAxis a side.
  quads = ImageGeometry::Quads(image, {0, 0, 40000, 20000}, 1);
  EXPECT_LE(quads.size(), static_cast<size_t>(ImageGeometry::kMaxTilesPerAxis * ImageGeometry::kMaxTilesPerAxis));
  EXPECT_GT(quads.size(), 100u);
}

TEST_F(ImageGeometryTest, FilledShowsItsAmountFromTheLeft) {
  Image& image = ImageWith(ImageType::Filled, {10, 5, 10, 5});
  image.fillAmount(0.25f);
  auto quads = ImageGeometry::Quads(image, {0, 0, 200, 100}, 1);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_TRUE(Has(quads, {0, 0, 50, 100}, {0, 0, 0.25f, 1}));
  image.fillAmount(0);
  EXPECT_TRUE(ImageGeometry::Quads(image, {0, 0, 200, 100}, 1).empty());
}

TEST_F(ImageGeometryTest, SpriteBordersAreClampedToTheirRectangle) {
  auto texture = std::make_shared<Texture2D>(40, 20);
  const struct {
    Vector4 given, kept;
  } cases[] = {
      {{10, 5, 10, 5}, {10, 5, 10, 5}},
      {{-3, 5, 10, std::nanf("")}, {0, 5, 10, 0}},
      {{30, 30, 30, 10}, {20, 15, 20, 5}},  // opposite edges share the width (40) and height (20)
  };
  for (const auto& c : cases) {
    auto sprite = Sprite::Create(texture, {0, 0, 40, 20}, {0.5f, 0.5f}, 100, c.given);
    EXPECT_EQ(sprite->border(), c.kept);
  }
}

}  // namespace
}  // namespace hotshell
