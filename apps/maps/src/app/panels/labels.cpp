/*
 * Maps travel modes, transit modes and manoeuvres to the short texts and glyphs the panels draw.
 * Each switch ends with a fallback ("Drive", "Walk", "↑") for a value none of its cases match.
 */
#include "app/panels/labels.h"

namespace maps {

std::string_view travel_mode_label(TravelMode mode) {
  switch (mode) {
    case TravelMode::Car: return "Drive";
    case TravelMode::Transit: return "Transit";
    case TravelMode::Bike: return "Cycle";
    case TravelMode::Foot: return "Walk";
  }
  return "Drive";
}

std::string_view transit_mode_label(TransitMode mode) {
  switch (mode) {
    case TransitMode::Walk: return "Walk";
    case TransitMode::Bus: return "Bus";
    case TransitMode::Tram: return "Tram";
    case TransitMode::Subway: return "Metro";
    case TransitMode::Rail: return "Train";
    case TransitMode::Ferry: return "Ferry";
  }
  return "Walk";
}

std::string_view maneuver_glyph(Maneuver maneuver) {
  switch (maneuver) {
    case Maneuver::Depart: return "◉";
    case Maneuver::Continue: return "↑";
    case Maneuver::SlightLeft: return "↖";
    case Maneuver::Left: return "←";
    case Maneuver::SharpLeft: return "↩";
    case Maneuver::SlightRight: return "↗";
    case Maneuver::Right: return "→";
    case Maneuver::SharpRight: return "↪";
    case Maneuver::Uturn: return "⇩";
    case Maneuver::Roundabout: return "↻";
    // Merge has no glyph of its own and shares Continue's arrow.
    case Maneuver::Merge: return "↑";
    case Maneuver::Arrive: return "⚑";
  }
  return "↑";
}

}  // namespace maps
