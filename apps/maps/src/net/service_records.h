#pragma once
// Records the web-service clients produce besides the model's own.

#include <optional>
#include <string>

#include "model/records.h"

namespace maps {

// One result of the bounded (offline-area) search.
struct SearchHit {
  std::string name;
  std::string detail;
  LatLon pos;
  LatLonBox bbox;
  bool operator==(const SearchHit&) const = default;
};

// One point of interest of the view.
struct Poi {
  std::string id;
  std::string name;
  std::string address;
  std::optional<std::string> opening_hours;
  std::optional<std::string> website;
  std::optional<std::string> phone;
  std::optional<std::string> kind;
  double lat = 0.0;
  double lon = 0.0;
  PlaceCategory category = PlaceCategory::Other;
  bool operator==(const Poi&) const = default;
};

// What a transit request asks besides the two positions: an RFC 3339 time (none: now) and
// whether it is the latest arrival.
struct TransitQuery {
  std::optional<std::string> time;
  bool arrive_by = false;
  bool operator==(const TransitQuery&) const = default;
};

}  // namespace maps
