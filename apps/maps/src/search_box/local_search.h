#pragma once
// Local search among the places the application already knows, and the ranking shared by
// search results and endpoint suggestions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace maps::app {
class MapsApp;
}

namespace maps {

std::vector<Place> local_search(const app::MapsApp& app, std::string_view query);
std::vector<Place> match_known_places(const app::MapsApp& app, std::string_view query);
void order_results(const app::MapsApp& app, std::vector<Place>& places, std::string_view query);
LatLon reference_point(const app::MapsApp& app);
bool category_matches_query(std::string_view q, PlaceCategory category);
std::uint8_t search_match_class(std::string_view query, std::string_view name);
std::string normalize_place_name(std::string_view text);

}  // namespace maps
