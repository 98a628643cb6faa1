/*
 * Finds the tile cells that cover the map rectangle and draws them from the tiles the layer holds
 * in memory. The cells come from the integer level z nearest the zoom, and the fractional rest
 * becomes a pixel scale. Each cell is painted with the placeholder first, then with its own image,
 * or with the matching part of a loaded ancestor and any loaded descendants over that. Every cell
 * without its own image goes into one request_tiles call after the clip layer is popped.
 */
#include "tiles/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/geo.h"

namespace maps {

namespace {

using kavra_ui::scene::Affine;
using kavra_ui::scene::Rect;

// Columns beyond this are narrower than a pixel on any screen; without a cap a very low
// zoom would ask for billions of repeats of the one world tile.
constexpr std::int64_t kMaxColumns = 1024;

// a + b, held at the limits of the type rather than wrapping: the counts are saturated already.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  using limits = std::numeric_limits<std::int64_t>;
  // The sum overflowed: it can only pass the maximum when b is positive and the minimum when b is
  // negative.
  return b > 0 ? limits::max() : limits::min();
}

// Empty or inverted rectangles are never drawn.
bool has_area(const Rect& r) { return r.x1 - r.x0 > 0.0 && r.y1 - r.y0 > 0.0; }

void fill_with_image(kavra_ui::scene::Scene& scene, const Affine& transform, const kavra_ui::Image& image,
                     const Affine& brush, const Rect& rect) {
  scene.fill(
      kavra_ui::scene::FillRule::NonZero, transform,
      kavra_ui::scene::ImageBrush{image, kavra_ui::scene::Extend::Pad, kavra_ui::scene::ImageQuality::Medium, 1.0f},
      brush, rect);
}

}  // namespace

std::vector<VisibleTile> visible_tiles(LatLon centre, double zoom, kavra_ui::scene::Point screen_centre,
                                       kavra_ui::scene::Rect map) {
  // The scale is 2 raised to the zoom the level z leaves over; for example, zoom 12.4 at z 12
  // gives about 1.32, and tile_px is kTileSize times that.
  const auto z = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rounded_i64(zoom), 0, kMaxTileZoom));
  const double scale = std::exp2(zoom - z);
  const double tile_px = kTileSize * scale;
  const std::int64_t n = std::int64_t{1} << z;
  const WorldPx w = project_px(centre.lat, centre.lon, z);
  const double cx = screen_centre.x, cy = screen_centre.y;

  // The world pixel under the map's left edge is w.x minus the screen distance from that edge to
  // the centre, divided by scale; dividing by kTileSize and flooring gives the first column.
  const std::int64_t c0 = saturating_i64(std::floor((w.x - (cx - map.x0) / scale) / kTileSize));
  const std::int64_t r0 = saturating_i64(std::floor((w.y - (cy - map.y0) / scale) / kTileSize));
  const std::int64_t cols = std::min(saturating_i64(std::ceil((map.x1 - map.x0) / tile_px)), kMaxColumns);
  const std::int64_t rows = saturating_i64(std::ceil((map.y1 - map.y0) / tile_px));
  // A cols or rows of 0 or -1 still leaves the inclusive loops one or more cells; anything more
  // negative means the map's extent is inverted.
  if (cols < -1 || rows < -1) return {};

  // Only rows inside the world: r0 … r0 + rows + 1 cut to 0 … n - 1.
  const std::int64_t first_row = std::max<std::int64_t>(r0, 0);
  // Saturating keeps r0 + rows + 1 from wrapping when r0 or rows was saturated at the edge of the
  // type.
  const std::int64_t last_row = std::min(n - 1, saturating_add(saturating_add(r0, rows), 1));
  // Columns are unwrapped, so the grid repeats the world; keep them in a range that the
  // pixel arithmetic can hold.
  if (c0 <= INT64_MIN / 2 || c0 >= INT64_MAX / 2) return {};
  std::vector<VisibleTile> out;
  for (std::int64_t r = first_row; r <= last_row; ++r) {
    for (std::int64_t c = c0; c <= c0 + cols + 1; ++c) {
      // The modulo is taken into 0 … n - 1 even for negative columns; with n 4, c -1 gives ((-1 %
      // 4) + 4) % 4 = 3.
      const std::int64_t wrapped = ((c % n) + n) % n;
      // The unwrapped c is used here, so repeated copies of the world sit side by side on screen.
      const double x0 = (double(c) * kTileSize - w.x) * scale + cx;
      const double y0 = (double(r) * kTileSize - w.y) * scale + cy;
      out.push_back({TileKey{z, static_cast<std::uint32_t>(wrapped), static_cast<std::uint32_t>(r)}, x0, y0,
                     x0 + tile_px, y0 + tile_px});
    }
  }
  return out;
}

bool draw_tiles(kavra_ui::scene::Scene& scene, const Affine& transform, Rect map, TileLayer& layer,
                const MapModel& model, kavra_ui::scene::Color placeholder, kavra_ui::scene::Point screen_centre) {
  const auto cells = visible_tiles(model.center, model.zoom, screen_centre, map);
  // Clips every fill below to `map`, so the extra row and column beyond it never show.
  scene.push_layer(kavra_ui::scene::BlendMode{}, 1.0f, transform, map);
  bool drew = false;
  std::vector<TileKey> missing;
  for (const VisibleTile& cell : cells) {
    const Rect rect{cell.x0, cell.y0, cell.x1, cell.y1};
    scene.fill(kavra_ui::scene::FillRule::NonZero, transform, placeholder, std::nullopt, rect);
    if (const auto image = layer.loaded_tile(cell.key)) {
      draw_tile_image(scene, transform, *image, rect);
      drew = true;
      continue;
    }
    // The ancestor part is drawn first so that any loaded descendants can cover it at a sharper
    // level.
    if (const auto ancestor = layer.nearest_loaded_ancestor(cell.key)) {
      if (const auto it = layer.tiles.find(ancestor->first); it != layer.tiles.end()) {
        draw_ancestor_part(scene, transform, it->second, ancestor->first, cell.key, ancestor->second, rect);
        drew = true;
      }
    }
    drew |= draw_loaded_descendants(scene, transform, layer, cell.key, rect, 2);
    // The cell is still requested when an ancestor or descendants stood in for it.
    missing.push_back(cell.key);
  }
  scene.pop_layer();
  layer.request_tiles(missing);
  return drew;
}

void draw_tile_image(kavra_ui::scene::Scene& scene, const Affine& transform, const kavra_ui::Image& image, Rect rect) {
  if (!has_area(rect)) return;
  // The floor of 1 keeps the scale finite for an image with zero width or height.
  const double iw = std::max<std::uint32_t>(image.width(), 1);
  const double ih = std::max<std::uint32_t>(image.height(), 1);
  fill_with_image(scene, transform, image,
                  Affine::translate(rect.x0, rect.y0) * Affine::scale(rect.width() / iw, rect.height() / ih), rect);
}

void draw_ancestor_part(kavra_ui::scene::Scene& scene, const Affine& transform, const kavra_ui::Image& image,
                        TileKey ancestor, TileKey wanted, std::uint8_t levels_up, Rect rect) {
  if (levels_up == 0 || !has_area(rect)) {
    draw_tile_image(scene, transform, image, rect);
    return;
  }
  // Also keeps 1u << levels_up within the width of the type.
  if (levels_up > kMaxTileZoom) return;  // no tile has an ancestor that far up
  const std::uint32_t n = 1u << levels_up;
  // The position of `wanted` among the ancestor's n × n sub-cells; with ancestor x 3, levels_up 2
  // and wanted x 13, n is 4 and dx is 13 - 12 = 1.
  const std::uint32_t dx = wanted.x - ancestor.x * n;
  const std::uint32_t dy = wanted.y - ancestor.y * n;
  const double sub_w = std::max<std::uint32_t>(image.width(), 1) / double(n);
  const double sub_h = std::max<std::uint32_t>(image.height(), 1) / double(n);
  // Reading right to left, the brush shifts the wanted sub-square to the origin, stretches it to
  // the rect's size, then moves it to the rect's corner.
  fill_with_image(scene, transform, image,
                  Affine::translate(rect.x0, rect.y0) * Affine::scale(rect.width() / sub_w, rect.height() / sub_h) *
                      Affine::translate(-sub_w * dx, -sub_h * dy),
                  rect);
}

bool draw_loaded_descendants(kavra_ui::scene::Scene& scene, const Affine& transform, TileLayer& layer, TileKey key,
                             Rect rect, std::uint8_t max_depth) {
  if (!has_area(rect)) return false;
  // Each level is tried whole before the next: depth 1 checks 4 children and depth 2 checks 16.
  // The search stops at the first level that drew anything.
  for (std::uint8_t d = 1; d <= max_depth; ++d) {
    if (key.z + d > kMaxTileZoom) return false;
    const std::uint32_t n = 1u << d;
    const double cw = rect.width() / n, ch = rect.height() / n;
    bool drew = false;
    for (std::uint32_t j = 0; j < n; ++j) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const TileKey child{static_cast<std::uint8_t>(key.z + d), key.x * n + i, key.y * n + j};
        if (const auto image = layer.loaded_tile(child)) {
          const double x0 = rect.x0 + i * cw, y0 = rect.y0 + j * ch;
          draw_tile_image(scene, transform, *image, Rect{x0, y0, x0 + cw, y0 + ch});
          drew = true;
        }
      }
    }
    if (drew) return true;
  }
  return false;
}

}  // namespace maps
