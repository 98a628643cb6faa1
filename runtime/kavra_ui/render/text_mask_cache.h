#pragma once
// The glyph coverage of the text runs a scene draws unturned, rendered once per run, scale and
// quarter-pixel position and kept while frames keep drawing it. Drawing a run is then one
// masked fill: no shaping, no glyph lookup, and no lock, where Cairo lets one thread at a
// time at its glyph cache.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "kavra_ui/cairo/cairo_owned.h"
#include "kavra_ui/scene/shaped_text.h"

namespace kavra_ui::render {

// A run placed with its origin at (x, y) in device pixels: the pixel its mask's corner
// goes to, and the position within a pixel (in quarters) the mask was rendered at.
struct TextPlacement {
  int x = 0;
  int y = 0;
  std::uint8_t quarter_x = 0;
  std::uint8_t quarter_y = 0;

  // The origin rounded to the nearest quarter pixel.
  static TextPlacement at(double x, double y);
  bool operator==(const TextPlacement&) const = default;
};

struct TextMask {
  cairo_surface_t* surface;  // A8; none for a run that must be drawn as it is (colour glyphs)
  int x, y;                  // its top-left corner relative to the placement's pixel
};

class TextMaskCache {
 public:
  // The mask for the run drawn `scale` (a whole number) times its size at the placement's quarter position,
  // made if need be; borrowed until the next `end_frame`. None for a run without a layout.
  const TextMask* mask_for(const std::shared_ptr<const scene::ShapedText>& text, const TextPlacement& at,
                           double scale = 1.0);
  // The mask already made, without marking it used: safe to call from several threads
  // while nothing else touches the cache.
  const TextMask* find(const scene::ShapedText* text, const TextPlacement& at, double scale = 1.0) const;
  // Drops the masks that no frame drew for a while.
  void end_frame();

 private:
  struct Key {
    const scene::ShapedText* text;
    double scale;
    std::uint8_t quarter_x, quarter_y;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Entry {
    std::shared_ptr<const scene::ShapedText> text;  // keeps the key's address from reuse
    TextMask mask;
    CairoOwned<cairo_surface_t> owned;
    std::uint64_t last_used;
  };

  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::uint64_t frame_ = 0;
};

}  // namespace kavra_ui::render
