#pragma once
// The category of a place from an OpenStreetMap key and value.

#include <string_view>

#include "model/records.h"

namespace maps::net {

// Exact, case-sensitive comparison of both texts; unknown keys and values give Other.
PlaceCategory classify_osm_tag(std::string_view key, std::string_view value);

}  // namespace maps::net
