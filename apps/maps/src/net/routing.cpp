/*
 * Asks the road router for one route and turns its JSON into a Route. fetch_route builds the URL
 * with route_url, fetches it and hands the root to parse_route, which reads distance, duration,
 * geometry through route_geometry and turn steps through route_steps. Each step's type and
 * modifier become a Maneuver in parse_maneuver and then an English line in step_instruction.
 * Geometry points and steps are capped by the model's limits.
 */
#include "net/routing.h"

#include "geo/geo.h"
#include "model/limits.h"
#include "net/http.h"
#include "net/service_settings.h"
#include "net/url.h"

namespace maps::net {

namespace {

// Simplification tolerance in metres; points closer than this to the simplified line may be
// dropped.
constexpr double simplify_tolerance_m = 3.0;

// Car and Transit both fall through to the driving profile; the return after the switch also
// covers values outside the enum.
std::string_view profile_of(TravelMode mode) {
  switch (mode) {
    case TravelMode::Bike: return "cycling";
    case TravelMode::Foot: return "foot";
    case TravelMode::Car:
    case TravelMode::Transit: break;
  }
  return "driving";
}

// The router takes longitude before latitude, six decimals each, origin then destination,
// separated by ";".
std::string route_url(LatLon from, LatLon to, TravelMode mode) {
  return service_settings().router + "/route/v1/" + std::string(profile_of(mode)) + "/" + fixed_decimal(from.lon, 6) +
         "," + fixed_decimal(from.lat, 6) + ";" + fixed_decimal(to.lon, 6) + "," + fixed_decimal(to.lat, 6) +
         "?overview=full&geometries=geojson&steps=true";
}

// GeoJSON pairs are longitude first and are swapped into LatLon. The line is simplified before the
// cap, and points beyond kRoutePoints are cut from the end.
std::vector<LatLon> route_geometry(JsonValue route) {
  std::vector<LatLon> points;
  const auto geometry = member(route, "geometry");
  const auto coordinates = geometry ? array_member(*geometry, "coordinates") : std::nullopt;
  if (!coordinates) return points;
  const auto pairs = number_pairs(*coordinates);
  points.reserve(pairs.size());
  for (const auto& [lon, lat] : pairs) points.push_back({lat, lon});
  points = simplify_polyline(points, simplify_tolerance_m);
  if (points.size() > kRoutePoints) points.resize(kRoutePoints);
  return points;
}

RouteStep read_step(JsonValue step) {
  const auto maneuver = member(step, "maneuver");
  // A missing maneuver, type or modifier reads as an empty text, which parse_maneuver turns into
  // Continue.
  const std::string_view type = maneuver ? text_member(*maneuver, "type").value_or("") : "";
  const std::string_view modifier = maneuver ? text_member(*maneuver, "modifier").value_or("") : "";
  const Maneuver kind = parse_maneuver(type, modifier);
  return RouteStep{step_instruction(kind, text_member(step, "name").value_or("")),
                   number_member(step, "distance").value_or(0.0), kind};
}

// Steps of all legs are flattened in order into one list, stopping as soon as kRouteSteps are
// held; a leg without steps is skipped.
std::vector<RouteStep> route_steps(JsonValue route) {
  std::vector<RouteStep> steps;
  const auto legs = array_member(route, "legs");
  if (!legs) return steps;
  for (JsonValue leg : *legs) {
    const auto leg_steps = array_member(leg, "steps");
    if (!leg_steps) continue;
    for (JsonValue step : *leg_steps) {
      if (steps.size() == kRouteSteps) return steps;
      steps.push_back(read_step(step));
    }
  }
  return steps;
}

}  // namespace

std::expected<Route, std::string> fetch_route(LatLon from, LatLon to, TravelMode mode) {
  auto answer = get_json(route_url(from, to, mode));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_route(answer->root, from, to, mode);
}

std::expected<Route, std::string> parse_route(JsonValue answer, LatLon from, LatLon to, TravelMode mode) {
  const auto code = text_member(answer, "code");
  // A missing code compares unequal to "Ok" as well, and then gives "routing failed"; any other
  // code becomes the error text as written.
  if (code != "Ok") return std::unexpected(std::string(code.value_or("routing failed")));

  Route result;
  result.mode = mode;
  result.from = from;
  result.to = to;
  const auto routes = array_member(answer, "routes");
  const auto route = routes ? routes->at(0) : std::nullopt;
  // Without a first route the result is a success holding only mode and end points, with zero
  // distance and duration and no geometry or steps.
  if (!route) return result;
  result.distance_m = number_member(*route, "distance").value_or(0.0);
  result.duration_s = number_member(*route, "duration").value_or(0.0);
  result.geometry = route_geometry(*route);
  result.steps = route_steps(*route);
  return result;
}

// The order matters: the type is tested before the modifier, and a "uturn" modifier wins over any
// left or right; for example type "turn" with modifier "slight right" gives SlightRight, and an
// unknown pair gives Continue.
Maneuver parse_maneuver(std::string_view type, std::string_view modifier) {
  if (type == "depart") return Maneuver::Depart;
  if (type == "arrive") return Maneuver::Arrive;
  if (type == "roundabout" || type == "rotary" || type == "roundabout turn") {
    return Maneuver::Roundabout;
  }
  if (type == "merge") return Maneuver::Merge;
  if (type == "uturn" || modifier == "uturn") return Maneuver::Uturn;
  if (modifier == "sharp left") return Maneuver::SharpLeft;
  if (modifier == "left") return Maneuver::Left;
  if (modifier == "slight left") return Maneuver::SlightLeft;
  if (modifier == "sharp right") return Maneuver::SharpRight;
  if (modifier == "right") return Maneuver::Right;
  if (modifier == "slight right") return Maneuver::SlightRight;
  return Maneuver::Continue;
}

std::optional<LatLon> read_lonlat_pair(JsonValue value) {
  const auto pair = number_pair(value);
  if (!pair) return std::nullopt;
  // Index 1 is the latitude and index 0 the longitude.
  return LatLon{(*pair)[1], (*pair)[0]};
}

std::string step_instruction(Maneuver maneuver, std::string_view name) {
  const std::string street(name);
  // Empty for an unnamed street, so each turn text then ends at the verb, as in "Turn left".
  const std::string onto = name.empty() ? "" : " onto " + street;
  switch (maneuver) {
    case Maneuver::Depart: return name.empty() ? "Start" : "Head out on " + street;
    case Maneuver::Continue:
    case Maneuver::Merge: return name.empty() ? "Continue" : "Continue on " + street;
    case Maneuver::SlightLeft: return "Slight left" + onto;
    case Maneuver::Left: return "Turn left" + onto;
    case Maneuver::SharpLeft: return "Sharp left" + onto;
    case Maneuver::SlightRight: return "Slight right" + onto;
    case Maneuver::Right: return "Turn right" + onto;
    case Maneuver::SharpRight: return "Sharp right" + onto;
    // U-turn and arrival texts never mention the street.
    case Maneuver::Uturn: return "Make a U-turn";
    case Maneuver::Roundabout: return "At the roundabout, take the exit" + onto;
    case Maneuver::Arrive: return "Arrive at your destination";
  }
  // Reached only for values outside the enum.
  return "Continue";
}

}  // namespace maps::net
