/*
 * Tests how routing requests are built and how router answers become a Route. fetch_route runs
 * against the NetTest fixture: answer() sets the body and status it serves, and only_target()
 * gives the request path that was sent. parse_route, parse_maneuver, step_instruction and
 * read_lonlat_pair are also tested directly on parsed JSON. The cases cover the travel-mode
 * profile in the path, coordinate order and formatting, reading the first route, error texts, and
 * the kRoutePoints and kRouteSteps caps.
 */
#include "net/routing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/limits.h"
#include "net_fixture.h"

namespace maps::net {
namespace {

// One travel mode and the profile name expected in the request path; PrintTo makes a failing case
// print the profile instead of raw bytes.
struct ProfileCase {
  TravelMode mode;
  std::string profile;
  friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.profile; }
};

class FetchRouteProfiles : public NetTest, public ::testing::WithParamInterface<ProfileCase> {};

// Each point is written longitude first with six decimals, so {48.1, 11.5} becomes
// 11.500000,48.100000. An empty routes list still counts as success, so this test checks only the
// URL.
TEST_P(FetchRouteProfiles, RequestLongitudeFirstWithSixDecimals) {
  answer(R"({"code": "Ok", "routes": []})");
  ASSERT_TRUE(fetch_route({48.1, 11.5}, {48.2, 11.6}, GetParam().mode).has_value());
  EXPECT_EQ(only_target(), "/route/v1/" + GetParam().profile +
                               "/11.500000,48.100000;11.600000,48.200000"
                               "?overview=full&geometries=geojson&steps=true");
}

// Car and Transit both map to the driving profile, while Bike and Foot get their own.
INSTANTIATE_TEST_SUITE_P(Modes, FetchRouteProfiles,
                         ::testing::Values(ProfileCase{TravelMode::Car, "driving"},
                                           ProfileCase{TravelMode::Transit, "driving"},
                                           ProfileCase{TravelMode::Bike, "cycling"},
                                           ProfileCase{TravelMode::Foot, "foot"}));

class FetchRoute : public NetTest {};

// -34 and 151 are written as -34.000000 and 151.000000, and each value keeps its minus sign after
// the swap to longitude first.
TEST_F(FetchRoute, NegativeCoordinatesKeepTheirSign) {
  answer(R"({"code": "Ok"})");
  ASSERT_TRUE(fetch_route({-33.9, -0.25}, {-34, 151}, TravelMode::Foot).has_value());
  EXPECT_EQ(only_target(),
            "/route/v1/foot/-0.250000,-33.900000;151.000000,-34.000000"
            "?overview=full&geometries=geojson&steps=true");
}

// The body mixes good and malformed entries. Only the first route is read, and bad points or steps
// are skipped or defaulted without failing the parse.
TEST_F(FetchRoute, ReadsDistanceDurationGeometryAndStepsOfTheFirstRoute) {
  answer(R"({"code": "Ok", "routes": [
    {"distance": 1234.5, "duration": 300,
     "geometry": {"type": "LineString", "coordinates": [
        [11.5, 48.1], [11.55], [11.55, "48.15"], [11.6, 48.2, 520], "x", [11.6, 48.3]]},
     "legs": [
       {"steps": [
         {"maneuver": {"type": "depart"}, "name": "", "distance": 10},
         {"maneuver": {"type": "turn", "modifier": "left"}, "name": "Ring", "distance": 20.5},
         {"maneuver": {"type": "new name", "modifier": "slight left"}, "name": "Ring", "distance": 30}]},
       {"steps": [
         {"maneuver": {"type": "roundabout", "modifier": "right"}, "name": "Ring", "distance": 40},
         {"name": "Bypass", "distance": "far"},
         {"maneuver": {"type": "arrive"}, "name": "Home", "distance": 0}]}]},
    {"distance": 1, "duration": 1}]})");
  const auto route = fetch_route({48.1, 11.5}, {48.3, 11.6}, TravelMode::Bike);
  ASSERT_TRUE(route.has_value()) << route.error();
  EXPECT_EQ(route->mode, TravelMode::Bike);
  EXPECT_EQ(route->from, (LatLon{48.1, 11.5}));
  EXPECT_EQ(route->to, (LatLon{48.3, 11.6}));
  EXPECT_DOUBLE_EQ(route->distance_m, 1234.5);
  EXPECT_DOUBLE_EQ(route->duration_s, 300.0);
  // [11.55] has one number, [11.55, "48.15"] holds a string and "x" is not an array, so all three
  // are dropped. [11.6, 48.2, 520] keeps only its first two numbers. The three points left are far
  // enough off a straight line that simplification keeps them.
  EXPECT_EQ(route->geometry, (std::vector<LatLon>{{48.1, 11.5}, {48.2, 11.6}, {48.3, 11.6}}));
  // Steps from both legs are joined in order. The depart with an empty name reads Start, the step
  // with no maneuver becomes Continue, its text distance "far" becomes 0, and the arrive ignores
  // the name Home.
  EXPECT_EQ(route->steps, (std::vector<RouteStep>{
                              {"Start", 10, Maneuver::Depart},
                              {"Turn left onto Ring", 20.5, Maneuver::Left},
                              {"Slight left onto Ring", 30, Maneuver::SlightLeft},
                              {"At the roundabout, take the exit onto Ring", 40, Maneuver::Roundabout},
                              {"Continue on Bypass", 0, Maneuver::Continue},
                              {"Arrive at your destination", 0, Maneuver::Arrive},
                          }));
}

TEST_F(FetchRoute, GeometryIsSimplifiedAtThreeMetres) {
  // The middle point lies 1 m off the straight line; the end points always stay.
  answer(R"({"code": "Ok", "routes": [{"geometry": {"coordinates":
    [[11.5, 48.1], [11.5000135, 48.105], [11.5, 48.11]]}}]})");
  const auto route = fetch_route({48.1, 11.5}, {48.11, 11.5}, TravelMode::Car);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->geometry, (std::vector<LatLon>{{48.1, 11.5}, {48.11, 11.5}}));
}

// One failing answer: the body and HTTP status to serve and the error text fetch_route must
// return. name labels the generated test.
struct FailureCase {
  std::string name;
  std::string body;
  int status;
  std::string error;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FetchRouteFailures : public NetTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchRouteFailures, GiveTheRoutersCodeOrAFixedText) {
  answer(GetParam().body, GetParam().status);
  const auto route = fetch_route({1, 2}, {3, 4}, TravelMode::Car);
  ASSERT_FALSE(route.has_value());
  EXPECT_EQ(route.error(), GetParam().error);
}

// A router code other than "Ok" is returned as the error, and its message is ignored. The match is
// case-sensitive, so "ok" fails too. A missing or non-text code, or a body that is not an object,
// gives "routing failed". A 400 status wins over the body's code and yields the status line.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchRouteFailures,
    ::testing::Values(FailureCase{"RouterCode", R"({"code": "NoRoute", "message": "Impossible route"})", 200,
                                  "NoRoute"},
                      FailureCase{"CodeCaseMatters", R"({"code": "ok", "routes": []})", 200, "ok"},
                      FailureCase{"NoCode", R"({"routes": []})", 200, "routing failed"},
                      FailureCase{"CodeNotText", R"({"code": 200})", 200, "routing failed"},
                      FailureCase{"NotAnObject", R"([])", 200, "routing failed"},
                      FailureCase{"BadRequest", R"({"code": "InvalidQuery"})", 400, "HTTP 400 Bad Request"}),
    [](const auto& info) { return info.param.name; });

// An "Ok" answer whose routes are missing, empty or an object instead of an array gives a Route
// with only mode, from and to set. Every other member keeps its default.
TEST(ParseRoute, OkWithoutRoutesIsAnEmptyRoute) {
  for (const char* body :
       {R"({"code": "Ok"})", R"({"code": "Ok", "routes": []})", R"({"code": "Ok", "routes": {"0": {}}})"}) {
    const auto route = parse_route(json(body).root, {1, 2}, {3, 4}, TravelMode::Foot);
    ASSERT_TRUE(route.has_value()) << body;
    Route expected;
    expected.mode = TravelMode::Foot;
    expected.from = {1, 2};
    expected.to = {3, 4};
    EXPECT_EQ(*route, expected) << body;
  }
}

// Leg entries without steps, and the bare number 7, add nothing. One depart plus two arrives gives
// three steps, so a repeated arrive is kept.
TEST(ParseRoute, LegsWithoutStepsAddNothing) {
  const auto route = parse_route(json(R"({"code": "Ok", "routes": [{"legs": [
      {"steps": [{"maneuver": {"type": "depart"}}]}, {"summary": "x"}, 7,
      {"steps": [{"maneuver": {"type": "arrive"}}, {"maneuver": {"type": "arrive"}}]}]}]})")
                                     .root,
                                 {}, {}, TravelMode::Car);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->steps.size(), 3u);
}

// A maneuver type and modifier as the router sends them, a street name, and the Maneuver and
// instruction text expected from them.
struct ManeuverCase {
  std::string type;
  std::string modifier;
  std::string name;
  Maneuver maneuver;
  std::string instruction;
  friend void PrintTo(const ManeuverCase& c, std::ostream* os) { *os << c.type << '/' << c.modifier << '/' << c.name; }
};

class StepTexts : public ::testing::TestWithParam<ManeuverCase> {};

TEST_P(StepTexts, ManeuverAndInstructionFollowTypeModifierAndName) {
  const Maneuver maneuver = parse_maneuver(GetParam().type, GetParam().modifier);
  EXPECT_EQ(maneuver, GetParam().maneuver);
  EXPECT_EQ(step_instruction(maneuver, GetParam().name), GetParam().instruction);
}

using enum Maneuver;
// Depart ignores its modifier and says Start when there is no name. Arrive ignores both modifier
// and name. rotary and "roundabout turn" both count as Roundabout, and Merge reads like Continue.
// A uturn type or a uturn modifier gives Uturn without the name. A straight turn, a capitalized or
// unknown type, and an empty type all fall back to Continue.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepTexts,
    ::testing::Values(
        ManeuverCase{"depart", "right", "", Depart, "Start"},
        ManeuverCase{"depart", "", "Ring", Depart, "Head out on Ring"},
        ManeuverCase{"arrive", "left", "Ring", Arrive, "Arrive at your destination"},
        ManeuverCase{"rotary", "", "", Roundabout, "At the roundabout, take the exit"},
        ManeuverCase{"roundabout turn", "left", "Ring", Roundabout, "At the roundabout, take the exit onto Ring"},
        ManeuverCase{"merge", "slight left", "A9", Merge, "Continue on A9"},
        ManeuverCase{"merge", "", "", Merge, "Continue"}, ManeuverCase{"uturn", "left", "Ring", Uturn, "Make a U-turn"},
        ManeuverCase{"continue", "uturn", "Ring", Uturn, "Make a U-turn"},
        ManeuverCase{"turn", "sharp left", "", SharpLeft, "Sharp left"},
        ManeuverCase{"turn", "left", "Ring", Left, "Turn left onto Ring"},
        ManeuverCase{"new name", "slight left", "Ring", SlightLeft, "Slight left onto Ring"},
        ManeuverCase{"turn", "sharp right", "Ring", SharpRight, "Sharp right onto Ring"},
        ManeuverCase{"end of road", "right", "", Right, "Turn right"},
        ManeuverCase{"fork", "slight right", "B2", SlightRight, "Slight right onto B2"},
        ManeuverCase{"turn", "straight", "Ring", Continue, "Continue on Ring"},
        ManeuverCase{"turn", "straight", "", Continue, "Continue"},
        ManeuverCase{"Depart", "Left", "", Continue, "Continue"}, ManeuverCase{"", "", "", Continue, "Continue"}));

// Reads [longitude, latitude] and returns a LatLon with latitude first, ignoring a third number.
// One number, an empty array, a text second value, an object, null or a nested array gives
// nullopt.
TEST(ReadLonLatPair, NeedsTwoLeadingNumbers) {
  EXPECT_EQ(read_lonlat_pair(json("[11.5, 48.1, 520]").root), (LatLon{48.1, 11.5}));
  EXPECT_EQ(read_lonlat_pair(json("[11, -48]").root), (LatLon{-48, 11}));
  for (const char* bad : {"[11.5]", "[]", R"([11.5, "48.1"])", R"({"0": 1, "1": 2})", "null", "[[1, 2]]"}) {
    EXPECT_EQ(read_lonlat_pair(json(bad).root), std::nullopt) << bad;
  }
}


// Builds twice kRoutePoints points that zigzag between latitudes 48.0 and 48.01 while moving 0.01°
// east, so simplification cannot shorten them. It also builds two legs of kRouteSteps named steps
// each.
TEST(ParseRoute, StepsAndLineAreCutToTheirBounds) {
  std::string coordinates;
  for (std::size_t i = 0; i < 2 * kRoutePoints; ++i) {
    coordinates += fmt::format("{}[{}, {}]", i ? "," : "", 11.0 + 0.01 * static_cast<double>(i), i % 2 ? 48.0 : 48.01);
  }
  std::string steps;
  for (std::size_t i = 0; i < kRouteSteps; ++i) steps += fmt::format(R"({}{{"name": "S{}"}})", i ? "," : "", i);
  const auto route = parse_route(json(R"({"code": "Ok", "routes": [{"geometry": {"coordinates": [)" + coordinates +
                                      R"(]}, "legs": [{"steps": [)" + steps + "]}, {\"steps\": [" + steps + "]}]}]}")
                                     .root,
                                 {}, {}, TravelMode::Car);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->geometry.size(), kRoutePoints);
  // Steps stop at kRouteSteps, and the last one kept is S{kRouteSteps - 1} from the first leg, so
  // the earliest steps are the ones that survive.
  ASSERT_EQ(route->steps.size(), kRouteSteps);
  EXPECT_EQ(route->steps.back().instruction, fmt::format("Continue on S{}", kRouteSteps - 1));
}

}  // namespace
}  // namespace maps::net
