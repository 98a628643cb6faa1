#pragma once
// The points-of-interest client: one Overpass QL query per box.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/json.h"
#include "net/service_records.h"

namespace maps::net {

[[nodiscard]] std::expected<std::vector<Poi>, std::string> fetch_pois(double south, double west, double north,
                                                                      double east);

// The request URL: the interpreter with the percent-encoded query of the box.
std::string poi_query(double south, double west, double north, double east);

// The named, placed and categorised elements of the answer, first occurrence of each
// identifier only; an answer without "elements" gives none.
std::vector<Poi> parse_pois(JsonValue answer);

// A tag whose value is a non-empty text.
[[nodiscard]] std::optional<std::string> tag_text(JsonValue tags, std::string_view key);

}  // namespace maps::net
