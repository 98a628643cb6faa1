#include "geo/geo.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace maps {
namespace {

double world_size(double zoom) { return std::exp2(zoom) * kTileSize; }

struct LocalM {
  double x;
  double y;
};

// Squared distance of p to the segment a..a+d, |d|² = len2.
double segment_dist2(LocalM p, LocalM a, LocalM d, double len2) {
  double px = p.x - a.x;
  double py = p.y - a.y;
  if (len2 <= std::numeric_limits<double>::epsilon()) return px * px + py * py;
  double t = std::clamp((px * d.x + py * d.y) / len2, 0.0, 1.0);
  double ex = px - t * d.x;
  double ey = py - t * d.y;
  return ex * ex + ey * ey;
}

double midpoint(double lo, double hi) {
  constexpr double half_max = std::numeric_limits<double>::max() / 2;
  if (std::abs(lo) > half_max || std::abs(hi) > half_max) return lo / 2 + hi / 2;
  return (lo + hi) / 2;
}

}  // namespace

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; everything at or above it saturates.
  constexpr double limit = 9223372036854775808.0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t rounded_i64(double value) { return saturating_i64(std::round(value)); }

WorldPx project_px(double lat, double lon, double zoom) {
  double w = world_size(zoom);
  double phi = (std::isnan(lat) ? lat : std::clamp(lat, -kLatLimit, kLatLimit)) * kDegToRad;
  double x = (lon + 180.0) / 360.0 * w;
  double y = (std::log(std::tan(phi) + 1.0 / std::cos(phi)) / -6.283185307179586 + 0.5) * w;
  return {x, y};
}

LatLon unproject_px(double x, double y, double zoom) {
  double w = world_size(zoom);
  double lon = x / w * 360.0 - 180.0;
  double n = y * -6.283185307179586 / w + std::numbers::pi;
  double lat = std::atan((std::exp(n) - std::exp(-n)) * 0.5) * kRadToDeg;
  return {lat, lon};
}

double haversine_m(LatLon a, LatLon b) {
  double dlat = (b.lat - a.lat) * kDegToRad;
  double dlon = (b.lon - a.lon) * kDegToRad;
  double s_lat = std::sin(dlat / 2);
  double s_lon = std::sin(dlon / 2);
  double h = s_lat * s_lat +
             std::cos(a.lat * kDegToRad) * std::cos(b.lat * kDegToRad) * s_lon * s_lon;
  return std::asin(std::sqrt(h)) * kEarthDiameterM;
}

double path_length_m(std::span<const LatLon> points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) total += haversine_m(points[i - 1], points[i]);
  return total;
}

std::vector<LatLon> simplify_polyline(std::span<const LatLon> points, double tolerance_m) {
  if (points.size() < 3 || !(tolerance_m > 0.0)) return {points.begin(), points.end()};

  const LatLon first = points.front();
  const double c = std::cos(first.lat * kDegToRad);
  std::vector<LocalM> local(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    local[i] = {(points[i].lon - first.lon) * kMetresPerDegree * c,
                (points[i].lat - first.lat) * kMetresPerDegree};
  }

  const std::size_t last = points.size() - 1;
  std::vector<std::uint8_t> keep(points.size(), 0);
  keep[0] = keep[last] = 1;
  const double threshold = tolerance_m * tolerance_m;

  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, last}};
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    stack.pop_back();
    if (e <= s + 1) continue;
    const LocalM a = local[s];
    const LocalM d{local[e].x - a.x, local[e].y - a.y};
    const double len2 = d.x * d.x + d.y * d.y;
    double best = -1.0;
    std::size_t farthest = s;
    for (std::size_t i = s + 1; i < e; ++i) {
      double dist2 = segment_dist2(local[i], a, d, len2);
      if (dist2 > best) {
        best = dist2;
        farthest = i;
      }
    }
    if (best > threshold) {
      keep[farthest] = 1;
      stack.emplace_back(s, farthest);
      stack.emplace_back(farthest, e);
    }
  }

  std::vector<LatLon> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

std::optional<FitView> fit_zoom(std::span<const LatLon> points, double width, double height,
                                double margin) {
  if (points.empty()) return std::nullopt;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_lat = inf, max_lat = -inf, min_lon = inf, max_lon = -inf;
  // fmin/fmax ignore a not-a-number operand, so such a coordinate sets no bound.
  for (const LatLon& p : points) {
    min_lat = std::fmin(min_lat, p.lat);
    max_lat = std::fmax(max_lat, p.lat);
    min_lon = std::fmin(min_lon, p.lon);
    max_lon = std::fmax(max_lon, p.lon);
  }
  const LatLon center{midpoint(min_lat, max_lat), midpoint(min_lon, max_lon)};

  auto available = [](double v) { return std::isnan(v) ? 64.0 : std::max(v, 64.0); };
  const double aw = available(width - 2 * margin);
  const double ah = available(height - 2 * margin);

  double zoom = 3.0;
  for (int i = 0; i < 64; ++i) {
    double z = 3.0 + 0.25 * i;
    WorldPx nw = project_px(max_lat, min_lon, z);
    WorldPx se = project_px(min_lat, max_lon, z);
    if (!(aw >= std::abs(se.x - nw.x) && ah >= std::abs(se.y - nw.y))) break;
    zoom = z;
  }
  return FitView{center, zoom};
}

std::string format_distance(double metres) {
  if (metres < 950.0) {
    std::int64_t tens = rounded_i64(metres / 10.0);
    constexpr std::int64_t lim = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t m = tens > lim    ? std::numeric_limits<std::int64_t>::max()
                     : tens < -lim ? std::numeric_limits<std::int64_t>::min()
                                   : tens * 10;
    return fmt::format("{} m", m);
  }
  return fmt::format("{:.1f} km", metres / 1000.0);
}

std::string format_duration(double seconds) {
  std::int64_t minutes = rounded_i64(seconds / 60.0);
  if (minutes < 60) return fmt::format("{} min", minutes);
  std::int64_t hours = minutes / 60;
  std::int64_t rest = minutes % 60;
  if (rest == 0) return fmt::format("{} h", hours);
  return fmt::format("{} h {} min", hours, rest);
}

ScaleBar scale_bar(LatLon center, double zoom, double max_px) {
  static constexpr std::array<double, 16> steps{1,    2,    5,     10,    20,    50,
                                                100,  200,  500,   1000,  2000,  5000,
                                                10000, 20000, 50000, 100000};
  const double m_per_px = std::cos(center.lat * kDegToRad) * kEquatorM / world_size(zoom);
  const double allowed = m_per_px * max_px;
  double chosen = 1.0;
  for (double s : steps) {
    if (s <= allowed) chosen = s;
  }
  std::string label = chosen >= 1000.0
                          ? fmt::format("{} km", static_cast<std::int64_t>(chosen / 1000.0))
                          : fmt::format("{} m", static_cast<std::int64_t>(chosen));
  return {std::move(label), chosen / m_per_px};
}

}  // namespace maps
