/*
 * Declares the plain records and one-byte enumerations that hold the map state: places, routes
 * with their steps, transit journeys made of legs, the transit time choice, downloaded regions and
 * a geographic box. Every record compares member by member through a defaulted operator==, so two
 * states are equal only when every field, list element and optional agrees.
 */
#pragma once
// The plain records and enumerations that carry the application's state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace maps {

enum class PlaceCategory : std::uint8_t {
  Landmark,
  Cafe,
  Restaurant,
  Bar,
  Museum,
  Park,
  Transit,
  Hotel,
  Shop,
  Hospital,
  Other
};
// Car, value 0, is the default mode of Route, MapModel and SetTravelMode.
enum class TravelMode : std::uint8_t { Car, Transit, Bike, Foot };
enum class Maneuver : std::uint8_t {
  Depart,
  Continue,
  SlightLeft,
  Left,
  SharpLeft,
  SlightRight,
  Right,
  SharpRight,
  Uturn,
  Roundabout,
  Merge,
  Arrive
};
enum class TransitMode : std::uint8_t { Walk, Bus, Tram, Subway, Rail, Ferry };
enum class TransitTimeMode : std::uint8_t { Depart, Arrive };
enum class PanelMode : std::uint8_t { Explore, Directions };

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const LatLon&) const = default;
};

struct Place {
  // upsert_place, find_place and toggle_saved match places by this field and act on the first
  // match.
  std::string id;
  std::string name;
  PlaceCategory category = PlaceCategory::Landmark;
  std::string address;
  LatLon pos;
  // upsert_place keeps a place saved when either the stored or the incoming copy is saved.
  bool saved = false;
  bool operator==(const Place&) const = default;
};

struct RouteStep {
  std::string instruction;
  double distance_m = 0.0;
  Maneuver maneuver = Maneuver::Depart;
  bool operator==(const RouteStep&) const = default;
};

struct Route {
  TravelMode mode = TravelMode::Car;
  double distance_m = 0.0;
  double duration_s = 0.0;
  std::vector<LatLon> geometry;
  std::vector<RouteStep> steps;
  LatLon from;
  LatLon to;
  bool operator==(const Route&) const = default;
};

struct TransitLeg {
  TransitMode mode = TransitMode::Walk;
  std::string line;
  std::string headsign;
  std::string from_name;
  std::string to_name;
  std::string dep;
  std::string arr;
  std::uint32_t duration_min = 0;
  std::uint32_t num_stops = 0;
  std::vector<LatLon> geometry;
  // An absent colour is written to JSON as null.
  std::optional<std::string> color;
  std::optional<std::string> text_color;
  std::string agency;
  bool realtime = false;
  bool operator==(const TransitLeg&) const = default;
};

struct TransitJourney {
  std::string dep;
  std::string arr;
  std::uint32_t duration_min = 0;
  std::uint32_t transfers = 0;
  std::vector<TransitLeg> legs;
  bool operator==(const TransitJourney&) const = default;
};

struct TransitTime {
  TransitTimeMode mode = TransitTimeMode::Depart;
  // Signed, so the offset may be negative.
  std::int32_t offset_min = 0;
  bool operator==(const TransitTime&) const = default;
};

struct DownloadedRegion {
  std::string id;
  std::string name;
  LatLon min;
  LatLon max;
  // These one-byte fields take the writer's integer path, so JSON shows them as numbers, not
  // characters.
  std::uint8_t z0 = 0;
  std::uint8_t z1 = 0;
  std::uint32_t tiles = 0;
  bool operator==(const DownloadedRegion&) const = default;
};

// A geographic box: `min` is the south-west corner, `max` the north-east one.
struct LatLonBox {
  LatLon min;
  LatLon max;
  bool operator==(const LatLonBox&) const = default;
};

}  // namespace maps
