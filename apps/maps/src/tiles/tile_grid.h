#pragma once
// The grid of basemap tiles that covers the view, and its drawing from the tiles in memory:
// a missing tile shows the matching part of a loaded ancestor with its loaded descendants
// over it, and is then asked of the worker.

#include <cstdint>
#include <vector>

#include "kavra_ui/image/image.h"
#include "kavra_ui/scene/scene.h"
#include "model/model.h"
#include "tiles/tile_key.h"
#include "tiles/tile_layer.h"

namespace maps {

struct VisibleTile {
  TileKey key;  // x already wrapped into 0 … 2^z - 1
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  bool operator==(const VisibleTile&) const = default;
};

// Row-major cells covering `map`, one row and column beyond it; no rows past the poles.
std::vector<VisibleTile> visible_tiles(LatLon centre, double zoom, kavra_ui::scene::Point screen_centre,
                                       kavra_ui::scene::Rect map);

// Answers whether any tile image (own, ancestor part or descendant) was drawn.
bool draw_tiles(kavra_ui::scene::Scene& scene, const kavra_ui::scene::Affine& transform, kavra_ui::scene::Rect map,
                TileLayer& layer, const MapModel& model, kavra_ui::scene::Color placeholder,
                kavra_ui::scene::Point screen_centre);

void draw_tile_image(kavra_ui::scene::Scene& scene, const kavra_ui::scene::Affine& transform,
                     const kavra_ui::Image& image, kavra_ui::scene::Rect rect);

// The part of the ancestor's image (`levels_up` above `wanted`) that covers `wanted`.
void draw_ancestor_part(kavra_ui::scene::Scene& scene, const kavra_ui::scene::Affine& transform,
                        const kavra_ui::Image& image, TileKey ancestor, TileKey wanted, std::uint8_t levels_up,
                        kavra_ui::scene::Rect rect);

// The loaded tiles of the first level below `key` (up to `max_depth`) that has any.
bool draw_loaded_descendants(kavra_ui::scene::Scene& scene, const kavra_ui::scene::Affine& transform, TileLayer& layer,
                             TileKey key, kavra_ui::scene::Rect rect, std::uint8_t max_depth);

}  // namespace maps
