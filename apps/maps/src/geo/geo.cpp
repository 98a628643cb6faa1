#include "geo/geo.h"

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

namespace maps {
namespace {

double world_size(double zoom) { return std::exp2(zoom) * kTileSize; }

// Lanes of doubles: two fill an SSE2 register (or the target's own 128-bit vector), four an
// AVX2 one. The divider takes about as long for four lanes as for two, so the wide scan runs
// where the processor has it. Helpers taking the lanes are always inlined into the scan of
// their width, which is compiled for that width.
using Lanes2 = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));
// Points per block of the farthest-point scan: the block's distances stay in L1 for the
// rare second look.
constexpr std::size_t kBlock = 32;

template <class V>
constexpr std::size_t kLanes = sizeof(V) / sizeof(double);

template <class V>
[[gnu::always_inline]] inline void load_lanes(const double* p, V& v) {
  std::memcpy(&v, p, sizeof v);
}

// Clamped to 0 … 1 as std::clamp does: a not-a-number stays so, -0 stays -0.
[[gnu::always_inline]] inline void clamp_unit(double& t) { t = std::clamp(t, 0.0, 1.0); }

[[gnu::always_inline]] inline void clamp_unit(Lanes2& t) {
#if defined(__SSE2__)
  // maxpd(a, b) is a > b ? a : b and minpd(a, b) is a < b ? a : b, lane by lane: the
  // scalar clamp exactly, in two instructions.
  t = _mm_min_pd(_mm_set1_pd(1.0), _mm_max_pd(_mm_setzero_pd(), t));
#else
  const Lanes2 zero{};
  const Lanes2 one = zero + 1.0;
  const Lanes2 low = zero > t ? zero : t;
  t = one < low ? one : low;
#endif
}

// The same selections as maxpd and minpd, which the wide scan compiles them to.
[[gnu::always_inline]] inline void clamp_unit(Lanes4& t) {
  const Lanes4 zero{};
  const Lanes4 one = zero + 1.0;
  const Lanes4 low = zero > t ? zero : t;
  t = one < low ? one : low;
}

// The range's segment a..a+d in local metres, |d|² = len2.
struct Segment {
  double ax, ay, dx, dy, len2;
};

// Squared distance of (x, y) to the segment, or to a when the segment has no length. The
// same template serves one point and a vector of lanes, so both take the same operations
// in the same order and give bit-identical results.
template <bool kToPoint, class T>
[[gnu::always_inline]] inline void segment_dist2(const T& x, const T& y, const Segment& s, T& d2) {
  const T px = x - s.ax;
  const T py = y - s.ay;
  if constexpr (kToPoint) {
    d2 = px * px + py * py;
  } else {
    T t = (px * s.dx + py * s.dy) / s.len2;
    clamp_unit(t);
    const T ex = x - (s.ax + t * s.dx);
    const T ey = y - (s.ay + t * s.dy);
    d2 = ex * ex + ey * ey;
  }
}

struct Farthest {
  double dist2;
  std::size_t index;
};

// The first point strictly inside s..e at the largest squared distance; a not-a-number
// distance never wins, and dist2 stays -1 when no distance compares. Blocks are scanned
// for their largest distance only; a block that beats the best so far is searched again
// for the first point at that distance, so ties keep the earlier point as a plain scan
// would.
template <bool kToPoint, class V>
[[gnu::always_inline]] inline Farthest farthest_point(const double* xs, const double* ys, std::size_t s, std::size_t e,
                                                      const Segment& seg) {
  constexpr std::size_t lanes = kLanes<V>;
  Farthest f{-1.0, s};
  std::size_t i = s + 1;
  double block[kBlock];
  while (e - i >= lanes) {
    const std::size_t count = std::min(kBlock, (e - i) / lanes * lanes);
    V most = V{} - 1.0;
    for (std::size_t k = 0; k < count; k += lanes) {
      V x, y, d2;
      load_lanes(xs + i + k, x);
      load_lanes(ys + i + k, y);
      segment_dist2<kToPoint>(x, y, seg, d2);
      std::memcpy(block + k, &d2, sizeof d2);
      most = d2 > most ? d2 : most;
    }
    double block_most = most[0];
    for (std::size_t k = 1; k < lanes; ++k) block_most = most[k] > block_most ? most[k] : block_most;
    if (block_most > f.dist2) {
      std::size_t k = 0;
      while (block[k] != block_most) ++k;
      f = {block_most, i + k};
    }
    i += count;
  }
  for (; i < e; ++i) {
    double d2;
    segment_dist2<kToPoint>(xs[i], ys[i], seg, d2);
    if (d2 > f.dist2) f = {d2, i};
  }
  return f;
}

Farthest farthest_narrow(const double* xs, const double* ys, std::size_t s, std::size_t e, const Segment& seg) {
  return seg.len2 <= std::numeric_limits<double>::epsilon() ? farthest_point<true, Lanes2>(xs, ys, s, e, seg)
                                                            : farthest_point<false, Lanes2>(xs, ys, s, e, seg);
}

#if defined(__x86_64__)
// Without fused multiply-adds, so every lane rounds as the narrow scan and the plain
// arithmetic do.
[[gnu::target("avx2")]] Farthest farthest_wide(const double* xs, const double* ys, std::size_t s, std::size_t e,
                                               const Segment& seg) {
  return seg.len2 <= std::numeric_limits<double>::epsilon() ? farthest_point<true, Lanes4>(xs, ys, s, e, seg)
                                                            : farthest_point<false, Lanes4>(xs, ys, s, e, seg);
}
#endif

using FarthestScan = Farthest (*)(const double*, const double*, std::size_t, std::size_t, const Segment&);

FarthestScan farthest_scan() {
#if defined(__x86_64__)
  static const FarthestScan scan = __builtin_cpu_supports("avx2") ? farthest_wide : farthest_narrow;
  return scan;
#else
  return farthest_narrow;
#endif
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
  double h = s_lat * s_lat + std::cos(a.lat * kDegToRad) * std::cos(b.lat * kDegToRad) * s_lon * s_lon;
  return std::asin(std::sqrt(h)) * kEarthDiameterM;
}

double path_length_m(std::span<const LatLon> points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) total += haversine_m(points[i - 1], points[i]);
  return total;
}

std::vector<LatLon> simplify_polyline(std::span<const LatLon> points, double tolerance_m) {
  if (points.size() < 3 || !(tolerance_m > 0.0)) return {points.begin(), points.end()};

  // Local metres around the first point, one array per axis so that lanes load together;
  // one uninitialised block holds both.
  const std::size_t n = points.size();
  const LatLon first = points.front();
  const double c = std::cos(first.lat * kDegToRad);
  const auto local = std::make_unique_for_overwrite<double[]>(2 * n);
  double* const xs = local.get();
  double* const ys = xs + n;
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = (points[i].lon - first.lon) * kMetresPerDegree * c;
    ys[i] = (points[i].lat - first.lat) * kMetresPerDegree;
  }

  const std::size_t last = n - 1;
  std::vector<std::uint8_t> keep(n, 0);
  keep[0] = keep[last] = 1;
  std::size_t kept = 2;
  const double threshold = tolerance_m * tolerance_m;

  const FarthestScan scan = farthest_scan();
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, last}};
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    stack.pop_back();
    if (e <= s + 1) continue;
    const double dx = xs[e] - xs[s];
    const double dy = ys[e] - ys[s];
    const Segment seg{xs[s], ys[s], dx, dy, dx * dx + dy * dy};
    const Farthest f = scan(xs, ys, s, e, seg);
    if (f.dist2 > threshold) {
      keep[f.index] = 1;
      ++kept;
      stack.emplace_back(s, f.index);
      stack.emplace_back(f.index, e);
    }
  }

  std::vector<LatLon> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

std::optional<FitView> fit_zoom(std::span<const LatLon> points, double width, double height, double margin) {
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
  static constexpr std::array<double, 16> steps{1,   2,    5,    10,   20,    50,    100,   200,
                                                500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
  const double m_per_px = std::cos(center.lat * kDegToRad) * kEquatorM / world_size(zoom);
  const double allowed = m_per_px * max_px;
  double chosen = 1.0;
  for (double s : steps) {
    if (s <= allowed) chosen = s;
  }
  std::string label = chosen >= 1000.0 ? fmt::format("{} km", static_cast<std::int64_t>(chosen / 1000.0))
                                       : fmt::format("{} m", static_cast<std::int64_t>(chosen));
  return {std::move(label), chosen / m_per_px};
}

}  // namespace maps
