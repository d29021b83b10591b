/*
 * Keeps RGBA images in memory, reads and writes their single pixels, and describes sprites as
 * checked rectangles over them. Loading by path runs through Decode into LoadImage, which replaces
 * the size and pixels of an empty texture. A process-wide byte total is shared by the textures,
 * and Recount must follow each replacement of a pixel buffer to keep it right.
 */
#include "engine/texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/application.h"
#include "engine/image_decoder.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "services/fs.h"

namespace hotshell {

namespace {
std::atomic<int64_t> liveTextureBytes{0};  // textures may be decoded and let go off the main thread
}

// Negative sizes become 0. The buffer is sized from the clamped members, which are declared before
// _pixels and so are initialised first: 3 x 2 gives 24 bytes.
Texture2D::Texture2D(int width, int height)
    : _width(std::max(width, 0)), _height(std::max(height, 0)),
      _pixels(static_cast<size_t>(_width) * static_cast<size_t>(_height) * 4, 0) {
  Recount();
}

// Gives back exactly what this texture last added to the total.
Texture2D::~Texture2D() { liveTextureBytes -= _counted; }

int64_t Texture2D::liveBytes() { return liveTextureBytes.load(); }

// Adds only the difference from the last count, so going from 24 to 64 bytes adds 40 and shrinking
// subtracts. Capacity is counted, not size, because that is the memory held.
void Texture2D::Recount() {
  const auto now = static_cast<int64_t>(_pixels.capacity());
  liveTextureBytes += now - _counted;
  _counted = now;
}

bool Texture2D::LoadImage(ByteView data) {
  // The pixels are decoded into a buffer of their own and then taken over whole, so a failure
  // leaves the texture as it was without a second copy of a success.
  DecodedImage image;
  std::string error;
  if (!DecodeImage(data, Application::limits().imagePixels, image, error)) {
    _lastError = std::move(error);
    return false;
  }
  _width = image.width;
  _height = image.height;
  _pixels = std::move(image.pixels);
  Recount();
  _lastError.clear();
  return true;
}

Color Texture2D::GetPixel(int x, int y) const {
  // Without this check the clamps below would get an upper bound of -1, under their lower bound.
  if (_width == 0 || _height == 0) return Color::Clear();
  x = std::clamp(x, 0, _width - 1);
  y = std::clamp(y, 0, _height - 1);
  // Rows are stored top first while y counts from the bottom: in a 4 x 3 texture, (1, 0) lies in
  // row 2, at byte (2 * 4 + 1) * 4 = 36.
  const uint8_t* p = &_pixels[(static_cast<size_t>(_height - 1 - y) * _width + x) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture2D::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return;
  uint8_t* p = &_pixels[(static_cast<size_t>(_height - 1 - y) * _width + x) * 4];
  const float channels[4] = {color.r, color.g, color.b, color.a};
  // Adding 0.5 rounds to the nearest byte: 0.5 becomes 128.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(std::clamp(channels[i], 0.0f, 1.0f) * 255.0f + 0.5f);
}

std::shared_ptr<Texture2D> Texture2D::Decode(ByteView data, const std::string& sourceName) {
  auto texture = std::make_shared<Texture2D>(0, 0);
  if (!texture->LoadImage(data)) {
    Debug::LogError(sourceName + ": not a PNG or JPEG image (" + texture->lastError() + ")");
    return nullptr;
  }
  texture->name(sourceName);
  return texture;
}

namespace {

// Each edge at least 0, and each pair of opposite edges at most the rectangle's extent.
Vector4 ClampBorder(Vector4 b, Rect rect) {
  // An infinite edge would turn into NaN when scaled below, so non-finite edges count as 0.
  auto edge = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
  b = {edge(b.x), edge(b.y), edge(b.z), edge(b.w)};
  auto fit = [](float& near, float& far, float extent) {
    if (near + far <= extent) return;
    // Both edges shrink in proportion: 30 and 90 across an extent of 60 become 15 and 45.
    const float k = extent / (near + far);
    near *= k, far *= k;
  };
  fit(b.x, b.z, rect.width);
  fit(b.y, b.w, rect.height);
  return b;
}

}  // namespace

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit, Vector4 border) {
  if (!texture) {
    Debug::LogError("Sprite.Create: no texture");
    return nullptr;
  }
  // A NaN coordinate fails these comparisons and is rejected too; an empty rectangle passes.
  const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0 &&
                      rect.xMax() <= static_cast<float>(texture->width()) &&
                      rect.yMax() <= static_cast<float>(texture->height());
  if (!inside) {
    Debug::LogError("Sprite.Create: the rectangle lies outside the texture (" + std::to_string(texture->width()) +
                    " x " + std::to_string(texture->height()) + ")");
    return nullptr;
  }
  // Written as a negation so that NaN also falls back to the default.
  if (!(pixelsPerUnit > 0)) pixelsPerUnit = kDefaultPixelsPerUnit;
  // The constructor is private, out of reach of std::make_shared.
  std::shared_ptr<Sprite> sprite(new Sprite());
  sprite->_texture = std::move(texture);
  sprite->_rect = rect;
  sprite->_pivot = pivot;
  sprite->_pixelsPerUnit = pixelsPerUnit;
  sprite->_border = ClampBorder(border, rect);
  sprite->name(sprite->_texture->name());
  return sprite;
}

// A path that cannot be joined or does not exist gives null without a log entry here; undecodable
// bytes are logged by Decode.
std::shared_ptr<Texture2D> Resources::LoadTexture(const std::string& path) {
  const std::optional<std::string> file = fs::JoinInside(Application::resourcesPath(), path);
  if (!file || !fs::Exists(*file)) return nullptr;
  return Texture2D::Decode(fs::ReadAll(*file), *file);
}

}  // namespace hotshell
