#pragma once
// The thirteen changes to the stored part of the model. Each alternative is a plain record of
// its fields; `MapsAction` holds exactly one of them.

#include <string>
#include <variant>
#include <vector>

#include "model/records.h"
#include "model/with_ends.h"

namespace maps {

struct UpsertPlaces {
  std::vector<Place> places;
  bool operator==(const UpsertPlaces&) const = default;
};

struct SetPlaceSaved {
  std::string id;
  bool saved = false;
  bool operator==(const SetPlaceSaved&) const = default;
};

struct CommitSearch {
  std::string query;
  bool operator==(const CommitSearch&) const = default;
};

struct ClearRecents {
  bool operator==(const ClearRecents&) const = default;
};

struct SetTravelMode {
  TravelMode mode = TravelMode::Car;
  bool operator==(const SetTravelMode&) const = default;
};

struct SetTransitTime {
  TransitTime value;
  bool operator==(const SetTransitTime&) const = default;
};

struct ClearRoute {
  bool operator==(const ClearRoute&) const = default;
};

using SetRoute = RouteWithEnds<ActionRole>;
using SetTransit = TransitWithEnds<ActionRole>;

struct ClearTransit {
  bool operator==(const ClearTransit&) const = default;
};

// The one alternative with a single unnamed field.
struct AddRegion {
  DownloadedRegion region;
  bool operator==(const AddRegion&) const = default;
};

struct DeleteRegion {
  std::string id;
  bool operator==(const DeleteRegion&) const = default;
};

struct ClearRegions {
  bool operator==(const ClearRegions&) const = default;
};

using MapsAction = std::variant<UpsertPlaces, SetPlaceSaved, CommitSearch, ClearRecents, SetTravelMode, SetTransitTime,
                                ClearRoute, SetRoute, SetTransit, ClearTransit, AddRegion, DeleteRegion, ClearRegions>;

}  // namespace maps
