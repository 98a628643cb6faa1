/*
 * Turns scene images into Cairo image surfaces with premultiplied alpha and keeps each under its
 * image's id, so a frame that draws the same image again reuses the surface. `surface_for` makes
 * or finds a surface and stamps it with the current frame count. `end_frame` drops surfaces left
 * unstamped for more than kKeepFrames frames, then advances the count, so a surface handed out
 * during a frame lives at least until that frame ends.
 */
#include "kavra_ui/render/image_surface_cache.h"

#include <cairo.h>

#include <cstring>
#include <utility>

namespace kavra_ui::render {

namespace {

// Frames an unused surface survives: long enough for a pan that brings a tile back.
constexpr std::uint64_t kKeepFrames = 120;

CairoOwned<cairo_surface_t> premultiplied_surface(const Image& image) {
  const int w = static_cast<int>(image.width());
  const int h = static_cast<int>(image.height());
  if (w <= 0 || h <= 0) return nullptr;
  // An image with no transparent pixel (as most map tiles are) is kept without alpha: Cairo
  // then copies it where it would blend it.
  const auto pixels = image.pixels();
  bool opaque = true;
  // Reads every fourth byte, the alpha of each RGBA pixel, and stops at the first one below 255.
  for (std::size_t i = 3; i < pixels.size() && opaque; i += 4) opaque = pixels[i] == 255;
  CairoOwned<cairo_surface_t> owned(
      cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h));
  cairo_surface_t* surface = owned.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo must be flushed before its pixels are written directly, and told of the writes with
  // mark_dirty afterwards.
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* src = image.pixels().data();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x, src += 4) {
      const std::uint32_t a = src[3];
      // Rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(src[0]) << 16) | (pre(src[1]) << 8) | pre(src[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return owned;
}

}  // namespace

cairo_surface_t* ImageSurfaceCache::surface_for(const Image& image) {
  if (auto it = entries_.find(image.id()); it != entries_.end()) {
    it->second.last_used = frame_;
    return it->second.surface.get();
  }
  CairoOwned<cairo_surface_t> surface = premultiplied_surface(image);
  if (surface == nullptr) return nullptr;
  return entries_.emplace(image.id(), Entry{std::move(surface), frame_}).first->second.surface.get();
}

cairo_surface_t* ImageSurfaceCache::find(const Image& image) const {
  const auto it = entries_.find(image.id());
  return it == entries_.end() ? nullptr : it->second.surface.get();
}

void ImageSurfaceCache::end_frame() {
  // An entry last used at frame 10 survives while the count is at most 130, and is dropped by the
  // end_frame called at frame 131.
  std::erase_if(entries_, [this](const auto& item) { return frame_ - item.second.last_used > kKeepFrames; });
  ++frame_;
}

}  // namespace kavra_ui::render
