// Image bytes (backgrounds, logos, sprites from the CDN): a texture takes the decoded size and
// pixels, or stays as it was.
#include "engine/texture.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  Texture2D texture(2, 2);
  if (texture.LoadImage(fuzz::View(data, size))) {
    fuzz::Require(texture.width() > 0 && texture.height() > 0, "a decoded image has a size");
    fuzz::Require(texture.pixels().size() == size_t(texture.width()) * size_t(texture.height()) * 4,
                  "four bytes a pixel");
    (void)texture.GetPixel(texture.width() - 1, 0);
  } else {
    fuzz::Require(texture.width() == 2 && texture.height() == 2, "a failed decode leaves the texture");
  }
  return 0;
}
