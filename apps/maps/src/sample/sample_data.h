#pragma once
// The built-in city that scenario and shot builds show without network or location services:
// places, a route, transit journeys, points of interest, regions and area-search results, all
// on the sample grid. Every list is built fresh on each call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/records.h"
#include "net/service_records.h"

namespace maps {

std::vector<Place> sample_places();

// The default model with the sample places (two saved), searches, results, selection,
// endpoints, route and journeys in place, the directions panel open.
MapModel sample_model();

// A car route from Sendling to Marienplatz.
Route sample_route();

// The display time `minutes` after 09:00, "HH:MM"; past midnight it keeps counting (24:00).
std::string sample_clock_text(std::uint32_t minutes);

// The whole numbers strictly between `a` and `b`, going from `a` towards `b`, then `b`
// itself; empty when the two coincide.
std::vector<double> grid_steps(double a, double b);

// An L-shaped path over the grid: east or west along y0 first, then north or south along x1.
std::vector<LatLon> sample_leg_path(double x0, double y0, double x1, double y1);

// A walking leg between two stops; `dep` and `arr` are minutes after 09:00.
TransitLeg sample_walk_leg(std::string_view from_name, std::string_view to_name, std::uint32_t dep, std::uint32_t arr,
                           std::uint32_t duration_min, std::vector<LatLon> path);

std::vector<TransitJourney> sample_journeys();

// A point of interest at grid point (dx, dy) with no address and none of the optional texts.
Poi sample_poi(std::string_view id, std::string_view name, PlaceCategory category, double dx, double dy);

std::vector<Poi> sample_pois();

// The offline-area search results shown for "Mün".
std::vector<SearchHit> sample_area_hits();

std::vector<DownloadedRegion> sample_regions();

}  // namespace maps
