/*
 * Chooses a codec by the leading bytes and gives it the caller's buffer. Both codecs go in the
 * same order: read the header, check the pixel budget, size the buffer, decode. PNG failures come
 * back as return values, but JPEG failures arrive as a jump, so that path is split: an outer
 * function owns the libjpeg state and an inner one may be abandoned midway.
 */
#include "engine/image_decoder.h"

// libjpeg's headers need FILE and size_t declared first.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace hotshell {
namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kJpegSignature[] = {0xff, 0xd8, 0xff};

// N comes from the array itself, and the size test runs first so that memcmp cannot read past the
// end of short data.
template <size_t N>
bool StartsWith(ByteView data, const uint8_t (&signature)[N]) {
  return data.size() >= N && std::memcmp(data.data(), signature, N) == 0;
}

bool WithinBudget(uint64_t width, uint64_t height, int64_t maxPixels, std::string& error) {
  if (width == 0 || height == 0) {
    error = "the image has no pixels";
    return false;
  }
  // Callers pass 32-bit sizes, so the product fits in 64 bits. A negative maxPixels becomes 0
  // here; cast directly, it would turn into an enormous limit. 4000 x 3000 passes a limit of
  // 12000000 and fails one of 11999999.
  if (width * height > static_cast<uint64_t>(std::max<int64_t>(maxPixels, 0))) {
    error = "the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
            std::to_string(maxPixels) + " allowed";
    return false;
  }
  return true;
}

bool DecodePng(ByteView data, int64_t maxPixels, DecodedImage& out, std::string& error) {
  // The simplified reader keeps libpng's error jumps to itself and reports through message.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  if (!WithinBudget(image.width, image.height, maxPixels, error)) {
    png_image_free(&image);
    return false;
  }
  // Set before PNG_IMAGE_SIZE, which depends on it: a 100 x 50 image needs 20000 bytes as RGBA.
  // libpng converts other PNG layouts to this format while reading.
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  if (!ok) error = image.message;
  png_image_free(&image);
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return ok;
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back into
// DecodeJpeg. Warnings (corrupt or missing data that libjpeg would paper over) count as errors.
struct JpegErrors {
  // Must stay the first member: OnJpegError casts the manager's address back to the whole
  // JpegErrors.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->manager.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) OnJpegError(info);  // a warning: the data is damaged
}

// No object with a destructor lives in this frame between setjmp and a jump back to it.
bool DecodeJpegFrames(ByteView data, int64_t maxPixels, DecodedImage& out, JpegErrors& errors,
                      jpeg_decompress_struct& info, bool& tooLarge) {
  // Returns 0 when set and 1 after a jump. It has to come before the first libjpeg call, since the
  // handlers would otherwise jump to a point that was not set.
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  const uint64_t pixels = static_cast<uint64_t>(info.image_width) * info.image_height;
  if (pixels == 0 || pixels > static_cast<uint64_t>(std::max<int64_t>(maxPixels, 0))) {
    tooLarge = true;
    return false;
  }
  // Reading the header picks a default output colour space, so this choice must follow it and
  // precede the start of decompression.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * 4;
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.pixels.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    // libjpeg advances output_scanline as rows are read. At width 100 the stride is 400, so row 3
    // starts at byte 1200.
    JSAMPROW row = out.pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool DecodeJpeg(ByteView data, int64_t maxPixels, DecodedImage& out, std::string& error) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnJpegMessage;
  bool tooLarge = false;
  const bool ok = DecodeJpegFrames(data, maxPixels, out, errors, info, tooLarge);
  // Repeats the check on the same header sizes only to word the refusal; it is bound to fail
  // again.
  if (tooLarge) WithinBudget(info.image_width, info.image_height, maxPixels, error);
  else if (!ok) error = errors.message;
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

bool DecodeImage(ByteView data, int64_t maxPixels, DecodedImage& image, std::string& error) {
  if (data.empty()) {
    error = "no image data";
    return false;
  }
  if (StartsWith(data, kPngSignature)) return DecodePng(data, maxPixels, image, error);
  if (StartsWith(data, kJpegSignature)) return DecodeJpeg(data, maxPixels, image, error);
  error = "not a PNG or JPEG image";
  return false;
}

}  // namespace hotshell
