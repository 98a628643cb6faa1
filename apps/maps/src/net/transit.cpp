/*
 * Plans public-transport journeys. fetch_transit builds the plan URL with transit_plan_url,
 * fetches its JSON and hands the root to parse_itineraries, which reads each itinerary with
 * read_itinerary and each of its legs with read_leg. Small helpers give missing members a default:
 * an empty text, zero, or no colour. Leg geometry is decoded from an encoded polyline, simplified
 * and capped, and journey and leg counts are capped by the model's limits.
 */
#include "net/transit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geo/geo.h"
#include "model/limits.h"
#include "net/http.h"
#include "net/polyline.h"
#include "net/service_settings.h"
#include "net/url.h"

namespace maps::net {

namespace {

constexpr double simplify_tolerance_m = 3.0;
constexpr std::uint64_t default_polyline_precision = 5;

// Seconds rounded to whole minutes and clamped to the 32-bit range: 90 s gives 2, 29 s gives 0,
// and a negative value gives 0.
std::uint32_t minutes_member(JsonValue value, std::string_view key) {
  const double seconds = number_member(value, key).value_or(0.0);
  return static_cast<std::uint32_t>(std::clamp(std::round(seconds / 60.0), 0.0, 4294967295.0));
}

std::string clock_member(JsonValue value, std::string_view key) {
  return hhmm_of(text_member(value, key).value_or(""));
}

std::string text_or_empty(JsonValue value, std::string_view key) {
  return std::string(text_member(value, key).value_or(""));
}

std::string place_name(JsonValue leg, std::string_view key) {
  const auto place = member(leg, key);
  return place ? text_or_empty(*place, "name") : std::string();
}

// A missing or non-integer count gives zero transfers.
std::uint32_t transfers_of(JsonValue itinerary) {
  return static_cast<std::uint32_t>(uint_member(itinerary, "transfers").value_or(0));
}

std::vector<LatLon> leg_geometry(JsonValue leg) {
  const auto geometry = member(leg, "legGeometry");
  if (!geometry) return {};
  const auto points = text_member(*geometry, "points");
  if (!points || points->empty()) return {};
  // Five digits of precision unless the leg states its own.
  const std::uint64_t precision = uint_member(*geometry, "precision").value_or(default_polyline_precision);
  // Decoded, then simplified, then cut to kLegPoints from the end, so an overlong line loses its
  // last points.
  auto line = simplify_polyline(decode_polyline(*points, precision), simplify_tolerance_m);
  if (line.size() > kLegPoints) line.resize(kLegPoints);
  return line;
}

TransitLeg read_leg(JsonValue leg) {
  TransitLeg out;
  // A leg without a mode counts as walking.
  out.mode = parse_transit_mode(text_member(leg, "mode").value_or("WALK"));
  // The short route name, else "route", else empty.
  out.line =
      std::string(text_member(leg, "routeShortName").or_else([&] { return text_member(leg, "route"); }).value_or(""));
  out.headsign = text_or_empty(leg, "headsign");
  out.from_name = place_name(leg, "from");
  out.to_name = place_name(leg, "to");
  out.dep = clock_member(leg, "startTime");
  out.arr = clock_member(leg, "endTime");
  out.duration_min = minutes_member(leg, "duration");
  const auto stops = array_member(leg, "intermediateStops");
  // Only the count of intermediate stops is kept, not the stops themselves.
  out.num_stops = stops ? static_cast<std::uint32_t>(stops->size()) : 0;
  out.geometry = leg_geometry(leg);
  out.color = parse_line_color(leg, "routeColor");
  out.text_color = parse_line_color(leg, "routeTextColor");
  out.agency = text_or_empty(leg, "agencyName");
  out.realtime = bool_member(leg, "realTime").value_or(false);
  return out;
}

TransitJourney read_itinerary(JsonValue itinerary) {
  TransitJourney journey;
  journey.dep = clock_member(itinerary, "startTime");
  journey.arr = clock_member(itinerary, "endTime");
  journey.duration_min = minutes_member(itinerary, "duration");
  journey.transfers = transfers_of(itinerary);
  if (const auto legs = array_member(itinerary, "legs")) {
    for (JsonValue leg : *legs) {
      // Legs past kTransitLegs are left out of the journey.
      if (journey.legs.size() == kTransitLegs) break;
      journey.legs.push_back(read_leg(leg));
    }
  }
  return journey;
}

// Plain ASCII tests, independent of the locale.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Unlike the router, the planner takes latitude first; the time is percent-encoded, and the
// parameter is left out entirely when it should mean now.
std::string transit_plan_url(const TransitQuery& query, double from_lat, double from_lon, double to_lat,
                             double to_lon) {
  std::string url = service_settings().transit + "/api/v1/plan?fromPlace=" + fixed_decimal(from_lat, 6) + "," +
                    fixed_decimal(from_lon, 6) + "&toPlace=" + fixed_decimal(to_lat, 6) + "," +
                    fixed_decimal(to_lon, 6) + "&numItineraries=" + std::to_string(kTransitJourneys);
  if (query.time) url += "&time=" + url_encode(*query.time);
  if (query.arrive_by) url += "&arriveBy=true";
  return url;
}

std::expected<std::vector<TransitJourney>, std::string> fetch_transit(const TransitQuery& query, double from_lat,
                                                                      double from_lon, double to_lat, double to_lon) {
  auto answer = get_json(transit_plan_url(query, from_lat, from_lon, to_lat, to_lon));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_itineraries(answer->root);
}

std::expected<std::vector<TransitJourney>, std::string> parse_itineraries(JsonValue answer) {
  const auto itineraries = array_member(answer, "itineraries");
  // A missing array is an error, while an empty array is a success with no journeys.
  if (!itineraries) return std::unexpected(std::string("no itineraries"));
  std::vector<TransitJourney> journeys;
  for (JsonValue itinerary : *itineraries) {
    if (journeys.size() == kTransitJourneys) break;
    journeys.push_back(read_itinerary(itinerary));
  }
  return journeys;
}

// "xT08:15:00" gives "08:15"; "xT08:1" has fewer than five bytes after the T and comes back whole.
std::string hhmm_of(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos || text.size() - t - 1 < 5) return std::string(text);
  // Index just past the five bytes that would be kept.
  const std::size_t end = t + 6;
  // The fifth byte must end a character: the next byte, if any, does not continue one.
  if (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    return std::string(text);
  }
  return std::string(text.substr(t + 1, 5));
}

// Matching ignores ASCII case, so "tram" and "Tram" both give Tram; any unrecognised mode counts
// as a bus.
TransitMode parse_transit_mode(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), ascii_upper);
  if (upper == "WALK") return TransitMode::Walk;
  if (upper == "TRAM" || upper == "STREETCAR" || upper == "LIGHT_RAIL") return TransitMode::Tram;
  if (upper == "SUBWAY" || upper == "METRO") return TransitMode::Subway;
  if (upper == "RAIL" || upper == "REGIONAL_RAIL" || upper == "REGIONAL_FAST_RAIL" || upper == "LONG_DISTANCE" ||
      upper == "HIGHSPEED_RAIL" || upper == "NIGHT_RAIL") {
    return TransitMode::Rail;
  }
  if (upper == "FERRY") return TransitMode::Ferry;
  return TransitMode::Bus;
}

std::optional<std::string> parse_line_color(JsonValue leg, std::string_view key) {
  std::string_view text = text_member(leg, key).value_or("");
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The digits keep the case they were written in; any other length or a non-hex byte gives no
  // colour.
  if (text.size() != 6 || !std::ranges::all_of(text, is_hex_digit)) return std::nullopt;
  return std::string(text);
}

}  // namespace maps::net
