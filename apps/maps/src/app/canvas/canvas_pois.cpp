// Points of interest of the view: the declutter that picks which are drawn, their markers with
// category icons and labels.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "app/canvas/canvas.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps {

namespace {

// Always false when nothing is opened.
bool is_opened(const Poi& poi, const std::optional<std::string>& opened) { return opened && poi.id == *opened; }

Point poi_point(const MapView& view, const Poi& poi) { return map_view_to_screen(view, LatLon{poi.lat, poi.lon}); }

}  // namespace

// Higher numbers win the declutter in visible_poi_indices. Categories that share a number tie, and
// list order decides between them.
std::uint8_t category_priority(PlaceCategory category) {
  switch (category) {
    case PlaceCategory::Landmark:
    case PlaceCategory::Transit: return 6;
    case PlaceCategory::Museum:
    case PlaceCategory::Hospital: return 5;
    case PlaceCategory::Park: return 4;
    case PlaceCategory::Restaurant:
    case PlaceCategory::Hotel: return 3;
    case PlaceCategory::Cafe:
    case PlaceCategory::Bar: return 2;
    case PlaceCategory::Shop: return 1;
    case PlaceCategory::Other: return 0;
  }
  return 0;
}

std::vector<std::size_t> visible_poi_indices(const MapView& view, std::span<const Poi> pois,
                                             const std::optional<std::string>& opened, double min_distance) {
  std::vector<Point> points;
  points.reserve(pois.size());
  for (const Poi& poi : pois) points.push_back(poi_point(view, poi));

  // Sort order puts the opened POI first, then higher priority; the stable sort keeps list order
  // among equals.
  std::vector<std::size_t> order(pois.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool oa = is_opened(pois[a], opened), ob = is_opened(pois[b], opened);
    if (oa != ob) return oa;
    return category_priority(pois[a].category) > category_priority(pois[b].category);
  });

  // Squared distances are compared, so no square root is taken per pair.
  const double min_sq = std::max(min_distance * min_distance, 0.0);
  std::vector<std::size_t> kept;
  // A greedy pass keeps a POI only if it lies at least min_distance from every POI kept before it,
  // so each kept one blocks its lower-ranked neighbours. Example: min_distance 20, and in list
  // order a cafe at (0,0), a landmark at (10,0) and a shop at (40,0). The landmark is taken first.
  // The cafe is 10 px from it and is dropped. The shop is 30 px away and is kept, giving {1, 2}.
  for (const std::size_t i : order) {
    const bool clear = std::ranges::all_of(kept, [&](std::size_t k) {
      const double dx = points[i].x - points[k].x, dy = points[i].y - points[k].y;
      return dx * dx + dy * dy >= min_sq;
    });
    if (clear) kept.push_back(i);
  }
  // Sorting returns to list order, so drawing follows the list rather than the ranking.
  std::ranges::sort(kept);
  return kept;
}

void draw_pois(Scene& scene, const Affine& transform, TextRenderer& text, const MapView& view,
               std::span<const Poi> pois, std::span<const std::size_t> indices,
               const std::optional<std::string>& opened, const Theme& theme, const MapPalette& palette, Rect clip) {
  // Icons appear from zoom 16 and names from zoom 16.5. Below 16, markers are small plain dots.
  const bool icons = view.zoom >= 16.0;
  const bool labels = view.zoom >= 16.5;
  push_clip(scene, transform, clip);
  for (const std::size_t i : indices) {
    // Out-of-range indices are ignored. The opened POI is skipped here and drawn last, over all
    // the others.
    if (i >= pois.size() || is_opened(pois[i], opened)) continue;
    const Point p = poi_point(view, pois[i]);
    if (!kavra_ui::widget::contains(clip, p)) continue;
    draw_poi_marker(scene, transform, text, pois[i], p, false, labels, icons, theme, palette, clip);
  }
  if (opened) {
    // The opened POI is looked up in the whole list, so it is drawn even when the declutter did
    // not pick it, and it always gets its name.
    const auto it = std::ranges::find_if(pois, [&](const Poi& poi) { return poi.id == *opened; });
    if (it != pois.end()) {
      const Point p = poi_point(view, *it);
      if (kavra_ui::widget::contains(clip, p)) {
        draw_poi_marker(scene, transform, text, *it, p, true, true, icons, theme, palette, clip);
      }
    }
  }
  scene.pop_layer();
}

void draw_poi_marker(Scene& scene, const Affine& transform, TextRenderer& text, const Poi& poi, Point centre,
                     bool selected, bool label, bool icon, const Theme& theme, const MapPalette& palette, Rect clip) {
  const Colour c = category_colour(theme, poi.category);
  const double small = selected ? 8.5 : 4.5;
  const double large = selected ? 13.0 : 9.0;
  const double ring = selected ? 2.5 : 1.6;
  // Example: an unselected marker with an icon has r = 9, a shadow of radius 10.3 set 0.9 px
  // lower, and a 1.6 px light ring.
  const double r = icon ? large : small;
  const double x = centre.x, y = centre.y;
  fill_dot(scene, transform, {.centre = {x, y + 0.9}, .radius = r + 1.3, .colour = Colour{0, 0, 0, 0.32f}});
  fill_dot(scene, transform, {.centre = centre, .radius = r, .colour = c});
  stroke_ring(scene, transform, {.centre = centre, .radius = r, .width = ring, .colour = palette.marker_light});
  if (icon) draw_category_icon(scene, transform, poi.category, palette.marker_light, c, centre, r);
  if (selected)
    stroke_ring(scene, transform,
                {.centre = centre, .radius = r + 4.0, .width = 2.0, .colour = c.multiply_alpha(0.5f)});
  if (!label) return;
  const float size = selected ? 12.0f : 11.0f;
  const double w = measure_text(text, poi.name, size);
  // The name starts 6 px right of the marker's edge. ty lifts the text by 0.72 of its size, so it
  // sits about level with the centre.
  const double tx = x + r + 6.0, ty = y - 0.72 * size;
  const Rect box{tx - 4.0, ty - 1.0, tx + w + 6.0, ty + size + 3.0};
  // A label that crosses the clip's left, right or top side is dropped whole; the bottom is not
  // checked.
  if (box.x0 < clip.x0 || box.x1 > clip.x1 || box.y0 < clip.y0) return;
  fill_rounded_box(scene, transform, box, theme.background.multiply_alpha(0.74f), 4.0);
  draw_text_weighted_at(scene, text, transform, poi.name, theme.ink, tx, ty, size, 1);
}

void draw_category_icon(Scene& scene, const Affine& transform, PlaceCategory category, Colour f, Colour g, Point centre,
                        double size) {
  // Icon shapes are written in unit coordinates around the centre, with y pointing down, and
  // scaled by s = 0.58 × size. For size 9, s = 5.22 and the stroke width is w = max(1.44, 1.4) =
  // 1.44.
  const double s = 0.58 * size;
  const double w = std::max(0.16 * size, 1.4);
  const auto at = [&](double mx, double my) { return Point{centre.x + mx * s, centre.y + my * s}; };
  const auto segment = [&](double ax, double ay, double bx, double by, double width) {
    const Point a = at(ax, ay), b = at(bx, by);
    stroke_segment(scene, transform, {.from = a, .to = b, .width = width, .colour = f});
  };
  const auto box = [&](double ax, double ay, double bx, double by, double radius, Colour colour) {
    const Point a = at(ax, ay), b = at(bx, by);
    fill_rounded_box(scene, transform, {a.x, a.y, b.x, b.y}, colour, radius);
  };
  const auto dot = [&](double mx, double my, double radius) {
    const Point p = at(mx, my);
    fill_dot(scene, transform, {.centre = p, .radius = radius, .colour = f});
  };
  const auto ring = [&](double mx, double my, double radius) {
    const Point p = at(mx, my);
    stroke_ring(scene, transform, {.centre = p, .radius = radius, .width = w, .colour = f});
  };
  const auto triangle = [&](Point a, Point b, Point c) {
    const std::array<Point, 3> pts{at(a.x, a.y), at(b.x, b.y), at(c.x, c.y)};
    fill_polygon(scene, transform, pts, f);
  };
  switch (category) {
    case PlaceCategory::Landmark: {
      // Ten points, π/5 apart and alternating between outer radius 1 and inner radius 0.45, start
      // straight up and make a five-pointed star.
      std::array<Point, 10> star;
      for (std::size_t i = 0; i < star.size(); ++i) {
        const double angle = static_cast<double>(i) * std::numbers::pi / 5.0 - std::numbers::pi / 2.0;
        const double radius = i % 2 == 0 ? 1.0 : 0.45;
        star[i] = at(radius * std::cos(angle), radius * std::sin(angle));
      }
      fill_polygon(scene, transform, star, f);
      break;
    }
    case PlaceCategory::Cafe:
      box(-0.6, -0.35, 0.35, 0.45, 2.0, f);
      ring(0.5, 0.02, 0.3 * s);
      segment(-0.8, 0.68, 0.6, 0.68, w);
      break;
    case PlaceCategory::Restaurant:
      for (const double tx : {-0.68, -0.45, -0.22}) segment(tx, -0.7, tx, -0.18, w);
      segment(-0.45, -0.18, -0.45, 0.82, 1.5 * w);
      segment(0.5, -0.7, 0.5, 0.82, 1.7 * w);
      break;
    case PlaceCategory::Bar:
      triangle({-0.72, -0.55}, {0.72, -0.55}, {0.0, 0.18});
      segment(0.0, 0.18, 0.0, 0.72, w);
      segment(-0.4, 0.72, 0.4, 0.72, w);
      break;
    case PlaceCategory::Museum:
      triangle({-0.82, -0.18}, {0.82, -0.18}, {0.0, -0.78});
      for (const double cx : {-0.45, 0.0, 0.45}) segment(cx, -0.12, cx, 0.55, 1.2 * w);
      segment(-0.78, 0.66, 0.78, 0.66, 1.3 * w);
      break;
    case PlaceCategory::Park:
      segment(0.0, 0.1, 0.0, 0.8, 1.4 * w);
      dot(0.0, -0.2, 0.62 * s);
      break;
    case PlaceCategory::Transit:
      box(-0.6, -0.72, 0.6, 0.5, 2.5, f);
      // The two windows are boxes in the background colour g, laid over the body.
      box(-0.42, -0.5, -0.06, -0.06, 1.5, g);
      box(0.06, -0.5, 0.42, -0.06, 1.5, g);
      dot(-0.32, 0.62, 0.16 * s);
      dot(0.32, 0.62, 0.16 * s);
      break;
    case PlaceCategory::Hotel:
      segment(-0.72, -0.5, -0.72, 0.5, 1.4 * w);
      box(-0.72, 0.08, 0.78, 0.46, 2.0, f);
      box(-0.5, -0.2, -0.08, 0.12, 2.0, f);
      break;
    case PlaceCategory::Shop:
      ring(0.0, -0.22, 0.32 * s);
      box(-0.6, -0.18, 0.6, 0.72, 2.5, f);
      break;
    case PlaceCategory::Hospital:
      // Two crossing boxes that span the full ±1 of the unit frame.
      box(-1.0, -0.32, 1.0, 0.32, 1.5, f);
      box(-0.32, -1.0, 0.32, 1.0, 1.5, f);
      break;
    case PlaceCategory::Other: dot(0.0, 0.0, 0.4 * s); break;
  }
}

}  // namespace maps
