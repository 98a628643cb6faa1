/*
 * Generates a fixed sample city in grid units turned into degrees by sample_point: a river line,
 * three park ovals and a pond, random blocks on cells clear of parks and river, and a street grid
 * with primaries, an avenue and a ring. All randomness comes from one SampleRng made in
 * sample_basemap, drawn in a fixed order: park and pond blobs, then blocks, then streets. Moving a
 * call or adding a draw changes every shape after it.
 */
#include "sample/sample_basemap.h"

#include <cmath>
#include <numbers>

#include "sample/sample_grid.h"

namespace maps {
namespace {

struct GridPoint {
  double x;
  double y;
};

// Blocks keep off the three parks: centre and radius in grid units.
struct Clearing {
  double x;
  double y;
  double r;
};
// Centres match the three parks in sample_basemap, each radius a little above that park's larger
// radius (2.6 against 2.4, 1.8 against 1.6, 1.5 against 1.3).
constexpr Clearing kClearings[] = {{1.5, 5.5, 2.6}, {-6.0, -3.5, 1.8}, {5.5, -6.5, 1.5}};

// Blocks keep off the river; only the sine term of its course is used for the test.
constexpr double kRiverHalfWidth = 1.1;

// Share of the cells that get a block.
constexpr double kBlockChance = 0.62;

std::vector<LatLon> river_course() {
  std::vector<LatLon> river;
  for (int i = -13; i <= 13; ++i) {
    // The cosine term shifts the drawn river by up to 0.6; beside_river leaves it out, so the
    // block gap follows a smoother line.
    const double x = 1.4 * std::sin(0.55 * i) + 0.6 * std::cos(0.21 * i) + 8.5;
    river.push_back(sample_point(x, i));
  }
  return river;
}

bool in_clearing(double cx, double cy) {
  for (const Clearing& c : kClearings) {
    // Strictly inside: a cell centre exactly at the radius keeps its block.
    if (c.r > std::sqrt((cx - c.x) * (cx - c.x) + (cy - c.y) * (cy - c.y))) return true;
  }
  return false;
}

// At cy 0 the course is x 8.5, so cell centres with x between 7.4 and 9.6 are cleared, which are
// the cells starting at 7, 8 and 9.
bool beside_river(double cx, double cy) { return std::abs(cx - (1.4 * std::sin(0.55 * cy) + 8.5)) < kRiverHalfWidth; }

void add_blocks(SampleRng& rng, std::vector<SampleArea>& areas) {
  for (int xi = -16; xi <= 15; ++xi) {
    for (int yi = -13; yi <= 12; ++yi) {
      const double x = xi;
      const double y = yi;
      // Tested at the cell centre; a cleared cell takes no draw from the generator.
      if (in_clearing(x + 0.5, y + 0.5) || beside_river(x + 0.5, y + 0.5)) continue;
      // Each remaining cell spends one draw here; about 62% pass and spend three more.
      if (rng.next_unit() > kBlockChance) continue;
      // Inset on every side between 0.16 and 0.30, so a block is 0.40 to 0.68 grid units wide.
      const double a = 0.16 + rng.next_unit() * (0.30 - 0.16);
      // One offset of up to ±0.05 per axis moves the whole block without changing its size.
      const double jx = -0.05 + rng.next_unit() * 0.1;
      const double jy = -0.05 + rng.next_unit() * 0.1;
      const double x0 = (x + a) + jx;
      const double x1 = ((x + 1) - a) + jx;
      const double y0 = (y + a) + jy;
      const double y1 = ((y + 1) - a) + jy;
      areas.push_back(
          {{sample_point(x0, y0), sample_point(x1, y0), sample_point(x1, y1), sample_point(x0, y1)}, AreaKind::Block});
    }
  }
}

double street_jitter(SampleRng& rng) { return -0.04 + rng.next_unit() * 0.08; }

void add_streets(SampleRng& rng, std::vector<SampleStreet>& streets) {
  // 33 north-south and 27 east-west local streets, each point drawing its own jitter of up to
  // ±0.04.
  for (int x = -16; x <= 16; ++x) {
    SampleStreet street{{}, StreetClass::Local};
    for (int y = -13; y <= 13; ++y) street.points.push_back(sample_point(x + street_jitter(rng), y));
    streets.push_back(std::move(street));
  }
  for (int y = -13; y <= 13; ++y) {
    SampleStreet street{{}, StreetClass::Local};
    for (int x = -16; x <= 16; ++x) street.points.push_back(sample_point(x, y + street_jitter(rng)));
    streets.push_back(std::move(street));
  }

  SampleStreet east_west{{}, StreetClass::Primary};
  // Primaries run straight along the axes with no draws.
  for (int i = -16; i <= 16; ++i) east_west.points.push_back(sample_point(i, 0));
  streets.push_back(std::move(east_west));

  SampleStreet north_south{{}, StreetClass::Primary};
  for (int i = -13; i <= 13; ++i) north_south.points.push_back(sample_point(0, i));
  streets.push_back(std::move(north_south));

  SampleStreet avenue{{}, StreetClass::Secondary};
  // The avenue crosses y 0 at x −3 and leans 0.8 grid units east per row.
  for (int i = -13; i <= 13; ++i) avenue.points.push_back(sample_point(0.8 * i - 3, i));
  streets.push_back(std::move(avenue));

  SampleStreet ring{{}, StreetClass::Secondary};
  constexpr GridPoint kRingCorners[] = {{-10, -8}, {-2, -10}, {6, -9},  {11, -3},  {11, 6},
                                        {4, 10},   {-5, 10},  {-11, 4}, {-11, -3}, {-10, -8}};
  // The first corner is repeated at the end, so the ring closes as a line.
  for (const GridPoint& corner : kRingCorners) ring.points.push_back(sample_point(corner.x, corner.y));
  streets.push_back(std::move(ring));
}

}  // namespace

bool sample_basemap_is_empty(const SampleBasemap& map) {
  // Empty only when all three parts are; a map with only streets is not.
  return map.areas.empty() && map.streets.empty() && map.river.empty();
}

std::vector<LatLon> sample_blob(SampleRng& rng, LatLon centre, double rx, double ry, std::size_t n) {
  std::vector<LatLon> points;
  points.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Evenly spaced angles; with n zero the loop never runs and the result is empty.
    const double theta = (static_cast<double>(k) / static_cast<double>(n)) * (2 * std::numbers::pi);
    // Each point's radius factor lies between 0.78 and 1.18 of the given radius.
    const double r = 0.78 + rng.next_unit() * (1.18 - 0.78);
    // ry with sine moves latitude and rx with cosine moves longitude, each scaled from grid units
    // to degrees.
    points.push_back({centre.lat + ((ry * std::sin(theta)) * r) * kSampleUnitLat,
                      centre.lon + ((rx * std::cos(theta)) * r) * kSampleUnitLon});
  }
  return points;
}

SampleBasemap sample_basemap() {
  SampleRng rng;
  SampleBasemap map;
  map.river = river_course();
  map.areas.push_back({sample_blob(rng, sample_point(1.5, 5.5), 2.4, 2.0, 10), AreaKind::Park});
  map.areas.push_back({sample_blob(rng, sample_point(-6.0, -3.5), 1.6, 1.4, 9), AreaKind::Park});
  map.areas.push_back({sample_blob(rng, sample_point(5.5, -6.5), 1.3, 1.1, 8), AreaKind::Park});
  map.areas.push_back({sample_blob(rng, sample_point(1.8, 6.2), 0.7, 0.5, 9), AreaKind::Water});
  add_blocks(rng, map.areas);
  add_streets(rng, map.streets);
  return map;
}

}  // namespace maps
