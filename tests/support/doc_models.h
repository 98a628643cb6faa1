/*
 * Builds maps model values of a chosen size whose contents depend only on the indexes and counts
 * passed in, so equal arguments give equal models. Small builders feed larger ones: point gives
 * coordinates for an index, line strings points together, place, region, route, leg and journeys
 * fill records from point and padded ids, and model starts from default_model and fills every
 * stored field, with the two named sizes fixing its arguments.
 */
#pragma once
// Models of a chosen size for the document tests and benchmarks: every stored field filled,
// deterministic contents.

#include <fmt/format.h>
#include <cstddef>
#include <string>
#include <vector>

#include "model/model.h"

namespace maps::doc_models {

// The moduli 97 and 89 make the coordinates repeat; e.g. i = 100 gives lat 48.1371 + 0.0003 (100 %
// 97 = 3) and lon 11.5754 + 0.0022 (100 % 89 = 11).
inline LatLon point(std::size_t i) {
  return {48.1371 + 0.0001 * static_cast<double>(i % 97), 11.5754 + 0.0002 * static_cast<double>(i % 89)};
}

inline std::vector<LatLon> line(std::size_t count) {
  std::vector<LatLon> points;
  for (std::size_t i = 0; i < count; ++i) points.push_back(point(i));
  return points;
}

// Ids sort in creation order, as the document gives them back.
inline std::string padded(std::size_t i) {
  // Pads to at least three digits: 7 gives "007" and 1234 stays "1234", so string order matches
  // number order up to 999.
  std::string digits = std::to_string(i);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

inline Place place(std::size_t i, bool saved = false) {
  Place p = new_place(fmt::format("place-{}", padded(i)), fmt::format("Place № {}", i),
                      static_cast<PlaceCategory>(i % 11), fmt::format("Straße {}", i), point(i).lat, point(i).lon);
  p.saved = saved;
  return p;
}

inline DownloadedRegion region(std::size_t i) {
  return {fmt::format("region-{}", padded(i)),
          fmt::format("Region {}", i),
          point(i),
          point(i + 5),
          static_cast<std::uint8_t>(10 + i % 4),
          static_cast<std::uint8_t>(15 + i % 3),
          static_cast<std::uint32_t>(400 + i)};
}

inline Route route(std::size_t points, std::size_t steps, TravelMode mode = TravelMode::Car) {
  // The start is the first geometry point, while the end is point(points), one index past the last
  // geometry point.
  Route r{mode, 4321.5, 812.25, line(points), {}, point(0), point(points)};
  for (std::size_t i = 0; i < steps; ++i) {
    // Step i gets distance 12.5 * (i + 1) and maneuver value i % 12, so step 0 has 12.5 and value
    // 0, and step 12 comes back to value 0.
    r.steps.push_back(
        {fmt::format("Turn onto Straße {}", i), 12.5 * static_cast<double>(i + 1), static_cast<Maneuver>(i % 12)});
  }
  return r;
}

inline TransitLeg leg(std::size_t i, std::size_t points) {
  TransitLeg l{static_cast<TransitMode>(i % 6),
               fmt::format("U{}", i),
               "→ Moosach",
               "Goetheplatz",
               "Marienplatz",
               "09:12",
               "09:26",
               14,
               3,
               line(points),
               std::nullopt,
               std::nullopt,
               "",
               i % 2 == 0};
  // Even legs get colours, an agency and a true last field; odd legs keep the nullopt fields, an
  // empty agency and false.
  if (i % 2 == 0) {
    l.color = "eb690b";
    l.text_color = "ffffff";
    l.agency = "MVG";
  }
  return l;
}

inline std::vector<TransitJourney> journeys(std::size_t count, std::size_t legs, std::size_t points) {
  std::vector<TransitJourney> out;
  for (std::size_t j = 0; j < count; ++j) {
    // Journey j runs from "09:0j" to "09:3j", e.g. j = 2 gives 09:02 and 09:32; every journey
    // carries the same legs leg(0) to leg(legs - 1).
    TransitJourney journey{fmt::format("09:0{}", j),
                           fmt::format("09:3{}", j),
                           static_cast<std::uint32_t>(20 + j),
                           static_cast<std::uint32_t>(j),
                           {}};
    for (std::size_t k = 0; k < legs; ++k) journey.legs.push_back(leg(k, points));
    out.push_back(std::move(journey));
  }
  return out;
}

// Every stored field set; route and journeys of the given sizes.
inline MapModel model(std::size_t places, std::size_t recents, std::size_t route_points, std::size_t steps,
                      std::size_t journey_count, std::size_t legs, std::size_t leg_points, std::size_t regions) {
  MapModel m = default_model();
  // Every third place, at indexes 0, 3, 6 and so on, is saved.
  for (std::size_t i = 0; i < places; ++i) m.places.push_back(place(i, i % 3 == 0));
  // Counts down, so "search N" is committed first and "search 1" last.
  for (std::size_t i = recents; i > 0; --i) commit_search(m, fmt::format("search {}", i));
  m.route = route(route_points, steps);
  m.transit = journeys(journey_count, legs, leg_points);
  m.mode = TravelMode::Bike;
  m.origin = point(1);
  m.origin_name = "Start";
  m.dest = point(2);
  m.dest_name = "Ziel";
  m.transit_time = {TransitTimeMode::Arrive, -45};
  for (std::size_t i = 0; i < regions; ++i) m.regions.push_back(region(i));
  return m;
}

// The size the benchmarks name: 60 places, 8 recents, a route of 2,000 points and 300 steps,
// 3 journeys of 4 legs of 200 points, 10 regions.
inline MapModel big_model() { return model(60, 8, 2000, 300, 3, 4, 200, 10); }

// About the size of the built-in sample model.
inline MapModel sample_sized_model() { return model(8, 3, 16, 6, 3, 4, 4, 2); }

}  // namespace maps::doc_models
