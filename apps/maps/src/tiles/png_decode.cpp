/*
 * Decodes a PNG from memory through libpng, using a read callback over the input span and an error
 * callback that records the message and jumps back to read_frame's setjmp. read_frame checks the
 * header size, asks libpng to expand the image to 8-bit gray, gray-alpha, RGB or RGBA, and reads
 * all rows into one buffer. decode then widens those pixels to RGBA. The tile entry point also
 * demands a square of kTileSide.
 */
#include "tiles/png_decode.h"

#include <png.h>

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <optional>

#include "tiles/tile_key.h"

namespace maps {
namespace {

// Everything the libpng callbacks touch lives here, outside the frame that calls setjmp,
// so a longjmp out of libpng never leaves a C++ object in an indeterminate state.
struct PngRead {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::string error;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = 0;
  std::optional<std::uint32_t> side;  // the only width and height accepted, when set
};

void on_error(png_structp png, png_const_charp message) {
  // The message is stored first because the jump never returns to the caller.
  static_cast<PngRead*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// Warnings are dropped and decoding continues.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  // offset never passes the input size, so the subtraction cannot wrap; a short read becomes a
  // decoding error.
  if (r->input.size() - r->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, r->input.data() + r->offset, length);
  r->offset += length;
}

// Kept out of the frame that calls setjmp, which must hold no C++ objects.
[[gnu::noinline]] bool size_accepted(png_structp png, png_infop info, PngRead& r) {
  const std::uint32_t width = png_get_image_width(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  if (!r.side || (width == *r.side && height == *r.side)) return true;
  r.error = fmt::format("image is {} × {}, not {} × {}", width, height, *r.side, *r.side);
  return false;
}

// Runs libpng up to the decoded first frame; false with r.error set on a decoding error.
bool read_frame(png_structp png, png_infop info, PngRead& r) {
  // A nonzero return means on_error jumped here, from any libpng call below or from a short read.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &r, on_read);
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_read_info(png, info);
  if (!size_accepted(png, info, r)) return false;
  // Palette becomes RGB, gray below 8 bits becomes 8 bits and transparency chunks become alpha;
  // interlace handling lets png_read_image return plain rows.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  // Updates info so that the width, color type and row bytes read below describe the transformed
  // output.
  png_read_update_info(png, info);

  r.width = png_get_image_width(png, info);
  r.height = png_get_image_height(png, info);
  r.color_type = png_get_color_type(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  // Guards the product of the buffer size against overflow.
  if (row_bytes == 0 || r.height > std::numeric_limits<std::size_t>::max() / row_bytes) {
    r.error = "png output buffer size unavailable";
    return false;
  }
  r.pixels.assign(row_bytes * r.height, 0);
  r.rows.resize(r.height);
  // Every row pointer points into the single pixel buffer.
  for (std::uint32_t y = 0; y < r.height; ++y) r.rows[y] = r.pixels.data() + y * row_bytes;
  png_read_image(png, r.rows.data());
  return true;
}

// Channels is the number of input bytes per pixel; expand writes one RGBA pixel from one input
// pixel.
template <std::size_t Channels, typename Expand>
std::vector<std::uint8_t> to_rgba(const std::vector<std::uint8_t>& in, std::size_t pixels, Expand expand) {
  std::vector<std::uint8_t> out(pixels * 4);
  const std::uint8_t* src = in.data();
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < pixels; ++i, src += Channels, dst += 4) expand(src, dst);
  return out;
}

std::expected<DecodedTile, std::string> decode(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> side) {
  PngRead r;
  r.input = bytes;
  r.side = side;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
  if (!png) return std::unexpected(std::string("png read struct unavailable"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(std::string("png info struct unavailable"));
  }
  const bool ok = read_frame(png, info, r);
  // Freed on both paths, before the pixels are converted.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::unexpected(std::move(r.error));

  // Rows are tightly packed after expansion, so row bytes × height is the whole frame.
  const std::size_t count = std::size_t{r.width} * r.height;
  DecodedTile tile{{}, r.width, r.height};
  switch (r.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      tile.rgba = to_rgba<1>(r.pixels, count, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
      });
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      tile.rgba = to_rgba<2>(r.pixels, count, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
      });
      break;
    case PNG_COLOR_TYPE_RGB:
      tile.rgba = to_rgba<3>(r.pixels, count, [](const std::uint8_t* s, std::uint8_t* d) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      });
      break;
    // Already RGBA: the buffer is moved over unchanged.
    case PNG_COLOR_TYPE_RGB_ALPHA: tile.rgba = std::move(r.pixels); break;
    // Any other color type is refused.
    default: return std::unexpected(std::string("indexed PNG unsupported"));
  }
  return tile;
}

}  // namespace

std::expected<DecodedTile, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes) {
  return decode(bytes, std::nullopt);
}

std::expected<DecodedTile, std::string> decode_tile_png(std::span<const std::uint8_t> bytes) {
  return decode(bytes, kTileSide);
}

}  // namespace maps
