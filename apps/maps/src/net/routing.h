#pragma once
// The road-routing client (OSRM route API, full GeoJSON overview with steps).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"
#include "net/json.h"

namespace maps::net {

[[nodiscard]] std::expected<Route, std::string> fetch_route(LatLon from, LatLon to, TravelMode mode);

// The route of a router answer: the router's code when it is not "Ok" ("routing failed"
// without one); a route without data when the answer holds none.
[[nodiscard]] std::expected<Route, std::string> parse_route(JsonValue answer, LatLon from, LatLon to, TravelMode mode);

Maneuver parse_maneuver(std::string_view type, std::string_view modifier);

// An array of at least two numbers, longitude first.
[[nodiscard]] std::optional<LatLon> read_lonlat_pair(JsonValue value);

// The English instruction of a step; an empty name leaves the street out.
std::string step_instruction(Maneuver maneuver, std::string_view name);

}  // namespace maps::net
