#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/resources.h"
#include "engine/texture.h"
#include "support/engine_fixture.h"
#include "support/images.h"

namespace hotshell {
namespace {

using testing::EncodeJpeg;
using testing::EncodePng;

// Red in the top-left corner, blue in the bottom-right one, green elsewhere.
Color Corners(int x, int y, int width, int height) {
  if (x == 0 && y == 0) return Color::Red();
  if (x == width - 1 && y == height - 1) return {0, 0, 1, 1};
  return Color::Green();
}

class Textures : public testing::EngineTest {};

TEST_F(Textures, LoadImageTakesTheImagesOwnSizeAndPixels) {
  const Bytes png = EncodePng(3, 5, [](int x, int y) { return Corners(x, y, 3, 5); });
  Texture2D texture(946, 2048);
  ASSERT_TRUE(texture.LoadImage(png));
  EXPECT_EQ(texture.width(), 3);
  EXPECT_EQ(texture.height(), 5);
  EXPECT_EQ(texture.pixels().size(), 3u * 5u * 4u);
  // Pixel access counts from the bottom-left corner; the buffer keeps the top row first.
  EXPECT_EQ(texture.GetPixel(0, 4), Color::Red());
  EXPECT_EQ(texture.GetPixel(2, 0), (Color{0, 0, 1, 1}));
  EXPECT_EQ(texture.pixels()[0], 255);  // top-left red
  EXPECT_EQ(texture.pixels()[1], 0);

  const Bytes jpeg = EncodeJpeg(16, 8, [](int, int) { return Color::White(); });
  ASSERT_TRUE(texture.LoadImage(jpeg));
  EXPECT_EQ(texture.width(), 16);
  EXPECT_EQ(texture.height(), 8);
  EXPECT_GT(texture.GetPixel(5, 5).r, 0.95f);
}

TEST_F(Textures, BytesThatAreNoImageLeaveTheTextureAsItWas) {
  const Bytes png = EncodePng(4, 4, [](int, int) { return Color::Red(); });
  const Bytes cases[] = {{}, {'n', 'o', 't', ' ', 'p', 'n', 'g'}, Bytes(png.begin(), png.begin() + 30)};
  for (const Bytes& bytes : cases) {
    Texture2D texture(946, 2048);
    EXPECT_FALSE(texture.LoadImage(bytes));
    EXPECT_FALSE(texture.lastError().empty());
    EXPECT_EQ(texture.width(), 946);
    EXPECT_EQ(texture.height(), 2048);
    EXPECT_EQ(texture.GetPixel(10, 10), Color::Clear());
  }
}

TEST_F(Textures, SpritesCoverARectangleInsideTheirTexture) {
  auto texture = std::make_shared<Texture2D>(64, 32);
  auto sprite = Sprite::Create(texture, {0, 0, 64, 32}, {0.5f, 0.5f});
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->texture(), texture);
  EXPECT_EQ(sprite->rect(), (Rect{0, 0, 64, 32}));
  EXPECT_EQ(sprite->pivot(), (Vector2{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(sprite->pixelsPerUnit(), 100);
  EXPECT_EQ(sprite->shared_from_this(), sprite);

  const Rect outside[] = {{0, 0, 65, 32}, {-1, 0, 10, 10}, {60, 30, 5, 5}};
  for (Rect r : outside) EXPECT_EQ(Sprite::Create(texture, r, {0, 0}), nullptr);
  EXPECT_EQ(Sprite::Create(nullptr, {0, 0, 1, 1}, {0, 0}), nullptr);
  EXPECT_EQ(Logged(LogType::Error).size(), 4u);
}

TEST_F(Textures, ResourcesLoadImagesFromTheResourcesFolder) {
  const Bytes png = EncodePng(2, 2, [](int, int) { return Color::Red(); });
  resources.Write("Images/red.png", testing::AsText(png));
  resources.Write("Images/broken.png", "garbage");
  auto texture = Resources::LoadTexture("Images/red.png");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), 2);
  EXPECT_EQ(Resources::LoadTexture("Images/missing.png"), nullptr);
  EXPECT_TRUE(Logged(LogType::Error).empty());
  EXPECT_EQ(Resources::LoadTexture("Images/broken.png"), nullptr);
  EXPECT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_EQ(Resources::LoadTexture("../outside.png"), nullptr);  // never leaves the folder
}

}  // namespace
}  // namespace hotshell
