/*
 * Tests the transit planner client. transit_plan_url builds the plan request, fetch_transit sends
 * it through the NetTest fixture, and parse_itineraries turns the answer into journeys of legs.
 * The helpers get their own cases: hhmm_of for clock text, parse_transit_mode, parse_line_color,
 * and read_polyline_value with decode_polyline for leg geometry. The last test checks the
 * kTransitJourneys, kTransitLegs and kLegPoints caps.
 */
#include "net/transit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/limits.h"
#include "net/polyline.h"
#include "net_fixture.h"

namespace maps::net {
namespace {

struct UrlCase {
  std::string name;
  const char* time;  // none: leave now
  bool arrive_by;
  std::string tail;  // after the two places
  friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }
};

class TransitPlanUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(TransitPlanUrl, PutsLatitudeFirstAndAddsOnlyWhatIsAsked) {
  // service_settings() is assigned through, so the change outlives this test. Resetting to the
  // built-in settings first keeps every other setting at a known value.
  service_settings() = builtin_service_settings();
  service_settings().transit = "http://planner";
  TransitQuery query;
  if (GetParam().time != nullptr) query.time = GetParam().time;
  query.arrive_by = GetParam().arrive_by;
  // Unlike the router URL, latitude comes first here, again with six decimals, and
  // numItineraries=4 is sent in every case.
  EXPECT_EQ(transit_plan_url(query, 48.1, 11.5, 48.2, 11.6),
            "http://planner/api/v1/plan?fromPlace=48.100000,11.500000&toPlace=48.200000,11.600000"
            "&numItineraries=4" +
                GetParam().tail);
}

// The time is percent-encoded, ':' as %3A and '+' as %2B, while '-' and '.' stay as they are.
// arriveBy=true comes after the time and is added even when there is no time.
INSTANTIATE_TEST_SUITE_P(Cases, TransitPlanUrl,
                         ::testing::Values(UrlCase{"LeaveNow", nullptr, false, ""},
                                           UrlCase{"LeaveAt", "2024-05-01T09:00:00+02:00", false,
                                                   "&time=2024-05-01T09%3A00%3A00%2B02%3A00"},
                                           UrlCase{"ArriveBy", "2024-05-01T09:00:00.250-05:30", true,
                                                   "&time=2024-05-01T09%3A00%3A00.250-05%3A30&arriveBy=true"},
                                           UrlCase{"ArriveByWithoutTime", nullptr, true, "&arriveBy=true"}),
                         [](const auto& info) { return info.param.name; });

class FetchTransit : public NetTest {};

// The first itinerary has a walk leg and a subway leg that carry every member the parser reads.
// The second has only a start time and one empty leg, to show the defaults.
constexpr const char* planner_answer = R"({"itineraries": [
  {"startTime": "2024-05-01T08:15:00Z", "endTime": "2024-05-01T09:02:00Z", "duration": 2820,
   "transfers": 1, "legs": [
     {"mode": "WALK", "from": {"name": "Start"}, "to": {"name": "Marienplatz"},
      "startTime": "2024-05-01T08:15:00Z", "endTime": "2024-05-01T08:20:00Z", "duration": 300,
      "legGeometry": {"points": "_p~iF~ps|U_ulLnnqC_mqNvxq`@", "precision": 5}},
     {"mode": "subway", "routeShortName": "U3", "route": "ignored", "headsign": "Moosach",
      "from": {"name": "Marienplatz"}, "to": {"name": "Olympiazentrum"},
      "startTime": "2024-05-01T08:20:00Z", "endTime": "2024-05-01T08:35:00Z", "duration": 900,
      "intermediateStops": [{}, {}, {}, {}], "routeColor": "#EC6725", "routeTextColor": "ffffff",
      "agencyName": "MVG", "realTime": true,
      "legGeometry": {"points": "_p~iF~ps|U_ulLnnqC", "precision": 6}}]},
  {"startTime": "2024-05-01T08:30:00Z", "legs": [{}]}]})";

TEST_F(FetchTransit, SendsThePlanRequestAndReadsItsJourneys) {
  answer(planner_answer);
  const auto journeys = fetch_transit({}, 48.1, 11.5, 48.2, 11.6);
  ASSERT_TRUE(journeys.has_value()) << journeys.error();
  EXPECT_EQ(only_target(), "/api/v1/plan?fromPlace=48.100000,11.500000&toPlace=48.200000,11.600000&numItineraries=4");
  ASSERT_EQ(journeys->size(), 2u);

  const TransitJourney& first = (*journeys)[0];
  // Clock texts are the five characters after the T of each time. 2820 s rounds to 47 min, and the
  // walk's 300 s to 5.
  EXPECT_EQ(first.dep, "08:15");
  EXPECT_EQ(first.arr, "09:02");
  EXPECT_EQ(first.duration_min, 47u);
  EXPECT_EQ(first.transfers, 1u);
  ASSERT_EQ(first.legs.size(), 2u);

  const TransitLeg& walk = first.legs[0];
  EXPECT_EQ(walk.mode, TransitMode::Walk);
  EXPECT_EQ(walk.from_name, "Start");
  EXPECT_EQ(walk.to_name, "Marienplatz");
  EXPECT_EQ(walk.duration_min, 5u);
  EXPECT_EQ(walk.geometry, (std::vector<LatLon>{{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}}));

  // In the expected subway leg, routeShortName wins over route, four intermediate stops give
  // num_stops 4, and the leading '#' of routeColor is stripped.
  TransitLeg subway;
  subway.mode = TransitMode::Subway;
  subway.line = "U3";
  subway.headsign = "Moosach";
  subway.from_name = "Marienplatz";
  subway.to_name = "Olympiazentrum";
  subway.dep = "08:20";
  subway.arr = "08:35";
  subway.duration_min = 15;
  subway.num_stops = 4;
  subway.geometry = {{3.85, -12.02}, {4.07, -12.095}};
  subway.color = "EC6725";
  subway.text_color = "ffffff";
  subway.agency = "MVG";
  subway.realtime = true;
  // The precision-6 points are checked within a tolerance and then copied into the expected leg,
  // so the exact comparison that follows covers every other member.
  ASSERT_EQ(first.legs[1].geometry.size(), 2u);
  EXPECT_NEAR(first.legs[1].geometry[1].lat, 4.07, 1e-9);
  subway.geometry = first.legs[1].geometry;
  EXPECT_EQ(first.legs[1], subway);

  // Missing endTime and duration give an empty arrival and zero minutes, and an empty leg object
  // equals a default TransitLeg.
  const TransitJourney& second = (*journeys)[1];
  EXPECT_EQ(second.dep, "08:30");
  EXPECT_EQ(second.arr, "");
  EXPECT_EQ(second.duration_min, 0u);
  ASSERT_EQ(second.legs.size(), 1u);
  EXPECT_EQ(second.legs[0], TransitLeg{});
}

// An itineraries member that is missing or not an array is an error, while an empty array succeeds
// with no journeys. A 503 status gives its status line.
TEST_F(FetchTransit, AnswerWithoutItinerariesIsAnError) {
  answer(R"({"error": "no route found"})");
  EXPECT_EQ(fetch_transit({}, 1, 2, 3, 4).error(), "no itineraries");
  answer(R"({"itineraries": {}})");
  EXPECT_EQ(fetch_transit({}, 1, 2, 3, 4).error(), "no itineraries");
  answer(R"({"itineraries": []})");
  EXPECT_EQ(fetch_transit({}, 1, 2, 3, 4).value(), std::vector<TransitJourney>{});
  answer("{}", 503);
  EXPECT_EQ(fetch_transit({}, 1, 2, 3, 4).error(), "HTTP 503 Service Unavailable");
}

// One journey whose members are `members`, with one leg whose members are `leg`.
TransitJourney journey_of(const std::string& members, const std::string& leg = "") {
  const auto doc =
      json(R"({"itineraries": [{)" + members + (members.empty() ? "" : ",") + R"("legs": [{)" + leg + "}]}]}");
  auto journeys = parse_itineraries(doc.root);
  EXPECT_TRUE(journeys.has_value());
  // A failed parse, or any count other than one, returns a default journey, so the caller's
  // expectations still show the failing case.
  return journeys && journeys->size() == 1 ? (*journeys)[0] : TransitJourney{};
}

// Seconds become minutes, with halves rounding up, clamped to the 32-bit range. 90 s is 1.5 min
// and gives 2, 89 gives 1, 30 is 0.5 and gives 1, and 150.5 is about 2.51 and gives 3. A negative
// value, a text or null gives 0, and 1e300 saturates at 4294967295. Journeys and legs follow the
// same rule.
TEST(ParseItineraries, DurationsAreRoundedMinutesClampedAtZero) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"90", 2},      {"89", 1},  {"29", 0}, {"30", 1}, {"-600", 0}, {"150.5", 3}, {"1e300", 4294967295u},
      {"\"600\"", 0}, {"null", 0}};
  for (const auto& [duration, minutes] : cases) {
    const auto journey =
        journey_of(std::string(R"("duration": )") + duration, std::string(R"("duration": )") + duration);
    EXPECT_EQ(journey.duration_min, minutes) << duration;
    EXPECT_EQ(journey.legs.at(0).duration_min, minutes) << duration;
  }
}

// Only whole numbers of zero or more count. 4294967299 is 2^32 + 3, so its low 32 bits give 3, and
// 2^64 − 1 keeps all-ones low bits, giving 4294967295. Negative, fractional and text values give
// 0.
TEST(ParseItineraries, TransfersAreNonNegativeIntegersKeepingTheirLow32Bits) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"2", 2}, {"-1", 0}, {"1.5", 0}, {"\"3\"", 0}, {"4294967299", 3}, {"18446744073709551615", 4294967295u}};
  for (const auto& [transfers, expected] : cases) {
    EXPECT_EQ(journey_of(std::string(R"("transfers": )") + transfers).transfers, expected) << transfers;
  }
}

TEST(ParseItineraries, LegMembersTakeTheirDefaults) {
  // An empty routeShortName is still text and is kept, so route is used only when the short name
  // is missing or not text. A non-boolean realTime, a from that is not an object, a non-text name,
  // stops that are not an array, a non-text mode and empty points each give that member's default.
  // For mode the default is Walk.
  EXPECT_EQ(journey_of("", R"("routeShortName": "", "route": "17")").legs.at(0).line, "");
  EXPECT_EQ(journey_of("", R"("route": "17")").legs.at(0).line, "17");
  EXPECT_EQ(journey_of("", R"("routeShortName": 5, "route": "17")").legs.at(0).line, "17");
  EXPECT_FALSE(journey_of("", R"("realTime": "true")").legs.at(0).realtime);
  EXPECT_EQ(journey_of("", R"("from": "Start", "to": {"name": 3})").legs.at(0).from_name, "");
  EXPECT_EQ(journey_of("", R"("intermediateStops": {"a": 1})").legs.at(0).num_stops, 0u);
  EXPECT_EQ(journey_of("", R"("mode": 3)").legs.at(0).mode, TransitMode::Walk);
  EXPECT_TRUE(journey_of("", R"("legGeometry": {"points": "", "precision": 5})").legs.at(0).geometry.empty());
}

TEST(ParseItineraries, PolylinePrecisionDefaultsToFive) {
  // A missing, negative, non-integer or text precision all fall back to five, so the single point
  // decodes at the same scale each time.
  for (const char* precision : {"", R"(, "precision": -6)", R"(, "precision": 6.0)", R"(, "precision": "6")"}) {
    const auto leg =
        journey_of("", std::string(R"("legGeometry": {"points": "_p~iF~ps|U")") + precision + "}").legs.at(0);
    EXPECT_EQ(leg.geometry, (std::vector<LatLon>{{38.5, -120.2}})) << precision;
  }
}

struct ClockCase {
  std::string text;
  std::string clock;
  friend void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.text; }
};

class HhmmOf : public ::testing::TestWithParam<ClockCase> {};

TEST_P(HhmmOf, TakesTheFiveBytesAfterTheFirstT) { EXPECT_EQ(hhmm_of(GetParam().text), GetParam().clock); }

// The text is kept whole unless five bytes follow the first T and the cut ends on a whole UTF-8
// character. In xTTabcdT the first T is at index 1, which gives Tabcd. In T12:3 or T1234 followed
// by a two-byte character, the fifth byte splits that character, so the text stays whole. T123
// followed by the character and then Z gives 123 plus the character.
INSTANTIATE_TEST_SUITE_P(
    Cases, HhmmOf,
    ::testing::Values(ClockCase{"2024-05-01T08:15:00Z", "08:15"}, ClockCase{"2024-05-01T08:15", "08:15"},
                      ClockCase{"2024-05-01T08:1", "2024-05-01T08:1"}, ClockCase{"08:15", "08:15"}, ClockCase{"", ""},
                      ClockCase{"xTTabcdT", "Tabcd"}, ClockCase{"T12:3\xC3\xA9", "T12:3\xC3\xA9"},
                      ClockCase{"T1234\xC3\xA9", "T1234\xC3\xA9"}, ClockCase{"T123\xC3\xA9Z", "123\xC3\xA9"}));

// Matching ignores case. Metro maps to Subway, light_rail and StreetCar to Tram, and the rail
// kinds and long_distance to Rail. cable_car, FLEX and an empty text fall back to Bus.
TEST(ParseTransitMode, UpperCasesThenMatches) {
  const std::pair<const char*, TransitMode> cases[] = {{"WALK", TransitMode::Walk},
                                                       {"walk", TransitMode::Walk},
                                                       {"bus", TransitMode::Bus},
                                                       {"Metro", TransitMode::Subway},
                                                       {"cable_car", TransitMode::Bus},
                                                       {"light_rail", TransitMode::Tram},
                                                       {"StreetCar", TransitMode::Tram},
                                                       {"HIGHSPEED_RAIL", TransitMode::Rail},
                                                       {"night_rail", TransitMode::Rail},
                                                       {"regional_fast_rail", TransitMode::Rail},
                                                       {"long_distance", TransitMode::Rail},
                                                       {"ferry", TransitMode::Ferry},
                                                       {"", TransitMode::Bus},
                                                       {"FLEX", TransitMode::Bus}};
  for (const auto& [text, mode] : cases) EXPECT_EQ(parse_transit_mode(text), mode) << text;
}

// Any number of leading '#' is stripped, and exactly six hex digits must remain. Five or seven
// digits, a non-hex letter, an empty text, a number and a missing key all give nullopt.
TEST(ParseLineColor, NeedsSixHexDigitsAfterTheHashes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"("##ff0000")", "ff0000"},   {R"("1A2B3C")", "1A2B3C"},       {R"("#12345")", std::nullopt},
      {R"("GGGGGG")", std::nullopt}, {R"("#1234567")", std::nullopt}, {R"("")", std::nullopt},
      {"16711680", std::nullopt}};
  for (const auto& [value, color] : cases) {
    const auto leg = json(std::string(R"({"c": )") + value + "}");
    EXPECT_EQ(parse_line_color(leg.root, "c"), color) << value;
  }
  EXPECT_EQ(parse_line_color(json("{}").root, "c"), std::nullopt);
}

TEST(DecodePolyline, DecodesTheReferenceLine) {
  // At precision 5 each running sum is divided by 10^5, so the first value, 3850000, becomes
  // latitude 38.5.
  EXPECT_EQ(decode_polyline("_p~iF~ps|U_ulLnnqC_mqNvxq`@", 5),
            (std::vector<LatLon>{{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}}));
}

TEST(DecodePolyline, HigherPrecisionScalesDown) {
  const auto five = decode_polyline("_p~iF~ps|U_ulLnnqC", 5);
  const auto six = decode_polyline("_p~iF~ps|U_ulLnnqC", 6);
  ASSERT_EQ(five.size(), six.size());
  for (std::size_t i = 0; i < five.size(); ++i) {
    EXPECT_NEAR(six[i].lat, five[i].lat / 10, 1e-12);
    EXPECT_NEAR(six[i].lon, five[i].lon / 10, 1e-12);
  }
}

TEST(DecodePolyline, TruncatedTextKeepsThePointsBeforeTheCut) {
  // The last longitude "vxq`@" is cut after two bytes, then cut entirely.
  EXPECT_EQ(decode_polyline("_p~iF~ps|U_ulLnnqC_mqNvx", 5), (std::vector<LatLon>{{38.5, -120.2}, {40.7, -120.95}}));
  // Ending right after the third latitude leaves a point with no longitude, and that point is
  // dropped. An empty text gives no points.
  EXPECT_EQ(decode_polyline("_p~iF~ps|U_ulLnnqC_mqN", 5), (std::vector<LatLon>{{38.5, -120.2}, {40.7, -120.95}}));
  EXPECT_TRUE(decode_polyline("", 5).empty());
}

// Each call reads one value starting at pos and moves pos past its bytes: five bytes give 3850000,
// and the next five give -12020000. At the end of the text, or when the text ends inside a value,
// it returns nullopt, and after "_p~" pos stands at 3, the end. "?" alone is zero.
TEST(ReadPolylineValue, ReadsZigZagValuesAndAdvances) {
  std::size_t pos = 0;
  EXPECT_EQ(read_polyline_value("_p~iF~ps|U", pos), 3850000);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(read_polyline_value("_p~iF~ps|U", pos), -12020000);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(read_polyline_value("_p~iF~ps|U", pos), std::nullopt);
  pos = 0;
  EXPECT_EQ(read_polyline_value("?", pos), 0);
  pos = 0;
  EXPECT_EQ(read_polyline_value("_p~", pos), std::nullopt);
  EXPECT_EQ(pos, 3u);
}

TEST(ReadPolylineValue, OverlongValuesDropTheBitsBeyond64) {
  // Thirty continuation bytes would shift far past the width of the value.
  const std::string text = std::string(30, '~') + "?";
  std::size_t pos = 0;
  const auto value = read_polyline_value(text, pos);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(decode_polyline(text + text + text + text, 5).size(), 2u);
}


// More journeys than the four asked for, and more legs or points than any journey has, are
// cut to their bounds.
TEST(ParseItineraries, ListsAreCutToTheirBounds) {
  // A zigzag that no simplification shortens: 0.01° steps east, alternately north and south.
  const auto encoded = [](std::int64_t v) {
    // This is zigzag encoding: the value is shifted left one bit and inverted when negative, so
    // -1000 becomes 1999 and 1000 becomes 2000.
    std::uint64_t bits = v < 0 ? ~(static_cast<std::uint64_t>(v) << 1) : static_cast<std::uint64_t>(v) << 1;
    std::string out;
    // Each 5-bit chunk, lowest first, gets the 0x20 continuation flag unless it is the last, and
    // then 63 is added. For example, 2000 splits into chunks 16, 30 and 1, written as o, } and @.
    for (; bits >= 0x20; bits >>= 5) out.push_back(static_cast<char>((0x20 | (bits & 0x1f)) + 63));
    out.push_back(static_cast<char>(bits + 63));
    return out;
  };
  std::string line;
  // Each point is a latitude change of ±1000 and a longitude change of 1000, which is 0.01° at
  // precision 5.
  for (std::size_t i = 0; i < 2 * kLegPoints; ++i) line += encoded(i % 2 ? 1000 : -1000) + encoded(1000);
  std::string legs;
  for (std::size_t i = 0; i < 3 * kTransitLegs; ++i) {
    legs += fmt::format(R"({}{{"route": "L{}", "legGeometry": {{"points": "{}"}}}})", i ? "," : "", i, i ? "" : line);
  }
  std::string itineraries;
  // Journey i lasts 60·i seconds, that is i minutes, so the duration of the last kept journey
  // shows which journeys survive the cut.
  for (std::size_t i = 0; i < 50; ++i) itineraries += fmt::format(R"({}{{"duration": {}, "legs": [{}]}})", i ? "," : "", 60 * i, legs);
  const auto journeys = parse_itineraries(json(R"({"itineraries": [)" + itineraries + "]}").root);
  ASSERT_TRUE(journeys.has_value());
  ASSERT_EQ(journeys->size(), kTransitJourneys);
  // The last kept journey lasts kTransitJourneys - 1 minutes, and the last kept leg is
  // L{kTransitLegs - 1}, so the earliest entries are kept.
  EXPECT_EQ(journeys->back().duration_min, kTransitJourneys - 1);
  ASSERT_EQ(journeys->front().legs.size(), kTransitLegs);
  EXPECT_EQ(journeys->front().legs.back().line, fmt::format("L{}", kTransitLegs - 1));
  EXPECT_EQ(journeys->front().legs.front().geometry.size(), kLegPoints);
}

}  // namespace
}  // namespace maps::net
