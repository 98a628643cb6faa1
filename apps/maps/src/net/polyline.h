#pragma once
// The Encoded Polyline Algorithm Format, at a coordinate scale of 10^precision.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace maps::net {

// The points in order, latitude first in each pair; a truncated text gives the points
// decoded before the cut.
std::vector<LatLon> decode_polyline(std::string_view text, std::uint64_t precision);

// One zig-zag value starting at `pos`, which moves past the bytes read; none when the text
// ends before the value does.
[[nodiscard]] std::optional<std::int64_t> read_polyline_value(std::string_view text, std::size_t& pos);

}  // namespace maps::net
