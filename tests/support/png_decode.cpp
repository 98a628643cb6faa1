/*
 * Reads a PNG through libpng's simplified API as 8-bit RGBA and looks up single pixels of the
 * result.
 */
#include "support/png_decode.h"

#include <png.h>

#include <stdexcept>

namespace support {

Rgba DecodedPng::at(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height) throw std::out_of_range("pixel outside the image");
  // Four bytes a pixel, row after row: pixel (2, 1) of a 10-wide image starts at byte (1 * 10 + 2)
  // * 4 = 48.
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

DecodedPng read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Any failure answers a default DecodedPng, whose valid is false.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return {true, image.width, image.height, std::move(pixels)};
}

}  // namespace support
