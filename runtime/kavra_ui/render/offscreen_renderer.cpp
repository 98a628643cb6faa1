/*
 * Renders a scene into an ARGB32 Cairo surface owned by the renderer, reads it back as straight
 * RGBA bytes, and encodes such bytes as PNG. `create` checks the size and makes the surface.
 * `render` replays into that surface through a fresh Cairo context, and `read_rgba` undoes the
 * premultiplication of whatever was rendered last. `encode_png` checks the buffer against the
 * size, then drives libpng with callbacks that append output to a byte vector and return failures
 * to `write_png` through longjmp.
 */
#include "kavra_ui/render/offscreen_renderer.h"

#include <cairo.h>
#include <png.h>

#include <limits>
#include <utility>

namespace kavra_ui::render {

namespace {

// Cairo addresses rows with an int stride; keep well inside it.
constexpr std::uint32_t kMaxSide = 16384;

}  // namespace

std::expected<OffscreenRenderer, std::string> OffscreenRenderer::create(std::uint32_t width, std::uint32_t height,
                                                                        Rasteriser rasteriser, unsigned threads) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected("offscreen frame size out of range: " + std::to_string(width) + "x" +
                           std::to_string(height));
  }
  CairoOwned<cairo_surface_t> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string("offscreen surface: ") + cairo_status_to_string(status));
  }
  return OffscreenRenderer(width, height, std::move(surface), rasteriser, threads);
}

ReplayStats OffscreenRenderer::render(const scene::Scene& scene, scene::Color base) {
  // The Cairo context lives only for this statement; the flush after it makes the surface memory
  // current for `read_rgba`.
  const ReplayStats stats = replayer_.replay(CairoOwned<cairo_t>(cairo_create(surface_.get())).get(), scene, base);
  cairo_surface_flush(surface_.get());
  return stats;
}

std::vector<std::uint8_t> OffscreenRenderer::read_rgba() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  std::uint8_t* dst = out.data();
  for (std::uint32_t y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (std::uint32_t x = 0; x < width_; ++x, dst += 4) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      // Rounds to nearest and clamps: colour 100 at alpha 128 gives (25500 + 64) / 128 = 199. A
      // fully transparent pixel reads back as zeros.
      const auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      // Native ARGB words become bytes R, G, B, A.
      dst[0] = static_cast<std::uint8_t>(straight((p >> 16) & 0xff));
      dst[1] = static_cast<std::uint8_t>(straight((p >> 8) & 0xff));
      dst[2] = static_cast<std::uint8_t>(straight(p & 0xff));
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

RgbaFrame OffscreenRenderer::render_resilient(const scene::Scene& scene, scene::Color base) {
  // The stats come from `render`, and the pixels are read only after it has returned.
  RgbaFrame frame{width_, height_, {}, render(scene, base)};
  frame.pixels = read_rgba();
  return frame;
}

namespace {

struct PngSink {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// libpng's write callback: appends each chunk of encoded output to the sink given to
// png_set_write_fn.
void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

// libpng's error callback: keeps the message and jumps back to the setjmp in `write_png`, which
// reports it.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  static_cast<PngSink*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void png_warn_nothing(png_structp, png_const_charp) {}

// Kept apart from any object with a destructor: libpng leaves through longjmp on failure.
bool write_png(PngSink& sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn_nothing);
  if (png == nullptr) {
    sink.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Reached either when the info struct could not be made or when libpng jumps back after an
  // error. An empty message means the info allocation failed.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (sink.error.empty()) sink.error = "out of memory";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_append, png_flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Frames are mostly flat areas and smooth edges: one fixed filter and a fast deflate level
  // keep them small at a fraction of the cost of trying every filter on every row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  // Rows are packed at four bytes per pixel with no padding, as `encode_png` checked.
  const std::size_t stride = std::size_t(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, rgba + stride * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
  // The width bound keeps a row's byte count, width × 4, within a 32-bit int.
  if (width == 0 || height == 0 || width > std::numeric_limits<std::int32_t>::max() / 4 ||
      rgba.size() != std::size_t(width) * height * 4) {
    return std::unexpected("encode_png: buffer does not match " + std::to_string(width) + "x" + std::to_string(height) +
                           " RGBA");
  }
  PngSink sink;
  // A guess of a quarter of the raw size; the vector grows past it as needed.
  sink.bytes.reserve(rgba.size() / 4);
  if (!write_png(sink, width, height, rgba.data())) {
    return std::unexpected("encode_png: " + sink.error);
  }
  return std::move(sink.bytes);
}

}  // namespace kavra_ui::render
