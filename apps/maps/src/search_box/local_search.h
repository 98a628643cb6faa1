#pragma once
// Local search among the places the application already knows, and the ranking shared by
// search results and endpoint suggestions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/records.h"
#include "net/service_records.h"

namespace maps {

// What local search looks through: the model's places, and the points of interest loaded for
// the view.
struct KnownPlaces {
  const MapModel& model;
  std::span<const Poi> view_pois;
};

std::vector<Place> local_search(const KnownPlaces& known, std::string_view query);
std::vector<Place> match_known_places(const KnownPlaces& known, std::string_view query);
// Sorted and thinned around the model's `reference_point`.
void order_results(const MapModel& model, std::vector<Place>& places, std::string_view query);
// The model's origin when set, else its view centre.
LatLon reference_point(const MapModel& model);
bool category_matches_query(std::string_view q, PlaceCategory category);
std::uint8_t search_match_class(std::string_view query, std::string_view name);
std::string normalize_place_name(std::string_view text);

}  // namespace maps
