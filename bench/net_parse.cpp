// Parse-and-map of the two largest service answers against the JSON reader's parse of the same
// bytes alone: a router answer with a 20,000-coordinate geometry and 300 steps, and a planner
// answer with 4 journeys of 6 legs. Both sides use a fresh parser per answer, as the clients do.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <simdjson.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "fastest_reporter.h"
#include "geo/geo.h"
#include "net/json.h"
#include "net/polyline.h"
#include "net/routing.h"
#include "net/transit.h"

namespace {

using maps::LatLon;

// A road-like line of `count` points: straight runs with a node every 30 to 150 m, and bends
// of 30 to 800 m radius with a node every 5 to 20 m, as a router's full geometry has them.
std::vector<LatLon> road_line(std::size_t count, std::uint32_t seed) {
  // Fixed seeds make every run build the same bytes, so figures compare across runs and builds.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<LatLon> points;
  double x = 0.0;  // metres east
  double y = 0.0;  // metres north
  // Heading is in radians clockwise from north, since x grows with its sine and y with its cosine;
  // 0.7 starts the line toward the north-east.
  double heading = 0.7;
  const auto push = [&] {
    // Metres become degrees at about 111,319 m per degree of latitude, with longitude widened by 1
    // / cos(48.1°), a flat local projection around the start point.
    const double lat = 48.1 + y / 111319.49;
    points.push_back({lat, 11.5 + x / (111319.49 * std::cos(48.1 * 0.017453292519943295))});
  };
  push();
  while (points.size() < count) {
    // One to eight straight nodes, since unit() stays below 1.
    const int straight_nodes = 1 + static_cast<int>(unit(rng) * 8);
    // Both inner loops also test the size, so the line stops at exactly `count` points, even
    // partway through a run or a bend.
    for (int i = 0; i < straight_nodes && points.size() < count; ++i) {
      const double step = 30.0 + unit(rng) * 120.0;
      x += std::sin(heading) * step;
      y += std::cos(heading) * step;
      push();
    }
    const double radius = 30.0 + unit(rng) * 770.0;
    // A turn of 0.2 to 1.6 radians, left or right with even odds.
    const double turn = (unit(rng) < 0.5 ? -1.0 : 1.0) * (0.2 + unit(rng) * 1.4);
    const double spacing = 5.0 + unit(rng) * 15.0;
    // Nodes along an arc of length |turn| × radius: turn 1.0, radius 300 m and spacing 10 m give
    // 30 nodes, each turning the heading by 1/30 rad; the floor of 2 keeps a tight bend from being
    // a single node.
    const int bend_nodes = std::max(2, static_cast<int>(std::abs(turn) * radius / spacing));
    for (int i = 0; i < bend_nodes && points.size() < count; ++i) {
      heading += turn / bend_nodes;
      x += std::sin(heading) * spacing;
      y += std::cos(heading) * spacing;
      push();
    }
  }
  return points;
}

std::string router_answer() {
  std::string out = R"({"code":"Ok","routes":[{"geometry":{"coordinates":[)";
  const auto line = road_line(20'000, 1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Each coordinate is written longitude first with six decimals, with a comma before every one
    // but the first.
    out += fmt::format("{}[{:.6f},{:.6f}]", i ? "," : "", line[i].lon, line[i].lat);
  }
  out += R"(],"type":"LineString"},"legs":[{"steps":[)";
  static constexpr const char* types[] = {"depart",     "turn",  "new name", "continue",
                                          "roundabout", "merge", "fork",     "end of road"};
  static constexpr const char* modifiers[] = {"left", "right", "slight left", "straight", "sharp right", "uturn"};
  for (int i = 0; i < 300; ++i) {
    // Steps sit every 66 points along the line; the last, i = 299, lands on point 19,734, still
    // inside the 20,000.
    const LatLon at = line[static_cast<std::size_t>(i) * 66];
    // Each step repeats one location in its intersection, its one-point geometry and its maneuver;
    // other values grow with i, and the final step is always "arrive".
    out += fmt::format(
        R"({}{{"intersections":[{{"out":0,"entry":[true,false],"bearings":[{},{}],"location":[{:.6f},{:.6f}]}}],)"
        R"("driving_side":"right","geometry":{{"coordinates":[[{:.6f},{:.6f}]],"type":"LineString"}},)"
        R"("mode":"driving","duration":{:.1f},"maneuver":{{"bearing_after":{},"bearing_before":{},)"
        R"("location":[{:.6f},{:.6f}],"modifier":"{}","type":"{}"}},"weight":{:.1f},"distance":{:.1f},)"
        R"("name":"Street number {}"}})",
        i ? "," : "", i % 360, (i * 7) % 360, at.lon, at.lat, at.lon, at.lat, i * 1.5, i % 360, (i * 3) % 360, at.lon,
        at.lat, modifiers[i % 6], i == 299 ? "arrive" : types[i % 8], i * 1.7, i * 3.3, i);
  }
  out += R"(],"summary":"Street 1, Street 2","weight":3000.5,"duration":2900.1,"distance":30000.4}],)"
         R"("weight_name":"routability","weight":3000.5,"duration":2900.1,"distance":30000.4}],)"
         R"("waypoints":[{"hint":"abc","distance":1.2,"name":"A","location":[11.5,48.1]},)"
         R"({"hint":"def","distance":0.4,"name":"B","location":[11.6,48.2]}]})";
  return out;
}

// The encoded alphabet holds the backslash, which a JSON string escapes.
void push_json_char(char c, std::string& out) {
  // The backslash is doubled so the JSON string decodes back to one character; a double quote
  // cannot occur, since the alphabet starts at 63.
  if (c == '\\') out.push_back('\\');
  out.push_back(c);
}

// Encodes one value of the Encoded Polyline Algorithm Format.
void encode_value(std::int64_t value, std::string& out) {
  // Shifting left one bit and inverting negatives puts the sign in the lowest bit: 17 becomes 34,
  // and −1 becomes ~(−2) = 1.
  auto bits = static_cast<std::uint64_t>(value < 0 ? ~(value << 1) : value << 1);
  // Five bits per character, lowest first; 0x20 marks that more follow, and adding 63 makes it
  // printable. For 34: (0x20 | 2) + 63 gives 'a', then 1 + 63 gives '@'. A backslash (63 + 29)
  // comes only from a final chunk.
  while (bits >= 0x20) {
    push_json_char(static_cast<char>((0x20 | (bits & 0x1f)) + 63), out);
    bits >>= 5;
  }
  push_json_char(static_cast<char>(bits + 63), out);
}

std::string encode_polyline(const std::vector<LatLon>& points) {
  std::string out;
  std::int64_t lat = 0;
  std::int64_t lon = 0;
  for (const LatLon& p : points) {
    // Scaling by 1e7 matches the precision 7 declared beside each leg geometry and passed to
    // decode_polyline.
    const auto plat = std::llround(p.lat * 1e7);
    const auto plon = std::llround(p.lon * 1e7);
    // Each point is written as the difference from the previous one, starting from zero, so the
    // first point carries its full value.
    encode_value(plat - lat, out);
    encode_value(plon - lon, out);
    lat = plat;
    lon = plon;
  }
  return out;
}

std::string place(const char* name, int i) {
  // Minutes are taken modulo 60, so every timestamp stays valid for stop numbers up to 237; lat
  // and lon append the number as extra digits, giving each stop distinct coordinates.
  return fmt::format(R"({{"name":"{} {}","stopId":"de-DELFI_de:09162:{}","lat":48.1{},"lon":11.5{},"level":0,)"
                     R"("arrival":"2024-05-01T08:{:02}:00Z","departure":"2024-05-01T08:{:02}:00Z",)"
                     R"("scheduledArrival":"2024-05-01T08:{:02}:00Z","scheduledDeparture":"2024-05-01T08:{:02}:00Z",)"
                     R"("scheduledTrack":"1","track":"1","vertexType":"TRANSIT"}})",
                     name, i, i, i, i, i % 60, i % 60, i % 60, i % 60);
}

std::string planner_answer() {
  std::string out = R"({"requestParameters":{},"debugOutput":{"execute":"12ms"},)"
                    R"("from":{"name":"START","lat":48.1,"lon":11.5,"level":0,"vertexType":"NORMAL"},)"
                    R"("to":{"name":"END","lat":48.2,"lon":11.6,"level":0,"vertexType":"NORMAL"},)"
                    R"("direct":[],"itineraries":[)";
  static constexpr const char* modes[] = {"WALK", "BUS", "SUBWAY", "WALK", "TRAM", "REGIONAL_RAIL"};
  // k = j × 6 + l numbers the 24 legs from 0 to 23.
  for (int j = 0; j < 4; ++j) {
    out += fmt::format(R"({}{{"duration":{},"startTime":"2024-05-01T08:{:02}:00Z",)"
                       R"("endTime":"2024-05-01T09:{:02}:00Z","transfers":2,"legs":[)",
                       j ? "," : "", 2820 + j * 60, j * 5, j * 5 + 2);
    for (int l = 0; l < 6; ++l) {
      const int k = j * 6 + l;
      std::string stops;
      // Eight intermediate stops per leg, numbered k × 10 + s, so leg 23 reaches stop 237.
      for (int s = 0; s < 8; ++s) {
        if (s) stops += ',';
        stops += place("Stop", k * 10 + s);
      }
      // Each leg geometry is a 400-point road line seeded with k + 2, so the 24 legs differ from
      // each other and from the router line on seed 1.
      out += fmt::format(
          R"({}{{"mode":"{}","from":{},"to":{},"duration":{},"startTime":"2024-05-01T08:{:02}:00Z",)"
          R"("endTime":"2024-05-01T08:{:02}:00Z","scheduledStartTime":"2024-05-01T08:{:02}:00Z",)"
          R"("scheduledEndTime":"2024-05-01T08:{:02}:00Z","realTime":{},"headsign":"Headsign {}",)"
          R"("routeColor":"EC6725","routeTextColor":"FFFFFF","agencyName":"MVG","agencyUrl":"https://mvg.de",)"
          R"("agencyId":"mvg","tripId":"trip-{}","routeShortName":"U{}","source":"x.gtfs",)"
          R"("intermediateStops":[{}],"legGeometry":{{"points":"{}","precision":7,"length":400}},)"
          R"("rental":null,"steps":[]}})",
          l ? "," : "", modes[l], place("From", k), place("To", k), 300 + l * 60, l * 8, l * 8 + 7, l * 8, l * 8 + 7,
          l % 2 ? "true" : "false", k, k, l + 1, stops,
          encode_polyline(road_line(400, static_cast<std::uint32_t>(k + 2))));
    }
    out += "]}";
  }
  out += R"(],"previousPageCursor":"EARLIER|1714550400","nextPageCursor":"LATER|1714554000"})";
  return out;
}

const std::string& route_bytes() {
  // Built on first call and shared by every later benchmark that reads it.
  static const std::string bytes = router_answer();
  return bytes;
}

const std::string& transit_bytes() {
  static const std::string bytes = planner_answer();
  return bytes;
}

void bare_parse(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    // Parser and element are created inside the loop, so the timed work includes the parser's
    // setup for every answer.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // get() returns a nonzero error code on failure, which marks the benchmark as failed.
    if (parser.parse(bytes.data(), bytes.size()).get(root)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_RouteBareParse(benchmark::State& state) { bare_parse(state, route_bytes()); }

void BM_RouteParseAndMap(benchmark::State& state) {
  const std::string& bytes = route_bytes();
  std::size_t points = 0;
  for (auto _ : state) {
    auto doc = maps::net::parse_json(bytes);
    auto route = maps::net::parse_route(doc->root, {48.1, 11.5}, {48.2, 11.6}, maps::TravelMode::Car);
    // The geometry size from the last iteration shows how many of the 20,000 coordinates the
    // mapped route holds.
    points = route->geometry.size();
    benchmark::DoNotOptimize(route);
  }
  state.counters["kept_points"] = static_cast<double>(points);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_TransitBareParse(benchmark::State& state) { bare_parse(state, transit_bytes()); }

void BM_TransitParseAndMap(benchmark::State& state) {
  const std::string& bytes = transit_bytes();
  for (auto _ : state) {
    auto doc = maps::net::parse_json(bytes);
    auto journeys = maps::net::parse_itineraries(doc->root);
    benchmark::DoNotOptimize(journeys);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The geometry steps alone, on the same data: the 3 m simplification of the route line, and
// the decoding and simplification of every leg line.
void BM_RouteGeometryOnly(benchmark::State& state) {
  // Parsing and reading the coordinate pairs happen before the timed loop, so only
  // simplify_polyline is measured.
  const auto doc = maps::net::parse_json(route_bytes());
  std::vector<LatLon> line;
  const auto route = maps::net::array_member(doc->root, "routes")->at(0);
  for (auto pair : *maps::net::array_member(*maps::net::member(*route, "geometry"), "coordinates")) {
    line.push_back(*maps::net::read_lonlat_pair(pair));
  }
  for (auto _ : state) benchmark::DoNotOptimize(maps::simplify_polyline(line, 3.0));
}

void BM_TransitGeometryOnly(benchmark::State& state) {
  // Only the 24 encoded leg strings are collected beforehand; the loop times decoding at precision
  // 7 and simplifying each one.
  const auto doc = maps::net::parse_json(transit_bytes());
  std::vector<std::string> encoded;
  for (auto itinerary : *maps::net::array_member(doc->root, "itineraries")) {
    for (auto leg : *maps::net::array_member(itinerary, "legs")) {
      encoded.emplace_back(*maps::net::text_member(*maps::net::member(leg, "legGeometry"), "points"));
    }
  }
  for (auto _ : state) {
    for (const std::string& text : encoded) {
      benchmark::DoNotOptimize(maps::simplify_polyline(maps::net::decode_polyline(text, 7), 3.0));
    }
  }
}

BENCHMARK(BM_RouteBareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteParseAndMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransitBareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransitParseAndMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteGeometryOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransitGeometryOnly)->Unit(benchmark::kMicrosecond);

void print_ratio(const bench::FastestReporter& reporter, const char* what, const std::string& mapped,
                 const std::string& bare, const std::string& geometry) {
  const auto m = reporter.seconds(mapped), b = reporter.seconds(bare), g = reporter.seconds(geometry);
  // Each time is optional; if any of the three is missing, no line is printed.
  if (!m || !b || !g) return;
  const double us = 1e6;
  // rest is parse-and-map minus the geometry steps: with 300 µs mapped, 250 µs bare and 60 µs
  // geometry, this prints ratio 1.20, rest 240 µs, and ratio without them 0.96.
  const double rest = *m - *g;
  fmt::print(
      "{}: parse-and-map {:.1f} us, bare parse {:.1f} us, ratio {:.2f} (target <= 1.50); "
      "geometry steps {:.1f} us, the rest {:.1f} us, ratio without them {:.2f}\n",
      what, *m * us, *b * us, *m / *b, *g * us, rest * us, rest / *b);
}

}  // namespace

int main(int argc, char** argv) {
  // Freed buffers stay with the process: otherwise glibc hands the large ones back to the
  // kernel between iterations, and the figures measure page faults of the machine, not parsing.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  // Calling both accessors here builds the answers before any benchmark runs, so their generation
  // is never timed.
  fmt::print("router answer {} bytes, planner answer {} bytes\n", route_bytes().size(), transit_bytes().size());
  bench::FastestReporter reporter(bench::FastestReporter::Time::Real);
  // print_ratio later looks results up in the reporter by name, so the names passed below must
  // match the registered benchmarks.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio(reporter, "route", "BM_RouteParseAndMap", "BM_RouteBareParse", "BM_RouteGeometryOnly");
  print_ratio(reporter, "transit", "BM_TransitParseAndMap", "BM_TransitBareParse", "BM_TransitGeometryOnly");
  benchmark::Shutdown();
}
