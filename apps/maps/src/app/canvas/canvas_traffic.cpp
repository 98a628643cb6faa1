// The traffic overlay: synthetic levels hashed from the sample streets, and their painting
// over the streets.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/canvas/canvas.h"

namespace maps::app {

namespace {

// Truncated towards zero; negative and NaN give 0, too large saturates.
std::uint64_t saturating_u64(double v) {
  // Written as !(v > 0.0) so that NaN, which fails every comparison, also gives 0.
  if (!(v > 0.0)) return 0;
  // The literal is 2^64, the first value too large for the type.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// w is in 0..99. On primary streets 80 of the 100 values are heavy or standstill, and none are
// free-flowing. Secondary streets split 35/45/20. Local streets fall through to the last line,
// which is 66 free-flowing, 26 moderate and 8 heavy. Lanes also reach the last line, though
// sample_traffic never passes one.
TrafficLevel level_for(StreetClass street_class, std::uint64_t w) {
  switch (street_class) {
    case StreetClass::Primary:
      return w < 20 ? TrafficLevel::Moderate : w < 60 ? TrafficLevel::Heavy : TrafficLevel::Standstill;
    case StreetClass::Secondary:
      return w < 35 ? TrafficLevel::Moderate : w < 80 ? TrafficLevel::Heavy : TrafficLevel::Standstill;
    case StreetClass::Local:
    case StreetClass::Lane: break;
  }
  return w < 66 ? TrafficLevel::FreeFlow : w < 92 ? TrafficLevel::Moderate : TrafficLevel::Heavy;
}

}  // namespace

TrafficOverlay sample_traffic(const SampleBasemap& basemap) {
  TrafficOverlay overlay;
  overlay.source = "sample data";
  for (const SampleStreet& street : basemap.streets) {
    const std::size_t n = street.points.size();
    // Lanes and streets with fewer than two points make no segments.
    if (street.street_class == StreetClass::Lane || n < 2) continue;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const LatLon& p = street.points[k];
      const std::uint64_t a = saturating_u64(std::abs(p.lat) * 1000.0);
      const std::uint64_t b = saturating_u64(std::abs(p.lon) * 1000.0);
      // The level is a fixed hash of the segment's first point, the street's point count and the
      // segment's index, so the same basemap always gives the same overlay. Example: a primary
      // street with 5 points, segment k = 2 starting at (51.5, 0.25): a = 51500, b = 250, h =
      // 3759500 + 4750 + 5 + 202 = 3764457, and h % 100 = 57, which is Heavy.
      const std::uint64_t h = 73 * a + 19 * b + n + 101 * k;
      overlay.segments.push_back({{p, street.points[k + 1]}, level_for(street.street_class, h % 100)});
    }
  }
  return overlay;
}

std::array<std::size_t, 4> traffic_level_counts(const TrafficOverlay& overlay) {
  std::array<std::size_t, 4> counts{};
  // The level's enum value is the index, 0..3 in declared order.
  for (const TrafficSegment& segment : overlay.segments) ++counts[static_cast<std::size_t>(segment.level)];
  return counts;
}

}  // namespace maps::app

namespace maps {

double traffic_width_factor(app::TrafficLevel level) {
  switch (level) {
    case app::TrafficLevel::FreeFlow: return 2.2;
    case app::TrafficLevel::Moderate: return 2.7;
    case app::TrafficLevel::Heavy: return 3.1;
    case app::TrafficLevel::Standstill: return 3.4;
  }
  return 2.2;
}

void draw_traffic(Scene& scene, const Affine& transform, const MapView& view, const app::TrafficOverlay& overlay,
                  const MapPalette& palette) {
  // At zoom 16 the base is 2.4, so a heavy segment is drawn 2.4 × 3.1 ≈ 7.4 px wide over a 9.4 px
  // casing.
  const double base = street_width(StreetClass::Lane, view.zoom);  // a lane is the unscaled base width
  std::vector<std::vector<Point>> lines;
  lines.reserve(overlay.segments.size());
  for (const app::TrafficSegment& segment : overlay.segments) lines.push_back(screen_points(view, segment.points));
  // All casings go first, then all fills, so where segments meet no fill is covered by a
  // neighbour's casing.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    stroke_polyline(scene, transform, lines[i], palette.traffic_casing,
                    base * traffic_width_factor(overlay.segments[i].level) + 2.0);
  }
  // Indexed by the level's enum value, so this order must match the enum.
  const std::array<Colour, 4> colours{palette.traffic_free, palette.traffic_moderate, palette.traffic_heavy,
                                      palette.traffic_standstill};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const app::TrafficLevel level = overlay.segments[i].level;
    stroke_polyline(scene, transform, lines[i], colours[static_cast<std::size_t>(level)],
                    base * traffic_width_factor(level));
  }
}

}  // namespace maps
