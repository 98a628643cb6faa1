#include "geo/geo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace maps {
namespace {

struct TextCase {
  double in;
  const char* text;
};

class DistanceText : public testing::TestWithParam<TextCase> {};

TEST_P(DistanceText, MatchesTable) { EXPECT_EQ(format_distance(GetParam().in), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, DistanceText,
                         testing::Values(TextCase{944, "940 m"}, TextCase{945, "950 m"}, TextCase{949, "950 m"},
                                         TextCase{950, "0.9 km"}, TextCase{1049, "1.0 km"}, TextCase{1050, "1.1 km"},
                                         TextCase{12345, "12.3 km"}, TextCase{0, "0 m"}, TextCase{-5, "-10 m"},
                                         // an exact tie goes to the even digit
                                         TextCase{1250, "1.2 km"}, TextCase{1750, "1.8 km"}));

TEST(DistanceTextSaturation, HugeNegativeDoesNotOverflow) {
  EXPECT_EQ(format_distance(-1e300), "-9223372036854775808 m");
}

class DurationText : public testing::TestWithParam<TextCase> {};

TEST_P(DurationText, MatchesTable) { EXPECT_EQ(format_duration(GetParam().in), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, DurationText,
                         testing::Values(TextCase{29, "0 min"}, TextCase{30, "1 min"}, TextCase{3569, "59 min"},
                                         TextCase{3570, "1 h"}, TextCase{5400, "1 h 30 min"}, TextCase{7170, "2 h"},
                                         TextCase{-30, "-1 min"}, TextCase{std::nan(""), "0 min"}));

TEST(ScaleBarTest, MunichAtDefaultZoom) {
  ScaleBar bar = scale_bar({48.1371, 11.5754}, 14.4, 110);
  EXPECT_EQ(bar.label, "500 m");
  EXPECT_NEAR(bar.length_px, 103.47, 0.01);
}

TEST(ScaleBarTest, WholeWorldGivesLongestStepUnderOnePixel) {
  ScaleBar bar = scale_bar({0, 0}, 0, 110);
  EXPECT_EQ(bar.label, "100 km");
  EXPECT_LT(bar.length_px, 1.0);
}

TEST(ScaleBarTest, FallsBackToOneMetreLongerThanAsked) {
  ScaleBar bar = scale_bar({48.1371, 11.5754}, 22, 2);
  EXPECT_EQ(bar.label, "1 m");
  EXPECT_GT(bar.length_px, 2.0);
}

TEST(Projection, ClampsPolesToTheWorldEdges) {
  const double w = 256.0 * std::exp2(5.5);
  EXPECT_EQ(project_px(90, 0, 5.5).y, project_px(85.05112878, 0, 5.5).y);
  EXPECT_EQ(project_px(-90, 0, 5.5).y, project_px(-85.05112878, 0, 5.5).y);
  EXPECT_NEAR(project_px(90, 0, 5.5).y, 0.0, 1e-6);
  EXPECT_NEAR(project_px(-90, 0, 5.5).y, w, 1e-6);
  EXPECT_NEAR(project_px(0, 200, 0).x, 256.0 * 380 / 360, 1e-9);  // not wrapped
}

struct RoundTrip {
  double lat, lon, zoom;
};

class ProjectionRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ProjectionRoundTrip, UnprojectGivesThePositionBack) {
  auto [lat, lon, zoom] = GetParam();
  WorldPx px = project_px(lat, lon, zoom);
  LatLon back = unproject_px(px.x, px.y, zoom);
  EXPECT_NEAR(back.lat, lat, 1e-9);
  EXPECT_NEAR(back.lon, lon, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectionRoundTrip,
                         testing::Values(RoundTrip{48.1371, 11.5754, 14.4}, RoundTrip{0, 0, 0},
                                         RoundTrip{-33.86, 151.2, 3.25}, RoundTrip{85.0, -179.9, 19},
                                         RoundTrip{-85.0, 179.9, 7.7}));

TEST(Distance, KnownPairs) {
  // One degree of latitude on the sphere is the table's metres per degree.
  EXPECT_NEAR(haversine_m({0, 0}, {1, 0}), 111319.49079327358, 1e-6);
  EXPECT_EQ(haversine_m({48.1, 11.5}, {48.1, 11.5}), 0.0);
  EXPECT_NEAR(haversine_m({0, 0}, {0, 180}), 12756274.0 * M_PI / 2, 1e-3);
}

TEST(Distance, PathLengthSumsLegsAndIsZeroForShortLists) {
  std::vector<LatLon> path{{0, 0}, {1, 0}, {1, 1}};
  EXPECT_DOUBLE_EQ(path_length_m(path), haversine_m(path[0], path[1]) + haversine_m(path[1], path[2]));
  EXPECT_EQ(path_length_m(std::vector<LatLon>{}), 0.0);
  EXPECT_EQ(path_length_m(std::vector<LatLon>{{1, 1}}), 0.0);
}

// Positions a given number of metres east and north of a base point, in the simplifier's
// own local metres.
LatLon offset_m(double east, double north) {
  const LatLon base{48.0, 11.0};
  const double c = std::cos(base.lat * kDegToRad);
  return {base.lat + north / kMetresPerDegree, base.lon + east / (kMetresPerDegree * c)};
}

// A line from the origin back to the origin whose points from `first_far` on (all but the
// last) sit at one far position; the points before it repeat the origin.
std::vector<LatLon> equal_far_points(std::size_t n, std::size_t first_far) {
  std::vector<LatLon> line(n, offset_m(0, 0));
  for (std::size_t i = first_far; i + 1 < n; ++i) line[i] = offset_m(50, 50);
  return line;
}

struct SimplifyCase {
  const char* name;
  std::vector<LatLon> in;
  double tolerance;
  std::vector<std::size_t> kept;  // indices of `in`
};

class Simplify : public testing::TestWithParam<SimplifyCase> {};

TEST_P(Simplify, KeepsTheExpectedPoints) {
  const SimplifyCase& c = GetParam();
  std::vector<LatLon> want;
  for (std::size_t i : c.kept) want.push_back(c.in[i]);
  EXPECT_EQ(simplify_polyline(c.in, c.tolerance), want);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Simplify,
    testing::Values(
        SimplifyCase{"two_points", {offset_m(0, 0), offset_m(100, 50)}, 3, {0, 1}},
        SimplifyCase{"zero_tolerance_keeps_all", {offset_m(0, 0), offset_m(50, 0), offset_m(100, 0)}, 0, {0, 1, 2}},
        SimplifyCase{
            "negative_tolerance_keeps_all", {offset_m(0, 0), offset_m(50, 0), offset_m(100, 0)}, -1, {0, 1, 2}},
        SimplifyCase{"collinear_dropped", {offset_m(0, 0), offset_m(50, 0), offset_m(100, 0)}, 3, {0, 2}},
        SimplifyCase{"ends_kept_when_all_close",
                     {offset_m(0, 0), offset_m(30, 1), offset_m(60, -1), offset_m(100, 0)},
                     3,
                     {0, 3}},
        // Both interior points lie 10 m off; taking the earlier one leaves the later 6.2 m
        // off its new segment (dropped), taking the later would leave the earlier 7.1 m off.
        SimplifyCase{"tie_keeps_earlier",
                     {offset_m(0, 0), offset_m(20, 10), offset_m(70, 10), offset_m(100, 0)},
                     6.5,
                     {0, 1, 3}},
        SimplifyCase{"far_points_split_and_recurse",
                     {offset_m(0, 0), offset_m(25, 20), offset_m(50, 0), offset_m(75, 20), offset_m(100, 0)},
                     3,
                     {0, 1, 2, 3, 4}},
        SimplifyCase{
            "closed_loop_measures_from_start", {offset_m(0, 0), offset_m(50, 50), offset_m(0, 0)}, 3, {0, 1, 2}},
        // Every point from 35 to 98 is the same far point: the first of them wins, whatever
        // lane or block of the scan it falls in.
        SimplifyCase{"equal_far_points_keep_the_first", equal_far_points(100, 35), 3, {0, 35, 99}}),
    [](const auto& info) { return std::string(info.param.name); });

// The simplifier's measure written out plainly: local metres around the first point and the
// squared distance of point i to the segment s..e.
struct PlainLocal {
  std::vector<double> x, y;

  explicit PlainLocal(const std::vector<LatLon>& points) {
    const double c = std::cos(points[0].lat * kDegToRad);
    for (const LatLon& p : points) {
      x.push_back((p.lon - points[0].lon) * kMetresPerDegree * c);
      y.push_back((p.lat - points[0].lat) * kMetresPerDegree);
    }
  }

  double dist2(std::size_t i, std::size_t s, std::size_t e) const {
    const double dx = x[e] - x[s];
    const double dy = y[e] - y[s];
    const double len2 = dx * dx + dy * dy;
    if (len2 <= std::numeric_limits<double>::epsilon()) {
      return (x[i] - x[s]) * (x[i] - x[s]) + (y[i] - y[s]) * (y[i] - y[s]);
    }
    const double t = std::clamp(((x[i] - x[s]) * dx + (y[i] - y[s]) * dy) / len2, 0.0, 1.0);
    const double ex = x[i] - (x[s] + t * dx);
    const double ey = y[i] - (y[s] + t * dy);
    return ex * ex + ey * ey;
  }
};

// The simplification step by step as a plain scan, the measure the fast one must match.
std::vector<LatLon> plain_simplify(const std::vector<LatLon>& points, double tolerance) {
  const std::size_t n = points.size();
  if (n < 3 || !(tolerance > 0.0)) return points;
  const PlainLocal local(points);
  std::vector<bool> keep(n, false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    stack.pop_back();
    if (e <= s + 1) continue;
    double best = -1.0;
    std::size_t farthest = s;
    for (std::size_t i = s + 1; i < e; ++i) {
      const double d2 = local.dist2(i, s, e);
      if (d2 > best) {
        best = d2;
        farthest = i;
      }
    }
    if (best > tolerance * tolerance) {
      keep[farthest] = true;
      stack.emplace_back(s, farthest);
      stack.emplace_back(farthest, e);
    }
  }
  std::vector<LatLon> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  return out;
}

// Lines in local metres (east, north) around a random base; each kind stresses one way the
// scan can go wrong.
enum class LineKind { Noisy, Smooth, FewPositions, Collinear, ClosedLoop, WithNaN };

std::vector<LatLon> random_line(LineKind kind, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const std::size_t n = std::uniform_int_distribution<std::size_t>(3, 2500)(rng);
  const LatLon base{70.0 * unit(rng), 170.0 * unit(rng)};
  const double c = std::cos(base.lat * kDegToRad);
  auto at = [&](double east, double north) {
    return LatLon{base.lat + north / kMetresPerDegree, base.lon + east / (kMetresPerDegree * c)};
  };
  std::vector<LatLon> line;
  switch (kind) {
    case LineKind::Noisy:
    case LineKind::WithNaN:
      for (std::size_t i = 0; i < n; ++i) {
        line.push_back(at(i * 4.5 + 4.0 * unit(rng), i * 2.0 + 4.0 * unit(rng)));
      }
      if (kind == LineKind::WithNaN) {
        for (std::size_t k = 0; k < 1 + n / 50; ++k) {
          const std::size_t i = std::uniform_int_distribution<std::size_t>(1, n - 2)(rng);
          (k % 2 ? line[i].lat : line[i].lon) = std::nan("");
        }
      }
      break;
    case LineKind::Smooth: {
      const double wave = 5.0 + 200.0 * (unit(rng) + 1.0);
      for (std::size_t i = 0; i < n; ++i) line.push_back(at(i * 3.0, wave * std::sin(i / 40.0)));
      break;
    }
    case LineKind::FewPositions: {
      // Repeated positions give exactly equal distances anywhere in the scan.
      std::vector<LatLon> pool;
      for (int k = 0; k < 2 + static_cast<int>(rng() % 5); ++k) {
        pool.push_back(at(100.0 * unit(rng), 100.0 * unit(rng)));
      }
      for (std::size_t i = 0; i < n; ++i) line.push_back(pool[rng() % pool.size()]);
      break;
    }
    case LineKind::Collinear:
      // Evenly spaced in degrees, with a few points off the line and runs of repeats.
      for (std::size_t i = 0; i < n; ++i) {
        const double off = rng() % 97 == 0 ? 20.0 * unit(rng) : 0.0;
        line.push_back(at(i * 7.0 - off, i * 3.0 + off));
        if (rng() % 13 == 0) line.push_back(line.back());
      }
      break;
    case LineKind::ClosedLoop:
      for (std::size_t i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        line.push_back(at(300.0 * std::cos(a) + unit(rng), 300.0 * std::sin(a) + unit(rng)));
      }
      line.push_back(line.front());
      break;
  }
  return line;
}

class SimplifyMatchesPlainScan : public testing::TestWithParam<LineKind> {};

TEST_P(SimplifyMatchesPlainScan, OverManySeeds) {
  constexpr std::array tolerances{3.0, 3.0, 0.25, 12.0};
  for (unsigned seed = 0; seed < 160; ++seed) {
    std::mt19937 rng(seed * 7919 + static_cast<unsigned>(GetParam()));
    const std::vector<LatLon> line = random_line(GetParam(), rng);
    const double tolerance = tolerances[seed % tolerances.size()];
    ASSERT_EQ(simplify_polyline(line, tolerance), plain_simplify(line, tolerance))
        << "seed " << seed << ", " << line.size() << " points, tolerance " << tolerance;
  }
}

// A point exactly at the tolerance (to the last bit of the squared distance) is dropped, one
// just beyond it kept: the distance must be computed exactly as defined. The line first
// splits at its far second point, so the point under test is measured against a segment
// that does not start at the origin of the local metres.
TEST(SimplifyThreshold, StrictOnTheExactDistance) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int checked = 0;
  for (int round = 0; round < 4000; ++round) {
    const double ax = 200.0 * unit(rng), ay = 2000.0 + 500.0 * unit(rng);
    const double bx = 200.0 * unit(rng), by = 60.0 * unit(rng);
    const double u = 0.1 + 0.8 * unit(rng);
    const std::vector<LatLon> line{
        offset_m(0, 0), offset_m(ax, ay),
        offset_m(ax + u * (bx - ax) + 60.0 * (unit(rng) - 0.5), ay + u * (by - ay) + 60.0 * (unit(rng) - 0.5)),
        offset_m(bx, by)};
    const double d2 = PlainLocal(line).dist2(2, 1, 3);
    const double at = std::sqrt(d2);
    const double below = std::nextafter(at, 0.0);
    if (at * at != d2 || !(below * below < d2)) continue;
    ++checked;
    const std::vector<LatLon> without{line[0], line[1], line[3]};
    ASSERT_EQ(simplify_polyline(line, at), without) << "round " << round;
    ASSERT_EQ(simplify_polyline(line, below), line) << "round " << round;
  }
  EXPECT_GT(checked, 1000);
}

std::string line_kind_name(const testing::TestParamInfo<LineKind>& info) {
  constexpr std::array names{"noisy", "smooth", "few_positions", "collinear", "closed_loop", "with_nan"};
  return names[static_cast<std::size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, SimplifyMatchesPlainScan,
                         testing::Values(LineKind::Noisy, LineKind::Smooth, LineKind::FewPositions, LineKind::Collinear,
                                         LineKind::ClosedLoop, LineKind::WithNaN),
                         line_kind_name);

struct FitCase {
  const char* name;
  std::vector<LatLon> points;
  double width, height, margin;
  LatLon center;
  double zoom;
};

class FitZoom : public testing::TestWithParam<FitCase> {};

TEST_P(FitZoom, MatchesTable) {
  const FitCase& c = GetParam();
  auto view = fit_zoom(c.points, c.width, c.height, c.margin);
  ASSERT_TRUE(view.has_value());
  EXPECT_DOUBLE_EQ(view->center.lat, c.center.lat);
  EXPECT_DOUBLE_EQ(view->center.lon, c.center.lon);
  EXPECT_EQ(view->zoom, c.zoom);
}

// Span that is exactly aw pixels wide at zoom z: longitude span = aw / (256 * 2^z) * 360.
constexpr double span_deg(double px, double z) { return px / (256.0 * (1 << static_cast<int>(z))) * 360.0; }

INSTANTIATE_TEST_SUITE_P(
    Cases, FitZoom,
    testing::Values(
        FitCase{"single_point", {{48.1, 11.5}}, 800, 600, 40, {48.1, 11.5}, 18.75},
        FitCase{"world_too_wide", {{0, -170}, {0, 170}}, 800, 600, 40, {0, 0}, 3.0},
        FitCase{"exact_width_fits_at_ten",
                {{0, 0}, {0, span_deg(500, 10)}},
                600,
                600,
                50,
                {0, span_deg(500, 10) / 2},
                10.0},
        // 100 - 2 * 40 = 20 is raised to 64 px: 64 px at zoom 12 fits, 12.25 does not.
        FitCase{"narrow_raised_to_64", {{0, 0}, {0, span_deg(64, 12)}}, 100, 2000, 40, {0, span_deg(64, 12) / 2}, 12.0},
        FitCase{"nan_skipped", {{std::nan(""), 5}, {1, std::nan("")}, {1, 5}}, 800, 600, 0, {1, 5}, 18.75}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitZoomEmpty, NoPointsGiveNone) { EXPECT_FALSE(fit_zoom({}, 800, 600, 10).has_value()); }

TEST(FitZoomCentre, HugeBoundsDoNotOverflow) {
  const double big = std::numeric_limits<double>::max();
  auto view = fit_zoom(std::vector<LatLon>{{0, big}, {0, big * 0.75}}, 800, 600, 0);
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(std::isfinite(view->center.lon));
}

TEST(Saturating, ConvertsToTheRangeEnds) {
  EXPECT_EQ(saturating_i64(std::nan("")), 0);
  EXPECT_EQ(saturating_i64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_i64(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(rounded_i64(2.5), 3);
  EXPECT_EQ(rounded_i64(-2.5), -3);
}

}  // namespace
}  // namespace maps
