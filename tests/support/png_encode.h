#pragma once
// Encodes PNGs of any colour type and bit depth from raw rows, for decoder tests and
// benchmarks. Header-only so that benchmarks can use it without the test library.

#include <png.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavra_test {

struct PngSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  // Rows as the PNG stores them: packed below 8 bits, big-endian at 16 bits.
  std::vector<std::uint8_t> rows;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> palette_alpha;        // tRNS of a palette image
  std::optional<std::uint16_t> grey_transparent;  // tRNS of a grey image
  bool interlaced = false;
  int compression = 6;
};

inline std::vector<std::uint8_t> encode_png(const PngSpec& spec) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png encoding failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_compression_level(png, spec.compression);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.palette_alpha.empty()) {
    png_set_tRNS(png, info, spec.palette_alpha.data(), static_cast<int>(spec.palette_alpha.size()), nullptr);
  }
  if (spec.grey_transparent) {
    png_color_16 grey{};
    grey.gray = *spec.grey_transparent;
    png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  png_write_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(spec.height);
  auto* data = const_cast<std::uint8_t*>(spec.rows.data());
  for (std::uint32_t y = 0; y < spec.height; ++y) rows[y] = data + y * row_bytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A plain 8-bit RGBA image of one colour.
inline std::vector<std::uint8_t> solid_rgba_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                                std::uint8_t b, std::uint8_t a = 255) {
  PngSpec spec{w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, {}, false, 6};
  spec.rows.reserve(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) spec.rows.insert(spec.rows.end(), {r, g, b, a});
  return encode_png(spec);
}

}  // namespace kavra_test
