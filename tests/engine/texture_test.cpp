/*
 * Checks how Texture2D turns PNG and JPEG bytes into pixels, how a Sprite is cut from a texture,
 * and what each leaves behind when it refuses its input. Most tests encode a small picture in
 * memory, pass it to LoadImage and read size and pixels back; the others write the bytes into the
 * fixture's resources and load them by path. A refused LoadImage returns false, sets lastError and
 * keeps the earlier size, so textures start at a known size. Error counts come from a log that
 * grows through a test, which makes the order of calls there matter.
 */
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
using testing::PngClaiming;

// Red in the top-left corner, blue in the bottom-right one, green elsewhere.
Color Corners(int x, int y, int width, int height) {
  // Here y counts from the top row. Red is tested first, so it would win in a 1 x 1 picture, where
  // both corners coincide.
  if (x == 0 && y == 0) return Color::Red();
  if (x == width - 1 && y == height - 1) return {0, 0, 1, 1};
  return Color::Green();
}

class Textures : public testing::EngineTest {};

TEST_F(Textures, LoadImageTakesTheImagesOwnSizeAndPixels) {
  const Bytes png = EncodePng(3, 5, [](int x, int y) { return Corners(x, y, 3, 5); });
  // A starting size unlike the picture's proves that LoadImage resizes the texture.
  Texture2D texture(946, 2048);
  ASSERT_TRUE(texture.LoadImage(png));
  EXPECT_EQ(texture.width(), 3);
  EXPECT_EQ(texture.height(), 5);
  EXPECT_EQ(texture.pixels().size(), 3u * 5u * 4u);
  // Pixel access counts from the bottom-left corner; the buffer keeps the top row first.
  EXPECT_EQ(texture.GetPixel(0, 4), Color::Red());
  // Picture row y is read back at height - 1 - y: the blue pixel was painted at (2, 4), so it is
  // found at 5 - 1 - 4 = 0.
  EXPECT_EQ(texture.GetPixel(2, 0), (Color{0, 0, 1, 1}));
  EXPECT_EQ(texture.pixels()[0], 255);  // top-left red
  EXPECT_EQ(texture.pixels()[1], 0);

  const Bytes jpeg = EncodeJpeg(16, 8, [](int, int) { return Color::White(); });
  ASSERT_TRUE(texture.LoadImage(jpeg));
  EXPECT_EQ(texture.width(), 16);
  EXPECT_EQ(texture.height(), 8);
  // JPEG is lossy, so white is checked as nearly white.
  EXPECT_GT(texture.GetPixel(5, 5).r, 0.95f);
}

TEST_F(Textures, BytesThatAreNoImageLeaveTheTextureAsItWas) {
  const Bytes png = EncodePng(4, 4, [](int, int) { return Color::Red(); });
  // The last case keeps the PNG signature but ends inside the header chunk, so a check of the
  // signature alone would let it through.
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

// Bytes from a CDN or a cache are hostile until decoded: only whole PNG and JPEG files within the
// pixel budget load, and each refusal costs little, whatever size the bytes claim.
TEST_F(Textures, HostileImagesAreRefusedCheaply) {
  // An uncompressed-looking header of another format claiming 23170 x 23170 pixels, and run-length
  // data for the rest: 33 bytes.
  Bytes otherFormat = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x82, 0x5a, 0x82, 0x5a, 24, 0x20};
  otherFormat.resize(33, 0xff);
  Bytes truncatedPng = EncodePng(64, 64, [](int x, int y) { return Color{x / 64.0f, y / 64.0f, 0.5f, 1}; });
  // The front half still holds a valid header, so the refusal has to come from pixel data that
  // ends early.
  truncatedPng.resize(truncatedPng.size() / 2);
  Bytes corruptJpeg = EncodeJpeg(64, 64, [](int x, int y) { return Color{x / 64.0f, y / 64.0f, 0.5f, 1}; });
  for (size_t i = corruptJpeg.size() / 2; i < corruptJpeg.size() / 2 + 40; ++i) corruptJpeg[i] = 0xff;
  Bytes truncatedJpeg = EncodeJpeg(64, 64, [](int x, int) { return Color{x / 64.0f, 0, 0, 1}; });
  truncatedJpeg.resize(truncatedJpeg.size() / 2);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"another format", otherFormat, "not a PNG or JPEG image"},
      {"a huge PNG header", PngClaiming(12000, 12000), "12000 x 12000"},
      {"a PNG of no pixels", PngClaiming(0, 10), ""},
      {"a truncated PNG", truncatedPng, ""},
      {"a corrupt JPEG", corruptJpeg, ""},
      {"a truncated JPEG", truncatedJpeg, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture2D texture(4, 4);
    EXPECT_FALSE(texture.LoadImage(c.bytes));
    EXPECT_NE(texture.lastError().find(c.reason), std::string::npos) << texture.lastError();
    EXPECT_EQ(texture.width(), 4);
    EXPECT_EQ(texture.pixels().size(), 4u * 4u * 4u);
  }
}

TEST_F(Textures, TheFormatComesFromTheBytesNotTheName) {
  const Bytes jpeg = EncodeJpeg(8, 8, [](int, int) { return Color::White(); });
  // JPEG bytes under a .png name: a loader that chose its decoder by extension would fail here.
  resources.Write("Images/photo.png", testing::AsText(jpeg));
  auto texture = Resources::LoadTexture("Images/photo.png");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), 8);
}

// app.json's "limits" sets the pixel budget: here 1000 pixels.
class SmallImageBudget : public testing::EngineTest {
 protected:
  void Configure(EngineConfig&) override {
    resources.Write("app.json", R"({"version":"1.0.0","limits":{"imagePixels":1000}})");
  }
};

TEST_F(SmallImageBudget, ImagesOverTheBudgetAreRefusedBeforeDecoding) {
  const auto plain = [](int, int) { return Color::Green(); };
  Texture2D texture(1, 1);
  // The budget is inclusive: 40 x 25 is exactly 1000 and loads, while 40 x 26 = 1040 and 32 x 32 =
  // 1024 are refused and leave the 40 x 25 picture's size.
  EXPECT_TRUE(texture.LoadImage(EncodePng(40, 25, plain)));  // 1000 pixels
  EXPECT_FALSE(texture.LoadImage(EncodePng(40, 26, plain)));
  EXPECT_NE(texture.lastError().find("40 x 26"), std::string::npos) << texture.lastError();
  EXPECT_FALSE(texture.LoadImage(EncodeJpeg(32, 32, plain)));
  EXPECT_EQ(texture.width(), 40);
  EXPECT_EQ(texture.height(), 25);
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

  // The first is one pixel too wide, the second starts left of the texture, and the third ends at
  // 65 x 35 in a 64 x 32 texture.
  const Rect outside[] = {{0, 0, 65, 32}, {-1, 0, 10, 10}, {60, 30, 5, 5}};
  for (Rect r : outside) EXPECT_EQ(Sprite::Create(texture, r, {0, 0}), nullptr);
  EXPECT_EQ(Sprite::Create(nullptr, {0, 0, 1, 1}, {0, 0}), nullptr);
  // One error for each refusal: three rectangles and the null texture.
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
  // A missing file gives null without an error, unlike a broken one. This has to be checked before
  // the broken file is loaded, which logs.
  EXPECT_TRUE(Logged(LogType::Error).empty());
  EXPECT_EQ(Resources::LoadTexture("Images/broken.png"), nullptr);
  EXPECT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_EQ(Resources::LoadTexture("../outside.png"), nullptr);  // never leaves the folder
}

}  // namespace
}  // namespace hotshell
