#include "kavra_ui/render/image_surface_cache.h"

#include <cairo.h>

#include <cstring>

namespace kavra_ui::render {

namespace {

// Frames an unused surface survives: long enough for a pan that brings a tile back.
constexpr std::uint64_t kKeepFrames = 120;

cairo_surface_t* premultiplied_surface(const Image& image) {
  const int w = static_cast<int>(image.width());
  const int h = static_cast<int>(image.height());
  if (w <= 0 || h <= 0) return nullptr;
  // An image with no transparent pixel (as most map tiles are) is kept without alpha: Cairo
  // then copies it where it would blend it.
  const auto pixels = image.pixels();
  bool opaque = true;
  for (std::size_t i = 3; i < pixels.size() && opaque; i += 4) opaque = pixels[i] == 255;
  cairo_surface_t* surface =
      cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* src = image.pixels().data();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x, src += 4) {
      const std::uint32_t a = src[3];
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(src[0]) << 16) | (pre(src[1]) << 8) | pre(src[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

ImageSurfaceCache::~ImageSurfaceCache() { clear(); }

ImageSurfaceCache::ImageSurfaceCache(ImageSurfaceCache&& other) noexcept
    : entries_(std::move(other.entries_)), frame_(other.frame_) {
  other.entries_.clear();
}

ImageSurfaceCache& ImageSurfaceCache::operator=(ImageSurfaceCache&& other) noexcept {
  if (this != &other) {
    clear();
    entries_ = std::move(other.entries_);
    frame_ = other.frame_;
    other.entries_.clear();
  }
  return *this;
}

void ImageSurfaceCache::clear() {
  for (auto& [id, entry] : entries_) cairo_surface_destroy(entry.surface);
  entries_.clear();
}

cairo_surface_t* ImageSurfaceCache::surface_for(const Image& image) {
  if (auto it = entries_.find(image.id()); it != entries_.end()) {
    it->second.last_used = frame_;
    return it->second.surface;
  }
  cairo_surface_t* surface = premultiplied_surface(image);
  if (surface == nullptr) return nullptr;
  entries_.emplace(image.id(), Entry{surface, frame_});
  return surface;
}

cairo_surface_t* ImageSurfaceCache::find(const Image& image) const {
  const auto it = entries_.find(image.id());
  return it == entries_.end() ? nullptr : it->second.surface;
}

void ImageSurfaceCache::end_frame() {
  std::erase_if(entries_, [this](auto& item) {
    if (frame_ - item.second.last_used <= kKeepFrames) return false;
    cairo_surface_destroy(item.second.surface);
    return true;
  });
  ++frame_;
}

}  // namespace kavra_ui::render
