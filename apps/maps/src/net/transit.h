#pragma once
// The public-transport planning client (MOTIS plan API, up to four itineraries).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "net/json.h"
#include "net/service_records.h"

namespace maps::net {

[[nodiscard]] std::expected<std::vector<TransitJourney>, std::string> fetch_transit(const TransitQuery& query,
                                                                                    double from_lat, double from_lon,
                                                                                    double to_lat, double to_lon);

std::string transit_plan_url(const TransitQuery& query, double from_lat, double from_lon, double to_lat, double to_lon);

// "no itineraries" when the answer has no "itineraries" array; malformed members take their
// defaults and no journey or leg is dropped.
[[nodiscard]] std::expected<std::vector<TransitJourney>, std::string> parse_itineraries(JsonValue answer);

// The five bytes after the first "T" of a timestamp; the whole text when there are none.
std::string hhmm_of(std::string_view text);

TransitMode parse_transit_mode(std::string_view text);

// Six hex digits after any leading "#", as the planner wrote them.
[[nodiscard]] std::optional<std::string> parse_line_color(JsonValue leg, std::string_view key);

}  // namespace maps::net
