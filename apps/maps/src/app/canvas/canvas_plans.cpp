// The active plans on the map: the road route with its two ends, and the chosen transit
// journey with its lines, walking dashes and stops.
#include <algorithm>
#include <cmath>

#include "app/canvas/canvas.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps {

namespace {

constexpr Colour kBlack{0, 0, 0, 1};
// Walking dashes repeat every 11 px: 6 px drawn, then a 5 px gap.
constexpr double kDashPeriod = 11.0;
constexpr double kDashLength = 6.0;

// Dashes are measured per polyline segment, so the pattern restarts at every vertex. On a 25 px
// segment the dashes cover 0–6, 11–17 and 22–25, the last one cut short at the segment's end.
void draw_walk_dashes(Scene& scene, const Affine& transform, std::span<const Point> pts, Colour colour) {
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point p0 = pts[i], p1 = pts[i + 1];
    const double d = std::hypot(p1.x - p0.x, p1.y - p0.y);
    // Skips near-zero segments, whose unit direction would divide by almost nothing.
    if (d < 0.001) continue;
    const double ux = (p1.x - p0.x) / d, uy = (p1.y - p0.y) / d;
    for (std::size_t j = 0; kDashPeriod * static_cast<double>(j) < d; ++j) {
      const double start = kDashPeriod * static_cast<double>(j);
      const double end = std::min(start + kDashLength, d);
      stroke_segment(scene, transform,
                     {.from = {p0.x + ux * start, p0.y + uy * start},
                      .to = {p0.x + ux * end, p0.y + uy * end},
                      .width = 3.0,
                      .colour = colour});
    }
  }
}

}  // namespace

void draw_route(Scene& scene, const Affine& transform, const MapView& view, const Route& route,
                const MapPalette& palette) {
  const std::vector<Point> pts = screen_points(view, route.geometry);
  // A route with fewer than two points draws nothing, not even its end markers.
  if (pts.size() < 2) return;
  // The wider casing goes first, so the route line shows a 1.75 px border on each side.
  stroke_polyline(scene, transform, pts, palette.route_casing, 9.0);
  stroke_polyline(scene, transform, pts, palette.route, 5.5);
  const Point start = pts.front(), end = pts.back();
  // The start is a light dot ringed in the route colour and the end a route-coloured dot ringed in
  // light, so the two ends look different.
  fill_dot(scene, transform, {.centre = start, .radius = 7.0, .colour = palette.marker_light});
  stroke_ring(scene, transform, {.centre = start, .radius = 7.0, .width = 3.0, .colour = palette.route});
  fill_dot(scene, transform, {.centre = end, .radius = 7.0, .colour = palette.route});
  stroke_ring(scene, transform, {.centre = end, .radius = 7.0, .width = 2.5, .colour = palette.marker_light});
}

void draw_transit_journey(Scene& scene, const Affine& transform, const MapView& view, const TransitJourney& journey,
                          const Theme& theme, const MapPalette& palette, Rect clip) {
  push_clip(scene, transform, clip);
  std::vector<std::vector<Point>> lines;
  lines.reserve(journey.legs.size());
  for (const TransitLeg& leg : journey.legs) lines.push_back(screen_points(view, leg.geometry));
  // The first pass draws every leg's line. Stops come in a second pass, so they lie over all the
  // lines, including those of later legs.
  for (std::size_t i = 0; i < journey.legs.size(); ++i) {
    if (lines[i].size() < 2) continue;
    const TransitLeg& leg = journey.legs[i];
    const Colour c = leg_colour(theme, leg);
    if (leg.mode == TransitMode::Walk) {
      draw_walk_dashes(scene, transform, lines[i], c.multiply_alpha(0.9f));
      continue;
    }
    // The casing is the leg colour mixed with black.
    stroke_polyline(scene, transform, lines[i], mix_colour(c, kBlack, 0.45f), 8.0);
    stroke_polyline(scene, transform, lines[i], c, 5.0);
  }
  for (std::size_t i = 0; i < journey.legs.size(); ++i) {
    const TransitLeg& leg = journey.legs[i];
    // Only emptiness is checked here, so a leg with a single point still gets a stop dot, although
    // no line was drawn for it.
    if (leg.mode == TransitMode::Walk || lines[i].empty()) continue;
    const Colour c = leg_colour(theme, leg);
    for (const Point stop : {lines[i].front(), lines[i].back()}) {
      if (!kavra_ui::widget::contains(clip, stop)) continue;
      fill_dot(scene, transform, {.centre = stop, .radius = 5.0, .colour = palette.marker_light});
      stroke_ring(scene, transform, {.centre = stop, .radius = 5.0, .width = 2.5, .colour = c});
    }
  }
  scene.pop_layer();
}

}  // namespace maps
