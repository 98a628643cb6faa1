#pragma once
// Short display texts of the travel modes, transit modes and manoeuvres.

#include <string_view>

#include "model/records.h"

namespace maps {

std::string_view travel_mode_label(TravelMode mode);
std::string_view transit_mode_label(TransitMode mode);
// One arrow or symbol, always three bytes of UTF-8.
std::string_view maneuver_glyph(Maneuver maneuver);

}  // namespace maps
