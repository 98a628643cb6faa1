// The ground of the map when no tile image is drawn: the generated sample city, or the grid
// of the tiles still missing.
#include <algorithm>

#include "app/canvas/canvas.h"
#include "tiles/tile_grid.h"

namespace maps {

// Projects each point through the view, keeping input order; an empty span gives an empty vector,
// so callers check the size themselves.
std::vector<Point> screen_points(const MapView& view, std::span<const LatLon> points) {
  std::vector<Point> out;
  out.reserve(points.size());
  for (const LatLon& p : points) out.push_back(map_view_to_screen(view, p));
  return out;
}

// Width grows 0.35 px per zoom level above 12 and stays flat below it. At zoom 16 the base is 2.4,
// so a primary street is 2.4 × 4.2 ≈ 10.1 px and a lane 2.4 px. The final return covers a value
// outside the listed classes.
double street_width(StreetClass street_class, double zoom) {
  const double base = std::max(zoom - 12.0, 0.0) * 0.35 + 1.0;
  switch (street_class) {
    case StreetClass::Primary: return base * 4.2;
    case StreetClass::Secondary: return base * 3.0;
    case StreetClass::Local: return base * 1.6;
    case StreetClass::Lane: return base;
  }
  return base;
}

void draw_area(Scene& scene, const Affine& transform, const MapView& view, const SampleArea& area, Colour fill,
               std::optional<Colour> outline) {
  std::vector<Point> pts = screen_points(view, area.points);
  fill_polygon(scene, transform, pts, fill);
  if (!outline) return;
  // The first point is repeated so the outline also strokes the closing edge; the fill above was
  // given the open list.
  if (!pts.empty()) pts.push_back(pts.front());
  stroke_polyline(scene, transform, pts, *outline, 1.0);
}

void draw_sample_basemap(Scene& scene, const Affine& transform, Rect map, const MapView& view,
                         const SampleBasemap& basemap, const MapPalette& palette) {
  // Paint order sets the stacking: land, then water and parks, then the river, then blocks over
  // all of them, then the streets on top.
  fill_solid_rect(scene, transform, map, palette.land);
  const auto areas_of = [&](AreaKind kind, Colour fill, std::optional<Colour> outline) {
    for (const SampleArea& area : basemap.areas) {
      if (area.kind == kind) draw_area(scene, transform, view, area, fill, outline);
    }
  };
  areas_of(AreaKind::Water, palette.water, std::nullopt);
  areas_of(AreaKind::Park, palette.park_fill, palette.park_edge);
  // The river is a polyline rather than an area. Its width is derived from the primary street
  // width, so it scales with zoom as the streets do.
  stroke_polyline(scene, transform, screen_points(view, basemap.river), palette.water,
                  street_width(StreetClass::Primary, view.zoom) * 3.2);
  areas_of(AreaKind::Block, palette.block_fill, palette.block_edge);

  // Each street is projected once, and both passes below reuse the result.
  std::vector<std::vector<Point>> lines;
  lines.reserve(basemap.streets.size());
  for (const SampleStreet& street : basemap.streets) lines.push_back(screen_points(view, street.points));
  // Every casing goes down before any fill, so a fill always covers the casings where streets
  // cross. Local streets get no casing; lanes do.
  for (std::size_t i = 0; i < basemap.streets.size(); ++i) {
    const StreetClass cls = basemap.streets[i].street_class;
    if (cls == StreetClass::Local) continue;
    stroke_polyline(scene, transform, lines[i], palette.road_casing, street_width(cls, view.zoom) + 2.0);
  }
  for (std::size_t i = 0; i < basemap.streets.size(); ++i) {
    const StreetClass cls = basemap.streets[i].street_class;
    // Lanes and local streets share the local-road colour.
    const Colour fill = cls == StreetClass::Primary     ? palette.primary_road
                        : cls == StreetClass::Secondary ? palette.secondary_road
                                                        : palette.local_road;
    stroke_polyline(scene, transform, lines[i], fill, street_width(cls, view.zoom));
  }
}

void draw_tile_placeholders(Scene& scene, const Affine& transform, Rect map, LatLon centre, double zoom,
                            const MapPalette& palette, Point screen_centre) {
  fill_solid_rect(scene, transform, map, palette.grid_ground);
  const Colour edge = mix_colour(palette.grid_ground, palette.grid_line, 0.85f);
  const Colour inner = mix_colour(palette.grid_ground, palette.grid_line, 0.40f);
  push_clip(scene, transform, map);
  // Only the left and top edges of each cell are drawn; the neighbouring cells' edges supply the
  // right and bottom ones. The clip cuts off cells that overhang the map.
  for (const VisibleTile& cell : visible_tiles(centre, zoom, screen_centre, map)) {
    // i = 1..3 places lines at 25, 50 and 75 percent of the cell's width and height.
    for (int i = 1; i <= 3; ++i) {
      const double x = cell.x0 + (cell.x1 - cell.x0) * i * 0.25;
      const double y = cell.y0 + (cell.y1 - cell.y0) * i * 0.25;
      stroke_segment(scene, transform, {.from = {x, cell.y0}, .to = {x, cell.y1}, .width = 0.5, .colour = inner});
      stroke_segment(scene, transform, {.from = {cell.x0, y}, .to = {cell.x1, y}, .width = 0.5, .colour = inner});
    }
    stroke_segment(scene, transform,
                   {.from = {cell.x0, cell.y0}, .to = {cell.x0, cell.y1}, .width = 1.0, .colour = edge});
    stroke_segment(scene, transform,
                   {.from = {cell.x0, cell.y0}, .to = {cell.x1, cell.y0}, .width = 1.0, .colour = edge});
  }
  // Ends the clip layer pushed above.
  scene.pop_layer();
}

void push_clip(Scene& scene, const Affine& transform, Rect clip) {
  scene.push_layer(kavra_ui::scene::BlendMode{}, 1.0f, transform, clip);
}

}  // namespace maps
