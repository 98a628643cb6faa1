#pragma once
// The geocoding client (Nominatim JSON v2): place search, bounded search for the offline
// areas, and reverse lookup of a position to a short name.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "net/json.h"
#include "net/service_records.h"

namespace maps::net {

// Places in the service's order; "unexpected response" when the answer is not an array.
[[nodiscard]] std::expected<std::vector<Place>, std::string> search_places(std::string_view query);
// The same search, as hits with their bounding boxes.
[[nodiscard]] std::expected<std::vector<SearchHit>, std::string> search_bounded(std::string_view query);
// A short name of the position; "no address for this location" when the service has none.
[[nodiscard]] std::expected<std::string, std::string> reverse_geocode(double lat, double lon);

// One element of a search answer; none without a position given as two decimal texts.
[[nodiscard]] std::optional<Place> parse_place(JsonValue element);
[[nodiscard]] std::optional<SearchHit> parse_search_hit(JsonValue element);

// The first comma-separated part that, trimmed, is neither empty nor made only of digits.
[[nodiscard]] std::optional<std::string_view> first_named_segment(std::string_view text);

}  // namespace maps::net
