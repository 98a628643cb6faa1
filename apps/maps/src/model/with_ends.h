#pragma once
// A road route or transit journeys with the endpoints they were planned between. The stored
// plan and the action that stores it hold the same fields; the role tag keeps them two types,
// so that each has its own JSON name and its own error texts.

#include <optional>
#include <string>
#include <vector>

#include "model/records.h"

namespace maps {

template <class Role>
struct RouteWithEnds {
  Route route;
  std::optional<LatLon> origin;
  std::string origin_name;
  std::optional<LatLon> dest;
  std::string dest_name;
  TravelMode mode = TravelMode::Car;
  bool operator==(const RouteWithEnds&) const = default;
};

template <class Role>
struct TransitWithEnds {
  std::vector<TransitJourney> transit;
  std::optional<LatLon> origin;
  std::string origin_name;
  std::optional<LatLon> dest;
  std::string dest_name;
  bool operator==(const TransitWithEnds&) const = default;
};

// The roles: the plan the document keeps, and the action's payload.
struct PlanRole {};
struct ActionRole {};

}  // namespace maps
