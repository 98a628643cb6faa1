#pragma once
// The painters of the map canvas: everything drawn on the map itself, below the controls and
// panels. Each appends to the scene under the frame's transform; positions go to the screen
// through the frame's `MapView`, and nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/canvas/traffic.h"
#include "app/paint/map_view.h"
#include "app/paint/palette.h"
#include "app/paint/primitives.h"
#include "model/model.h"
#include "net/service_records.h"
#include "sample/sample_basemap.h"

namespace maps {

std::vector<Point> screen_points(const MapView& view, std::span<const LatLon> points);
double street_width(StreetClass street_class, double zoom);
// Filled as one polygon; with an outline, stroked closed at width 1.
void draw_area(Scene& scene, const Affine& transform, const MapView& view, const SampleArea& area, Colour fill,
               std::optional<Colour> outline);

void draw_sample_basemap(Scene& scene, const Affine& transform, Rect map, const MapView& view,
                         const SampleBasemap& basemap, const MapPalette& palette);
// The tile grid of the view in quarter lines, drawn where neither tiles nor sample streets are.
void draw_tile_placeholders(Scene& scene, const Affine& transform, Rect map, LatLon centre, double zoom,
                            const MapPalette& palette, Point screen_centre);

double traffic_width_factor(app::TrafficLevel level);
void draw_traffic(Scene& scene, const Affine& transform, const MapView& view, const app::TrafficOverlay& overlay,
                  const MapPalette& palette);

void draw_route(Scene& scene, const Affine& transform, const MapView& view, const Route& route,
                const MapPalette& palette);
void draw_transit_journey(Scene& scene, const Affine& transform, const MapView& view, const TransitJourney& journey,
                          const Theme& theme, const MapPalette& palette, Rect clip);

std::uint8_t category_priority(PlaceCategory category);
// The points of interest that keep `min_distance` pixels apart, the opened one first, then by
// category priority and list order; answered in ascending index order.
std::vector<std::size_t> visible_poi_indices(const MapView& view, std::span<const Poi> pois,
                                             const std::optional<std::string>& opened, double min_distance);
void draw_pois(Scene& scene, const Affine& transform, TextRenderer& text, const MapView& view,
               std::span<const Poi> pois, std::span<const std::size_t> indices,
               const std::optional<std::string>& opened, const Theme& theme, const MapPalette& palette, Rect clip);
void draw_poi_marker(Scene& scene, const Affine& transform, TextRenderer& text, const Poi& poi, Point centre,
                     bool selected, bool label, bool icon, const Theme& theme, const MapPalette& palette, Rect clip);
void draw_category_icon(Scene& scene, const Affine& transform, PlaceCategory category, Colour foreground,
                        Colour background, Point centre, double size);

// A pin whose round head of radius `r` has its centre `h` above the tip.
Path pin_path(Point tip, double r, double h);
void draw_pin(Scene& scene, const Affine& transform, const MapPalette& palette, Colour colour, Point tip,
              bool selected);
void draw_place_markers(Scene& scene, const Affine& transform, TextRenderer& text, const MapView& view,
                        const MapModel& model, const Theme& theme, const MapPalette& palette, Rect clip);

// The bar ends at `right`, 26 px above the map's bottom.
void draw_scale_bar(Scene& scene, const Affine& transform, TextRenderer& text, Rect map, const MapModel& model,
                    const Theme& theme, double right);

// A clip layer of the rectangle at full opacity; the caller pops it.
void push_clip(Scene& scene, const Affine& transform, Rect clip);

}  // namespace maps
