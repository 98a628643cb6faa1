#pragma once
// The plan the document keeps as JSON text beside the structured data: nothing, a road route
// with its endpoints, or transit journeys with their endpoints.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/records.h"

namespace maps {

struct NoPlan {
  bool operator==(const NoPlan&) const = default;
};

struct RoutePlan {
  Route route;
  std::optional<LatLon> origin;
  std::string origin_name;
  std::optional<LatLon> dest;
  std::string dest_name;
  TravelMode mode = TravelMode::Car;
  bool operator==(const RoutePlan&) const = default;
};

struct TransitPlan {
  std::vector<TransitJourney> transit;
  std::optional<LatLon> origin;
  std::string origin_name;
  std::optional<LatLon> dest;
  std::string dest_name;
  bool operator==(const TransitPlan&) const = default;
};

// Alternatives in order: None, Route, Transit.
using ActivePlan = std::variant<NoPlan, RoutePlan, TransitPlan>;

}  // namespace maps
