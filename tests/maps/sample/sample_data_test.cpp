/*
 * Tests the fixed sample data: the grid-to-coordinate mapping, clock text, grid step lists and leg
 * paths, and the journeys, route, points of interest, search hits, regions and starting model
 * built from them. Many checks are structural. Journey and leg times must add up, consecutive legs
 * must meet, and counts and order are pinned. Parameterised cases carry a name that both the
 * instantiation and PrintTo use to label failures.
 */
#include "sample/sample_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sample/sample_grid.h"

namespace maps {
namespace {

// A grid unit is 0.0036 degrees of longitude east for x and 0.0024 of latitude north for y,
// measured from the fixed centre.
TEST(SamplePoint, OneUnitIsAFixedStepOfEachAxis) {
  EXPECT_EQ(sample_point(0, 0), (LatLon{48.1371, 11.5754}));
  EXPECT_EQ(sample_point(2.6, 2.1), (LatLon{48.1371 + 2.1 * 0.0024, 11.5754 + 2.6 * 0.0036}));
  EXPECT_EQ(sample_point(-9, 1.1).lon, 11.5754 + -9 * 0.0036);
}

struct ClockTextCase {
  std::uint32_t minutes;
  const char* text;
};

class SampleClockText : public testing::TestWithParam<ClockTextCase> {};

TEST_P(SampleClockText, MinutesAfterNine) { EXPECT_EQ(sample_clock_text(GetParam().minutes), GetParam().text); }

// Minutes count from 09:00 with no wrap at midnight. 75 gives 10:15, and 1000 gives 540 + 1000 =
// 1540 minutes, which is 25:40.
INSTANTIATE_TEST_SUITE_P(Cases, SampleClockText,
                         testing::Values(ClockTextCase{0, "09:00"}, ClockTextCase{5, "09:05"},
                                         ClockTextCase{75, "10:15"}, ClockTextCase{900, "24:00"},
                                         ClockTextCase{1000, "25:40"}));

struct StepsCase {
  const char* name;
  double a;
  double b;
  std::vector<double> expected;
};

// Lets gtest print a case by its name instead of a byte dump.
void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

class GridSteps : public testing::TestWithParam<StepsCase> {};

TEST_P(GridSteps, WholeNumbersBetweenThenTheEnd) {
  EXPECT_EQ(grid_steps(GetParam().a, GetParam().b), GetParam().expected);
}

// grid_steps(a, b) lists the whole numbers strictly after a toward b, then b itself. A whole start
// is left out, and an end already listed is not repeated. Values within 5e-10 merge: 2 to 2 +
// 5e-10 yields nothing, and 0 to 2 + 5e-10 lists 1 and then the end in place of 2.
INSTANTIATE_TEST_SUITE_P(Cases, GridSteps,
                         testing::Values(StepsCase{"half_to_zero", -6.5, 0, {-6, -5, -4, -3, -2, -1, 0}},
                                         StepsCase{"short_run_up", 0, 0.2, {0.2}},
                                         StepsCase{"half_down", 1.5, 0, {1, 0}}, StepsCase{"same_value", 2, 2, {}},
                                         StepsCase{"within_epsilon", 2, 2 + 5e-10, {}},
                                         StepsCase{"whole_start_left_out_up", 0, 3, {1, 2, 3}},
                                         StepsCase{"whole_start_left_out_down", 3, 0, {2, 1, 0}},
                                         StepsCase{"end_just_past_a_whole_number", 0, 2 + 5e-10, {1, 2 + 5e-10}},
                                         StepsCase{"negative_down", -4, -5.5, {-5, -5.5}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  double x0, y0, x1, y1;
  std::vector<std::pair<double, double>> grid;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SampleLegPath : public testing::TestWithParam<PathCase> {};

// The path starts at (x0, y0) and walks the row through grid_steps(x0, x1), then the column
// through grid_steps(y0, y1). So west_then_south goes 1.5 → 1 → 0 at y 5, then 4 → 3 at x 0. With
// no movement only the start remains.
TEST_P(SampleLegPath, AlongTheRowThenTheColumn) {
  const PathCase& c = GetParam();
  std::vector<LatLon> expected;
  for (const auto& [x, y] : c.grid) expected.push_back(sample_point(x, y));
  EXPECT_EQ(sample_leg_path(c.x0, c.y0, c.x1, c.y1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleLegPath,
    testing::Values(PathCase{"short_walk", 0, 0, 0.2, -0.2, {{0, 0}, {0.2, 0}, {0.2, -0.2}}},
                    PathCase{"to_a_stop", -6.5, -6, -5, -5, {{-6.5, -6}, {-6, -6}, {-5, -6}, {-5, -5}}},
                    PathCase{"west_then_south", 1.5, 5, 0, 3, {{1.5, 5}, {1, 5}, {0, 5}, {0, 4}, {0, 3}}},
                    PathCase{"no_move", 1, 1, 1, 1, {{1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Minutes since midnight of an "HH:MM" text.
int clock_minutes(const std::string& text) { return std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2)); }

// Three journeys each start at grid (-6.5, -6), the model's origin, and end at (0.2, -0.2). Each
// journey and each leg lasts exactly the minutes between its clock texts. Each leg begins at the
// previous leg's stop and endpoint, no earlier than its arrival. Transfers equal rides minus one.
TEST(SampleJourneys, TimesAddUpAndLegsJoin) {
  const auto journeys = sample_journeys();
  ASSERT_EQ(journeys.size(), 3u);
  const char* deps[] = {"09:12", "09:08", "09:05"};
  for (std::size_t j = 0; j < journeys.size(); ++j) {
    const TransitJourney& journey = journeys[j];
    SCOPED_TRACE(j);
    EXPECT_EQ(journey.dep, deps[j]);
    EXPECT_EQ(static_cast<int>(journey.duration_min), clock_minutes(journey.arr) - clock_minutes(journey.dep));
    ASSERT_FALSE(journey.legs.empty());
    EXPECT_EQ(journey.legs.front().dep, journey.dep);
    EXPECT_EQ(journey.legs.back().arr, journey.arr);
    EXPECT_EQ(journey.legs.front().from_name, "Your location");
    EXPECT_EQ(journey.legs.front().geometry.front(), sample_point(-6.5, -6));
    EXPECT_EQ(journey.legs.back().geometry.back(), sample_point(0.2, -0.2));
    std::uint32_t rides = 0;
    for (std::size_t i = 0; i < journey.legs.size(); ++i) {
      const TransitLeg& leg = journey.legs[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(static_cast<int>(leg.duration_min), clock_minutes(leg.arr) - clock_minutes(leg.dep));
      // Walk legs carry no line, headsign, agency, colours, real-time flag or stops. Ride legs
      // carry a six-character colour and text colour "ffffff".
      if (leg.mode == TransitMode::Walk) {
        EXPECT_TRUE(leg.line.empty() && leg.headsign.empty() && leg.agency.empty());
        EXPECT_FALSE(leg.color || leg.text_color || leg.realtime);
        EXPECT_EQ(leg.num_stops, 0u);
      } else {
        ++rides;
        EXPECT_EQ(leg.color->size(), 6u);
        EXPECT_EQ(leg.text_color, "ffffff");
      }
      if (i > 0) {
        EXPECT_EQ(leg.from_name, journey.legs[i - 1].to_name);
        EXPECT_EQ(leg.geometry.front(), journey.legs[i - 1].geometry.back());
        EXPECT_GE(clock_minutes(leg.dep), clock_minutes(journey.legs[i - 1].arr));
      }
    }
    EXPECT_EQ(journey.transfers + 1, rides);
  }
}

// Spot checks one bus leg and one rail leg by index.
TEST(SampleJourneys, RideLegsCarryTheirLines) {
  const auto journeys = sample_journeys();
  const TransitLeg& bus = journeys[1].legs[2];
  EXPECT_EQ(bus.mode, TransitMode::Bus);
  EXPECT_EQ(bus.line, "52");
  EXPECT_EQ(bus.headsign, "→ Tierpark");
  EXPECT_EQ(bus.dep, "09:19");
  EXPECT_EQ(bus.num_stops, 3u);
  EXPECT_EQ(bus.color, "005e82");
  EXPECT_FALSE(bus.realtime);
  const TransitLeg& rail = journeys[2].legs[2];
  EXPECT_EQ(rail.mode, TransitMode::Rail);
  EXPECT_EQ(rail.agency, "DB Regio AG S-Bahn München");
  EXPECT_TRUE(rail.realtime);
}

// The minute arguments become clock texts, 75 → 10:15 and 80 → 10:20. Comparing with a default leg
// shows every other field keeps its default.
TEST(SampleWalkLeg, TakesItsArgumentsAndNothingElse) {
  const std::vector<LatLon> path{sample_point(0, 0), sample_point(1, 0)};
  const TransitLeg leg = sample_walk_leg("A", "B", 75, 80, 5, path);
  TransitLeg expected;
  expected.from_name = "A";
  expected.to_name = "B";
  expected.dep = "10:15";
  expected.arr = "10:20";
  expected.duration_min = 5;
  expected.geometry = path;
  EXPECT_EQ(leg, expected);
}

// The model starts in directions by car from grid (-6.5, -6) to (0, 0). It holds eight places, two
// of them saved, and four results, the second saved and the first not, plus the sample route and
// journeys.
TEST(SampleModel, StartsFromTheSampleCity) {
  const MapModel m = sample_model();
  EXPECT_EQ(m.places.size(), 8u);
  std::vector<std::string> saved;
  for (const Place* p : saved_places(m)) saved.push_back(p->id);
  EXPECT_EQ(saved, (std::vector<std::string>{"cafe-glueck", "hofgarten"}));
  std::vector<std::string> results;
  for (const Place& p : m.results) results.push_back(p.id);
  EXPECT_EQ(results, (std::vector<std::string>{"marienplatz", "cafe-glueck", "stadtmuseum", "viktualienmarkt"}));
  EXPECT_TRUE(m.results[1].saved);
  EXPECT_FALSE(m.results[0].saved);
  EXPECT_EQ(m.recents, (std::vector<std::string>{"Marienplatz", "coffee near me", "Hauptbahnhof"}));
  EXPECT_EQ(m.selected, "marienplatz");
  EXPECT_EQ(m.origin, sample_point(-6.5, -6));
  EXPECT_EQ(m.origin_name, "Sendling, München");
  EXPECT_EQ(m.dest, sample_point(0, 0));
  EXPECT_EQ(m.dest_name, "Marienplatz");
  EXPECT_EQ(m.route, sample_route());
  EXPECT_EQ(m.transit, sample_journeys());
  EXPECT_EQ(m.panel, PanelMode::Directions);
  EXPECT_EQ(m.mode, TravelMode::Car);
  EXPECT_EQ(m.query, "Marienplatz");
  EXPECT_EQ(m.center, (LatLon{48.1331, 11.5724}));
  EXPECT_EQ(m.zoom, 14.6);
  // Untouched defaults.
  EXPECT_TRUE(m.origin_query.empty() && m.dest_query.empty() && m.status.empty());
  EXPECT_TRUE(m.regions.empty());
  EXPECT_EQ(m.transit_time, TransitTime{});
  EXPECT_EQ(m.transit_choice, 0u);
}

// The route has 16 points, with a point repeated at indices 8 and 15. Point 7 is the corner (0,
// -6), between the eastward and northward runs.
TEST(SampleRoute, DrivesEastThenNorth) {
  const Route route = sample_route();
  ASSERT_EQ(route.geometry.size(), 16u);
  std::vector<std::size_t> repeats;
  for (std::size_t i = 1; i < route.geometry.size(); ++i) {
    if (route.geometry[i] == route.geometry[i - 1]) repeats.push_back(i);
  }
  EXPECT_EQ(repeats, (std::vector<std::size_t>{8, 15}));
  EXPECT_EQ(route.geometry[7], sample_point(0, -6));
  EXPECT_EQ(route.geometry.front(), route.from);
  EXPECT_EQ(route.geometry.back(), route.to);
  EXPECT_EQ(route.to, sample_point(0, 0));
  // 6.5 units east at latitude 48.12 and 6 units north: about 1739 m + 1603 m.
  EXPECT_NEAR(route.distance_m, 3342, 5);
  // A constant 80 / 9 ≈ 8.9 m/s, so about 3342 m takes about 376 s.
  EXPECT_DOUBLE_EQ(route.duration_s, route.distance_m * 9 / 80);
  ASSERT_EQ(route.steps.size(), 6u);
  EXPECT_EQ(route.steps.front().maneuver, Maneuver::Depart);
  EXPECT_EQ(route.steps.back().maneuver, Maneuver::Arrive);
  EXPECT_EQ(route.steps.back().distance_m, 0);
}

// Ten points with distinct ids, only three carrying a website or phone. pois[4] has no address or
// kind, and pois[6] has no opening hours.
TEST(SamplePois, TenPointsWithTheirDetails) {
  const auto pois = sample_pois();
  ASSERT_EQ(pois.size(), 10u);
  std::set<std::string> ids;
  for (const Poi& p : pois) ids.insert(p.id);
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(pois.front().id, "osm-node-201");
  EXPECT_EQ(pois.back().id, "osm-way-210");
  const Poi& tambosi = pois[0];
  EXPECT_EQ(LatLon(tambosi.lat, tambosi.lon), sample_point(1.2, 1.6));
  EXPECT_EQ(tambosi.opening_hours, "Mo–Sa 08:00–20:00");
  ASSERT_TRUE(tambosi.website && tambosi.phone);
  EXPECT_TRUE(tambosi.website->starts_with("https://"));
  EXPECT_TRUE(tambosi.phone->starts_with("+49 89 "));
  EXPECT_TRUE(pois[2].website && !pois[2].phone);
  EXPECT_TRUE(!pois[8].website && pois[8].phone);
  std::size_t with_contact = 0;
  for (const Poi& p : pois) with_contact += p.website || p.phone;
  EXPECT_EQ(with_contact, 3u);
  const Poi& station = pois[4];
  EXPECT_TRUE(station.address.empty());
  EXPECT_EQ(station.opening_hours, "24/7");
  EXPECT_FALSE(station.kind);
  EXPECT_EQ(pois[6].opening_hours, std::nullopt);
}

// Only id, name, category and the position of sample_point(x, y) are set; every other field equals
// a default Poi.
TEST(SamplePoi, OnlyTheGivenFields) {
  const Poi p = sample_poi("x", "X", PlaceCategory::Hotel, -1, 2);
  Poi expected;
  expected.id = "x";
  expected.name = "X";
  expected.category = PlaceCategory::Hotel;
  expected.lat = sample_point(-1, 2).lat;
  expected.lon = sample_point(-1, 2).lon;
  EXPECT_EQ(p, expected);
}

// Each hit's box strictly contains its position on both axes. Regions are boxes given by grid
// corners, the first from (-6, -6) to (6, 6).
TEST(SampleAreaHitsAndRegions, BoxesHoldTheirPositions) {
  const auto hits = sample_area_hits();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].name, "Munich");
  for (const SearchHit& h : hits) {
    EXPECT_LT(h.bbox.min.lat, h.pos.lat);
    EXPECT_GT(h.bbox.max.lat, h.pos.lat);
    EXPECT_LT(h.bbox.min.lon, h.pos.lon);
    EXPECT_GT(h.bbox.max.lon, h.pos.lon);
  }
  const auto regions = sample_regions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].min, sample_point(-6, -6));
  EXPECT_EQ(regions[0].max, sample_point(6, 6));
  EXPECT_EQ(regions[1].id, "region-demo-2");
  EXPECT_EQ(regions[1].min, sample_point(-11, -2));
  EXPECT_EQ(regions[1].z1, 17);
  EXPECT_EQ(regions[1].tiles, 412u);
}

}  // namespace
}  // namespace maps
