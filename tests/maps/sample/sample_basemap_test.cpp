/*
 * Tests the generated sample basemap and its parts: SampleRng's fixed sequence, jittered blob
 * outlines, and the river, street and area lists laid out on the sample grid. The basemap is built
 * once per suite and read by every test. Positions are turned back into grid units to check layout
 * rules, and exact reference figures pin the order and number of random draws.
 */
#include "sample/sample_basemap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sample/sample_grid.h"

namespace maps {
namespace {

// Grid units of a position, the inverse of sample_point.
double grid_x(const LatLon& p) { return (p.lon - kSampleCentreLon) / kSampleUnitLon; }
// Grid rows north of the centre, undoing sample_point's latitude step.
double grid_y(const LatLon& p) { return (p.lat - kSampleCentreLat) / kSampleUnitLat; }

// A default-constructed generator starts from a fixed seed, so these values are fixed too; the
// first park's first point below depends on the first of them.
TEST(SampleRng, FirstDrawsAfterTheSeed) {
  SampleRng rng;
  EXPECT_EQ(rng.next_unit(), 0.8424142507556518);
  EXPECT_EQ(rng.next_unit(), 0.8422911935677452);
  EXPECT_EQ(rng.next_unit(), 0.0373876581949959);
}

// With four points, angles step a quarter turn from east: east, north, west, south. Each point
// scales its radius by 0.78 + u · 0.40 for one draw u. Units convert at 0.0036 degrees of
// longitude and 0.0024 of latitude.
TEST(SampleBlob, OneRadiusDrawPerPointCounterClockwiseFromEast) {
  SampleRng rng;
  const LatLon centre = sample_point(1.5, 5.5);
  const auto blob = sample_blob(rng, centre, 2.4, 2.0, 4);
  ASSERT_EQ(blob.size(), 4u);
  SampleRng replay;
  double r[4];
  for (double& ri : r) ri = 0.78 + replay.next_unit() * (1.18 - 0.78);
  EXPECT_EQ(blob[0].lat, centre.lat);
  EXPECT_EQ(blob[0].lon, centre.lon + (2.4 * r[0]) * 0.0036);
  // Near rather than equal because the sine and cosine of quarter-turn angles are not exactly zero
  // in floating point.
  EXPECT_NEAR(blob[1].lat, centre.lat + (2.0 * r[1]) * 0.0024, 1e-12);
  EXPECT_NEAR(blob[1].lon, centre.lon, 1e-12);
  EXPECT_NEAR(blob[2].lon, centre.lon - (2.4 * r[2]) * 0.0036, 1e-12);
  EXPECT_NEAR(blob[3].lat, centre.lat - (2.0 * r[3]) * 0.0024, 1e-12);
  // Exactly one draw per point: both generators stand at the same place.
  EXPECT_EQ(rng.next_unit(), replay.next_unit());
}

// Dividing each offset by the unit step and the radius leaves just its jitter factor, which must
// lie in [0.78, 1.18].
TEST(SampleBlob, EveryPointWithinItsJitteredRadius) {
  SampleRng rng;
  const LatLon centre{0, 0};
  for (const LatLon& p : sample_blob(rng, centre, 1.6, 1.4, 9)) {
    const double ex = (p.lon / 0.0036) / 1.6;
    const double ey = (p.lat / 0.0024) / 1.4;
    const double r = std::hypot(ex, ey);
    EXPECT_GE(r, 0.78 - 1e-9);
    EXPECT_LT(r, 1.18 + 1e-9);
  }
}

class SampleBasemapTest : public testing::Test {
 protected:
  // Built once for the suite and deleted in TearDownTestSuite.
  static void SetUpTestSuite() { map_ = new SampleBasemap(sample_basemap()); }
  static void TearDownTestSuite() {
    delete map_;
    map_ = nullptr;
  }
  static const SampleBasemap& map() { return *map_; }

 private:
  static inline SampleBasemap* map_ = nullptr;
};

TEST_F(SampleBasemapTest, RiverFollowsItsCourse) {
  ASSERT_EQ(map().river.size(), 27u);
  EXPECT_EQ(map().river.front(), sample_point(1.4 * std::sin(-7.15) + 0.6 * std::cos(-2.73) + 8.5, -13));
  EXPECT_EQ(map().river.back(), sample_point(1.4 * std::sin(7.15) + 0.6 * std::cos(2.73) + 8.5, 13));
}

// Streets 0–32 run north–south on columns -16 to 16, 27 points each. Streets 33–59 run east–west
// on rows -13 to 13, 33 points each. Then come two primary and two secondary streets, the last a
// closed 10-point loop.
TEST_F(SampleBasemapTest, StreetsInTheirOrderAndClasses) {
  const auto& streets = map().streets;
  ASSERT_EQ(streets.size(), 64u);
  for (std::size_t i = 0; i < 33; ++i) {
    EXPECT_EQ(streets[i].street_class, StreetClass::Local);
    ASSERT_EQ(streets[i].points.size(), 27u);
    // North-south: each point jitters east by less than 0.04 units around its column.
    for (const LatLon& p : streets[i].points) {
      EXPECT_LE(std::abs(grid_x(p) - (static_cast<double>(i) - 16)), 0.04 + 1e-9);
    }
  }
  for (std::size_t i = 33; i < 60; ++i) {
    EXPECT_EQ(streets[i].street_class, StreetClass::Local);
    ASSERT_EQ(streets[i].points.size(), 33u);
    for (const LatLon& p : streets[i].points) {
      // i - 33 - 13 maps street 33 to row -13 and street 59 to row 13.
      EXPECT_LE(std::abs(grid_y(p) - (static_cast<double>(i) - 33 - 13)), 0.04 + 1e-9);
    }
  }
  EXPECT_EQ(streets[60].street_class, StreetClass::Primary);
  EXPECT_EQ(streets[60].points.size(), 33u);
  EXPECT_EQ(streets[60].points.front(), sample_point(-16, 0));
  EXPECT_EQ(streets[61].street_class, StreetClass::Primary);
  EXPECT_EQ(streets[61].points.size(), 27u);
  EXPECT_EQ(streets[61].points.back(), sample_point(0, 13));
  EXPECT_EQ(streets[62].street_class, StreetClass::Secondary);
  EXPECT_EQ(streets[62].points.size(), 27u);
  // 0.8 · -13 - 3 = -13.4 is the start x at row -13.
  EXPECT_EQ(streets[62].points.front(), sample_point(0.8 * -13 - 3, -13));
  EXPECT_EQ(streets[63].street_class, StreetClass::Secondary);
  ASSERT_EQ(streets[63].points.size(), 10u);
  EXPECT_EQ(streets[63].points.front(), sample_point(-10, -8));
  EXPECT_EQ(streets[63].points.front(), streets[63].points.back());
  for (const auto& s : streets) EXPECT_NE(s.street_class, StreetClass::Lane);
}

TEST_F(SampleBasemapTest, ParksWaterThenBlocks) {
  const auto& areas = map().areas;
  ASSERT_GT(areas.size(), 4u);
  const AreaKind leading[] = {AreaKind::Park, AreaKind::Park, AreaKind::Park, AreaKind::Water};
  const std::size_t sizes[] = {10, 9, 8, 9};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(areas[i].kind, leading[i]);
    EXPECT_EQ(areas[i].points.size(), sizes[i]);
  }
  // The first park takes the generator's first draw.
  EXPECT_EQ(areas[0].points[0].lon,
            sample_point(1.5, 5.5).lon + (2.4 * (0.78 + 0.8424142507556518 * (1.18 - 0.78))) * 0.0036);
  for (std::size_t i = 4; i < areas.size(); ++i) {
    EXPECT_EQ(areas[i].kind, AreaKind::Block);
    EXPECT_EQ(areas[i].points.size(), 4u);
  }
}

TEST_F(SampleBasemapTest, BlocksStayInsideTheirCellsAndOffClearingsAndRiver) {
  struct Clearing {
    double x, y, r;
  };
  const Clearing clearings[] = {{1.5, 5.5, 2.6}, {-6.0, -3.5, 1.8}, {5.5, -6.5, 1.5}};
  std::size_t blocks = 0;
  for (const SampleArea& a : map().areas) {
    if (a.kind != AreaKind::Block) continue;
    ++blocks;
    const double x0 = grid_x(a.points[0]), x1 = grid_x(a.points[1]);
    const double y0 = grid_y(a.points[0]), y2 = grid_y(a.points[2]);
    // Axis-aligned, inset by 0.16 to 0.30 and shifted by at most 0.05.
    EXPECT_NEAR(grid_y(a.points[1]), y0, 1e-9);
    EXPECT_NEAR(grid_x(a.points[2]), x1, 1e-9);
    EXPECT_NEAR(grid_x(a.points[3]), x0, 1e-9);
    EXPECT_NEAR(grid_y(a.points[3]), y2, 1e-9);
    const double width = x1 - x0;
    EXPECT_GE(width, 1 - 2 * 0.30 - 1e-9);
    EXPECT_LE(width, 1 - 2 * 0.16 + 1e-9);
    EXPECT_NEAR(y2 - y0, width, 1e-9);
    // Flooring the midpoint and adding 0.5 gives the cell centre; for example, 3.47 gives 3.5.
    const double cx = std::floor((x0 + x1) / 2) + 0.5;
    const double cy = std::floor((y0 + y2) / 2) + 0.5;
    EXPECT_LE(std::abs((x0 + x1) / 2 - cx), 0.05 + 1e-9);
    EXPECT_LE(std::abs((y0 + y2) / 2 - cy), 0.05 + 1e-9);
    EXPECT_GE(cx, -15.5);
    EXPECT_LE(cx, 15.5);
    EXPECT_GE(cy, -12.5);
    EXPECT_LE(cy, 12.5);
    for (const Clearing& c : clearings) {
      EXPECT_GE(std::hypot(cx - c.x, cy - c.y), c.r) << cx << ", " << cy;
    }
    EXPECT_GE(std::abs(cx - (1.4 * std::sin(0.55 * cy) + 8.5)), 1.1) << cx << ", " << cy;
  }
  EXPECT_GT(blocks, 0u);
}

// Figures worked out separately from the generator's description; any change in the order or
// number of draws moves them.
TEST_F(SampleBasemapTest, DrawOrderPinnedByReferenceFigures) {
  const auto& areas = map().areas;
  // The four leading areas plus 447 blocks.
  ASSERT_EQ(areas.size(), 4u + 447u);
  EXPECT_DOUBLE_EQ(areas[3].points[8].lat, 48.15121392026647);
  EXPECT_DOUBLE_EQ(areas[3].points[8].lon, 11.58379725437675);
  EXPECT_DOUBLE_EQ(areas[4].points[0].lat, 48.108771223255275);
  EXPECT_DOUBLE_EQ(areas[4].points[0].lon, 11.518567217631615);
  EXPECT_DOUBLE_EQ(areas.back().points[2].lat, 48.16791538908316);
  EXPECT_DOUBLE_EQ(areas.back().points[2].lon, 11.63237551431697);
  // Street 59 is the last east–west local street, so this is the local grid's final point.
  const LatLon last_local = map().streets[59].points.back();
  EXPECT_DOUBLE_EQ(last_local.lat, 48.16829707582144);
  EXPECT_DOUBLE_EQ(last_local.lon, 11.633000000000001);
}

// A second build equals the shared one, so building once changes nothing in the next build.
TEST_F(SampleBasemapTest, TwoBuildsAreIdentical) {
  const SampleBasemap again = sample_basemap();
  EXPECT_EQ(again, map());
  EXPECT_FALSE(sample_basemap_is_empty(again));
}

// A default SampleBasemap is empty, and one entry in any single list makes it non-empty.
TEST(SampleBasemapEmpty, OnlyWhenAllThreeListsAreEmpty) {
  SampleBasemap map;
  EXPECT_TRUE(sample_basemap_is_empty(map));
  map.river.push_back(sample_point(0, 0));
  EXPECT_FALSE(sample_basemap_is_empty(map));
  map.river.clear();
  map.streets.push_back({});
  EXPECT_FALSE(sample_basemap_is_empty(map));
  map.streets.clear();
  map.areas.push_back({});
  EXPECT_FALSE(sample_basemap_is_empty(map));
}

}  // namespace
}  // namespace maps
