/*
 * Rasterises shaped text runs into A8 coverage masks and keeps them across frames, keyed by the
 * run's address, the scale and the quarter-pixel offset. mask_for returns a cached mask or renders
 * a new one through Pango into a Cairo surface, recording the frame it was used in. find reads the
 * same map without recording use. end_frame drops entries unused for more than kKeepFrames frames
 * and then advances the frame counter. A returned pointer stays valid until an end_frame removes
 * its entry, because unordered_map nodes don't move when later inserts rehash.
 */
#include "kavra_ui/render/text_mask_cache.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <functional>

namespace kavra_ui::render {

namespace {

// Frames an unused mask survives: a pan cycles through a run's quarter positions.
constexpr std::uint64_t kKeepFrames = 60;

bool has_colour_glyphs(PangoLayout* layout) {
  g_autoptr(PangoLayoutIter) iter = pango_layout_get_iter(layout);
  bool colour = false;
  do {
    const PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
    // A null run marks the end of a line, and the iterator then moves on to the next line's runs.
    if (run == nullptr) continue;
    for (int i = 0; i < run->glyphs->num_glyphs && !colour; ++i) {
      colour = run->glyphs->glyphs[i].attr.is_color;
    }
  } while (!colour && pango_layout_iter_next_run(iter));
  return colour;
}

// The run's glyph coverage drawn `scale` times its size at a quarter-pixel offset, over its
// ink with a pixel per unit of scale to spare on every side (glyphs hinted at their scaled
// size may reach a little beyond their scaled extents).
TextMask render_mask(const scene::ShapedText& text, const TextPlacement& at, double scale) {
  PangoLayout* layout = text.layout();
  // Colour glyphs can't be carried by an alpha-only mask, so such a run gets a null surface and
  // must be drawn as it is.
  if (has_colour_glyphs(layout)) return {nullptr, 0, 0};
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  const int spare = static_cast<int>(std::ceil(scale));
  const int x0 = static_cast<int>(std::floor(ink.x * scale)) - spare;
  const int y0 = static_cast<int>(std::floor(ink.y * scale)) - spare;
  // The extra pixel past the spare leaves room for a quarter offset of up to 3/4 pixel. For
  // example, ink x 1, width 10 and scale 2 give x0 = 0 and x1 = 25.
  const int x1 = static_cast<int>(std::ceil((ink.x + ink.width) * scale)) + spare + 1;
  const int y1 = static_cast<int>(std::ceil((ink.y + ink.height) * scale)) + spare + 1;
  CairoOwned<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {nullptr, 0, 0};
  {
    const CairoOwned<cairo_t> cr(cairo_create(surface.get()));
    // The quarter offset is applied in device pixels before scaling, and -x0 shifts the padded ink
    // box so its left edge falls on the surface's first column.
    cairo_translate(cr.get(), at.quarter_x / 4.0 - x0, at.quarter_y / 4.0 - y0);
    cairo_scale(cr.get(), scale, scale);
    pango_cairo_show_layout(cr.get(), layout);
  }
  cairo_surface_flush(surface.get());
  return {surface.release(), x0, y0};
}

}  // namespace

TextPlacement TextPlacement::at(double x, double y) {
  // For example, x = -0.3 gives qx = -1, px = -1 and quarter 3, which is -0.25. The quarter is
  // always 0 to 3.
  const double qx = std::round(x * 4.0), qy = std::round(y * 4.0);
  const double px = std::floor(qx / 4.0), py = std::floor(qy / 4.0);
  return {static_cast<int>(px), static_cast<int>(py), static_cast<std::uint8_t>(qx - px * 4.0),
          static_cast<std::uint8_t>(qy - py * 4.0)};
}

// The quarters are packed into the low bits and xored with the pointer and scale hashes. Equality
// still compares every field.
std::size_t TextMaskCache::KeyHash::operator()(const Key& k) const {
  return std::hash<const void*>{}(k.text) ^ std::hash<double>{}(k.scale) ^
         (std::size_t{k.quarter_x} << 2 | k.quarter_y);
}

const TextMask* TextMaskCache::mask_for(const std::shared_ptr<const scene::ShapedText>& text, const TextPlacement& at,
                                        double scale) {
  if (text == nullptr || text->layout() == nullptr) return nullptr;
  const Key key{text.get(), scale, at.quarter_x, at.quarter_y};
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.last_used = frame_;
    return &it->second.mask;
  }
  // A colour or failed render is cached too, with a null surface, so it isn't attempted again on
  // every frame.
  const TextMask mask = render_mask(*text, at, scale);
  auto [it, added] = entries_.emplace(key, Entry{text, mask, CairoOwned<cairo_surface_t>(mask.surface), frame_});
  return &it->second.mask;
}

const TextMask* TextMaskCache::find(const scene::ShapedText* text, const TextPlacement& at, double scale) const {
  const auto it = entries_.find(Key{text, scale, at.quarter_x, at.quarter_y});
  return it == entries_.end() ? nullptr : &it->second.mask;
}

void TextMaskCache::end_frame() {
  // For example, a mask last used in frame 10 survives the end_frame calls made at frames 10 to 70
  // and is erased by the one made at frame 71.
  std::erase_if(entries_, [this](const auto& item) { return frame_ - item.second.last_used > kKeepFrames; });
  ++frame_;
}

}  // namespace kavra_ui::render
