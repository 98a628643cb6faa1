/*
 * Produces random but reproducible model values from one mt19937 seeded at construction. Every
 * draw, from below up to whole actions and models, consumes that one stream, so the same seed with
 * the same sequence of calls gives identical results, and a change in the order of calls changes
 * every later value. Scalar draws (text, number, u32, latlon) mix hand-picked edge values with
 * plain random ones; record builders nest them, and list sizes come from length, capped where a
 * field has a limit. long_route stands apart with its own fixed seed.
 */
#pragma once
// Generated records for round trips, fuzz seeds and benchmarks: every enumeration value and
// alternative, texts with non-ASCII and control characters, extreme floats, empty and long
// lists. Deterministic for a given seed.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/active_plan.h"
#include "model/limits.h"
#include "model/maps_action.h"
#include "model/model.h"

namespace maps::samples {

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // n must be at least 1, since the range is 0 to n - 1.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 1; }

  std::string text() {
    static const std::vector<std::string> pieces = {"Marienplatz", " ",    "Café", "Straße", "東京",
                                                    "🚏",           "\"",   "\\",   "/",      "\n",
                                                    "\t",          "\r",   "\b",   "\f",     std::string(1, '\0'),
                                                    "\x01",        "\x1f", "\x7f", "é",      "U+2028:\u2028"};
    std::string s;
    // Up to five pieces, so about one text in six is empty.
    const std::size_t n = below(6);
    for (std::size_t i = 0; i < n; ++i) s += pieces[below(pieces.size())];
    return s;
  }

  double number() {
    static const double extremes[] = {0.0,     -0.0,    1.0,      -1.0,    0.1,    48.1371,     11.5754, 1e300,
                                      -1e-300, DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, 123456789.0, 1e21,    1e-7};
    // Half of the draws come from the edge values, which include the largest double, the smallest
    // normal and the smallest subnormal; the rest are uniform between -1e6 and 1e6.
    if (coin()) return extremes[below(std::size(extremes))];
    return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
  }

  template <class E>
  E pick(std::size_t count) {
    // Gives the underlying values 0 to count - 1, so count must equal the number of enumerators
    // and the enumeration must start at 0 without gaps.
    return static_cast<E>(below(count));
  }

  LatLon latlon() { return {number(), number()}; }
  std::optional<LatLon> maybe_latlon() { return coin() ? std::optional(latlon()) : std::nullopt; }
  std::optional<std::string> maybe_text() { return coin() ? std::optional(text()) : std::nullopt; }

  std::size_t length() {
    const std::size_t r = below(10);
    // With r from 0 to 9: 0, 1 and 2 give an empty list (3 in 10), 3 to 8 give 1 to 4 items (6 in
    // 10) and 9 gives 1 to 60 items (1 in 10).
    return r < 3 ? 0 : r < 9 ? below(4) + 1 : below(60) + 1;
  }

  // At most `bound` items: the most that the list's field may hold.
  template <class F>
  auto list(F make, std::size_t bound = SIZE_MAX) {
    std::vector<decltype(make())> items;
    // A drawn length above the bound becomes the bound; the length is drawn either way, so the
    // stream advances the same.
    const std::size_t n = std::min(length(), bound);
    for (std::size_t i = 0; i < n; ++i) items.push_back(make());
    return items;
  }

  std::vector<LatLon> geometry(std::size_t n) {
    std::vector<LatLon> points;
    for (std::size_t i = 0; i < n; ++i) points.push_back(latlon());
    return points;
  }

  Place place() { return {text(), text(), pick<PlaceCategory>(11), text(), latlon(), coin()}; }
  RouteStep step() { return {text(), number(), pick<Maneuver>(12)}; }
  Route route() {
    return {pick<TravelMode>(4),          number(), number(), list([&] { return latlon(); }),
            list([&] { return step(); }), latlon(), latlon()};
  }
  TransitLeg leg() {
    return {pick<TransitMode>(6),           text(),       text(),       text(), text(), text(), text(), u32(), u32(),
            list([&] { return latlon(); }), maybe_text(), maybe_text(), text(), coin()};
  }
  TransitJourney journey() {
    // Legs per journey are capped at kTransitLegs, as journeys in SetTransit and TransitPlan are
    // at kTransitJourneys.
    return {text(), text(), u32(), u32(), list([&] { return leg(); }, kTransitLegs)};
  }
  TransitTime transit_time() {
    static const std::int32_t offsets[] = {0, -15, 30, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()};
    // The offsets include both ends of the int32 range.
    return {pick<TransitTimeMode>(2), offsets[below(std::size(offsets))]};
  }
  DownloadedRegion region() {
    return {text(),
            text(),
            latlon(),
            latlon(),
            static_cast<std::uint8_t>(below(256)),
            static_cast<std::uint8_t>(below(256)),
            u32()};
  }
  std::uint32_t u32() {
    static const std::uint32_t values[] = {0, 1, 59, 4294967295u};
    // Half the draws are 0, 1, 59 or the largest uint32; the other half take the generator's raw
    // 32-bit output.
    return coin() ? values[below(std::size(values))] : static_cast<std::uint32_t>(rng_());
  }

  // Alternative `index` of MapsAction, filled with generated fields.
  MapsAction action(std::size_t index) {
    // Index 3 gives ClearRecents and index 10 AddRegion, for example; any index from 12 up gives
    // ClearRegions.
    switch (index) {
      case 0: return UpsertPlaces{list([&] { return place(); })};
      case 1: return SetPlaceSaved{text(), coin()};
      case 2: return CommitSearch{text()};
      case 3: return ClearRecents{};
      case 4: return SetTravelMode{pick<TravelMode>(4)};
      case 5: return SetTransitTime{transit_time()};
      case 6: return ClearRoute{};
      case 7: return SetRoute{route(), maybe_latlon(), text(), maybe_latlon(), text(), pick<TravelMode>(4)};
      case 8:
        return SetTransit{list([&] { return journey(); }, kTransitJourneys), maybe_latlon(), text(), maybe_latlon(),
                          text()};
      case 9: return ClearTransit{};
      case 10: return AddRegion{region()};
      case 11: return DeleteRegion{text()};
      default: return ClearRegions{};
    }
  }

  ActivePlan plan(std::size_t index) {
    // Index 0 gives NoPlan, 1 a RoutePlan and anything else a TransitPlan.
    switch (index) {
      case 0: return NoPlan{};
      case 1: return RoutePlan{route(), maybe_latlon(), text(), maybe_latlon(), text(), pick<TravelMode>(4)};
      default:
        return TransitPlan{list([&] { return journey(); }, kTransitJourneys), maybe_latlon(), text(), maybe_latlon(),
                           text()};
    }
  }

  MapModel model() {
    MapModel m;
    m.places = list([&] { return place(); });
    m.recents = list([&] { return text(); });
    m.selected = maybe_text();
    // The route is present in about half of the models.
    if (coin()) m.route = route();
    m.transit = list([&] { return journey(); });
    // Drawn from 0 to 999 independently of how many journeys were generated.
    m.transit_choice = below(1000);
    m.panel = pick<PanelMode>(2);
    m.mode = pick<TravelMode>(4);
    m.query = text();
    m.origin_query = text();
    m.dest_query = text();
    m.transit_time = transit_time();
    m.results = list([&] { return place(); });
    m.origin = maybe_latlon();
    m.origin_name = text();
    m.dest = maybe_latlon();
    m.dest_name = text();
    m.center = latlon();
    m.zoom = number();
    m.status = text();
    m.regions = list([&] { return region(); });
    return m;
  }

 private:
  std::mt19937 rng_;
};

// The benchmark payload: a SetRoute whose route has `points` points and `steps` steps.
inline SetRoute long_route(std::size_t points, std::size_t steps) {
  SetRoute action;
  action.route.mode = TravelMode::Car;
  action.route.distance_m = 123456.789;
  action.route.duration_s = 7384.5;
  // A generator of its own seeded with 7 makes the payload the same on every run; points and step
  // distances draw from it in turn, so the step distances depend on how many points came first.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-1e-3, 1e-3);
  LatLon at{48.1371, 11.5754};
  for (std::size_t i = 0; i < points; ++i) {
    // A random walk: each point moves up to 0.001 in each coordinate from the one before.
    at.lat += jitter(rng);
    at.lon += jitter(rng);
    action.route.geometry.push_back(at);
  }
  static const Maneuver kinds[] = {Maneuver::Continue, Maneuver::Left, Maneuver::Right, Maneuver::SlightLeft,
                                   Maneuver::Roundabout};
  for (std::size_t i = 0; i < steps; ++i) {
    // Distances are 100 plus up to 100 either way (jitter times 1e5), and the maneuvers cycle
    // through the five kinds.
    action.route.steps.push_back(
        {"Turn onto Leopoldstraße " + std::to_string(i), 100.0 + jitter(rng) * 1e5, kinds[i % 5]});
  }
  // An empty geometry leaves from and to at a default LatLon.
  action.route.from = action.route.geometry.empty() ? LatLon{} : action.route.geometry.front();
  action.route.to = action.route.geometry.empty() ? LatLon{} : action.route.geometry.back();
  action.origin = action.route.from;
  action.origin_name = "Marienplatz";
  action.dest = action.route.to;
  action.dest_name = "Olympiapark";
  return action;
}

}  // namespace maps::samples
