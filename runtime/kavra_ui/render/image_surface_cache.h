#pragma once
// Cairo's premultiplied form of the images a scene draws, made once per image and kept by the
// image's identity while frames keep drawing it.

#include <cstdint>
#include <unordered_map>

#include "kavra_ui/cairo/cairo_owned.h"
#include "kavra_ui/image/image.h"

namespace kavra_ui::render {

class ImageSurfaceCache {
 public:
  // The surface for the image, borrowed until the next `end_frame`; none for an image that
  // has no pixels or whose surface could not be made.
  cairo_surface_t* surface_for(const Image& image);
  // The surface already made for the image, without marking it used: safe to call from
  // several threads while nothing else touches the cache.
  cairo_surface_t* find(const Image& image) const;
  // Drops the surfaces of images that no frame drew for a while.
  void end_frame();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    CairoOwned<cairo_surface_t> surface;
    std::uint64_t last_used;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t frame_ = 0;
};

}  // namespace kavra_ui::render
