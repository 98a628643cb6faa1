#pragma once
// The plan the document keeps as JSON text beside the structured data: nothing, a road route
// with its endpoints, or transit journeys with their endpoints.

#include <variant>

#include "model/with_ends.h"

namespace maps {

struct NoPlan {
  bool operator==(const NoPlan&) const = default;
};

using RoutePlan = RouteWithEnds<PlanRole>;
using TransitPlan = TransitWithEnds<PlanRole>;

// Alternatives in order: None, Route, Transit.
using ActivePlan = std::variant<NoPlan, RoutePlan, TransitPlan>;

}  // namespace maps
