// The geometry of the two routed answers as the mapped records hold it: encoded leg lines of
// the planner and coordinate pairs of the router, including the texts and pairs a broken or
// hostile service may send.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "net/polyline.h"
#include "net/routing.h"
#include "net/transit.h"
#include "net_fixture.h"

namespace maps::net {
namespace {

// The format read one byte at a time as it is defined: five bits per byte, low bits first,
// a byte below '_' ends the value, bits past 64 are dropped, a text cut inside a value ends
// the line.
std::vector<LatLon> plain_decode(std::string_view text, std::uint64_t precision) {
  std::vector<std::int64_t> values;
  std::uint64_t bits = 0;
  unsigned shift = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (shift < 64) bits |= static_cast<std::uint64_t>((byte - 63) & 31) << shift;
    shift += 5;
    if (byte < 95) {
      values.push_back(static_cast<std::int64_t>((bits >> 1) ^ (0 - (bits & 1))));
      bits = 0;
      shift = 0;
    }
  }
  const double factor = std::pow(10.0, static_cast<double>(precision));
  std::vector<LatLon> points;
  std::uint64_t lat = 0;
  std::uint64_t lon = 0;
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    lat += static_cast<std::uint64_t>(values[i]);
    lon += static_cast<std::uint64_t>(values[i + 1]);
    points.push_back({static_cast<double>(static_cast<std::int64_t>(lat)) / factor,
                      static_cast<double>(static_cast<std::int64_t>(lon)) / factor});
  }
  return points;
}

// A JSON string of the bytes: the encoded alphabet holds the backslash, and hostile texts
// hold control bytes.
std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    if (c == '\\' || c == '"') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct LegLineCase {
  std::string name;
  std::string text;
  std::vector<LatLon> geometry;  // as the leg record holds it, after the 3 m simplification
  friend void PrintTo(const LegLineCase& c, std::ostream* os) { *os << c.name; }
};

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

class LegLines : public ::testing::TestWithParam<LegLineCase> {};

TEST_P(LegLines, MapToTheDecodedPoints) {
  const auto doc = json(R"({"itineraries": [{"legs": [{"legGeometry": {"points": )" + json_string(GetParam().text) +
                        R"(, "precision": 5}}]}]})");
  const auto journeys = parse_itineraries(doc.root);
  ASSERT_TRUE(journeys.has_value());
  EXPECT_EQ(journeys->at(0).legs.at(0).geometry, GetParam().geometry);
  EXPECT_EQ(decode_polyline(GetParam().text, 5), plain_decode(GetParam().text, 5));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegLines,
    ::testing::Values(
        LegLineCase{"Empty", "", {}}, LegLineCase{"OnePoint", "_p~iF~ps|U", {{38.5, -120.2}}},
        LegLineCase{
            "ReferenceLine", "_p~iF~ps|U_ulLnnqC_mqNvxq`@", {{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}}},
        LegLineCase{"RepeatedOrigin", "????", {{0, 0}, {0, 0}}},
        LegLineCase{"LatitudeWithoutLongitude", "_p~iF~ps|U_ulL", {{38.5, -120.2}}},
        LegLineCase{"CutInsideTheFirstValue", "_p~", {}}, LegLineCase{"CutInsideTheLongitude", "_p~iF~ps|", {}},
        LegLineCase{"ControlBytesEndValues", "\x01\x01", {{1e-5, 1e-5}}},
        LegLineCase{"NonAsciiBytesContinueValues", "\xC3\xA9??", {{162e-5, 0}}},
        LegLineCase{"OverlongLatitude", std::string(30, '~') + "??", {{static_cast<double>(kMin) / 1e5, 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(DecodePolyline, MatchesThePlainReadingOnRandomTexts) {
  // Mostly the encoded alphabet, with bytes outside it and long runs of continuation bytes.
  std::mt19937 rng(17);
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 200, '\0');
    for (char& c : text) {
      const unsigned pick = rng() % 100;
      c = static_cast<char>(pick < 80 ? 63 + rng() % 64 : pick < 95 ? '~' : rng() % 256);
    }
    const std::uint64_t precision = rng() % 8;
    ASSERT_EQ(decode_polyline(text, precision), plain_decode(text, precision))
        << "round " << round << ", precision " << precision;
    std::size_t pos = 0;
    std::size_t values = 0;
    while (read_polyline_value(text, pos)) ++values;
    ASSERT_LE(pos, text.size());
    ASSERT_EQ(values / 2, plain_decode(text, precision).size()) << "round " << round;
  }
}

TEST(ReadPolylineValue, PositionAtOrPastTheEndReadsNothing) {
  for (std::size_t start : {3u, 4u, 10u}) {
    std::size_t pos = start;
    EXPECT_EQ(read_polyline_value("??\?", pos), std::nullopt);
    EXPECT_EQ(pos, start);
  }
}

struct RouteLineCase {
  std::string name;
  std::string coordinates;  // the JSON value of the geometry's "coordinates"
  std::vector<LatLon> geometry;
  friend void PrintTo(const RouteLineCase& c, std::ostream* os) { *os << c.name; }
};

class RouteLines : public ::testing::TestWithParam<RouteLineCase> {};

TEST_P(RouteLines, KeepEveryPairOfTwoNumbers) {
  const auto doc = json(R"({"code": "Ok", "routes": [{"geometry": {"coordinates": )" + GetParam().coordinates + "}}]}");
  const auto route = parse_route(doc.root, {}, {}, TravelMode::Car);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->geometry, GetParam().geometry);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteLines,
    ::testing::Values(RouteLineCase{"Empty", "[]", {}}, RouteLineCase{"NotAnArray", R"({"0": [11.5, 48.1]})", {}},
                      RouteLineCase{"OnePair", "[[11.5, 48.1]]", {{48.1, 11.5}}},
                      RouteLineCase{"IntegersAndExtraNumbers", "[[11, 48], [12, 49, 520, 7]]", {{48, 11}, {49, 12}}},
                      RouteLineCase{"MalformedPairsAreLeftOut",
                                    R"([[], [11.4], [11.45, "48.1"], ["11.5", 48.1], 7, null, {"lon": 1, "lat": 2},
                          [11.5, 48.1], [[11.6, 48.2]], [true, false], [11.7, 48.3]])",
                                    {{48.1, 11.5}, {48.3, 11.7}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace maps::net
