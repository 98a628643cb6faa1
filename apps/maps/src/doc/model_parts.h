#pragma once
// The pieces `load_model` reads the stored model from, one per part of the document, so that a
// reader that follows changes reads again only the parts a change touched.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/access.h"
#include "model/model.h"

namespace maps {

inline constexpr std::string_view kPlacesKey = "places";
inline constexpr std::string_view kRegionsKey = "regions";

// The endpoints a stored plan brings along.
struct PlanEndpoints {
  std::optional<LatLon> origin;
  std::string origin_name;
  std::optional<LatLon> dest;
  std::string dest_name;
};

// The model of a document without "maps_v2", from the whole-model text "maps".
[[nodiscard]] std::optional<MapModel> load_legacy(const kdoc::Document& doc);
// The route and the journeys under the root, with the endpoints of the plan they come from.
[[nodiscard]] std::optional<Route> load_route(const kdoc::Document& doc, kdoc::ObjId root,
                                              std::optional<PlanEndpoints>& endpoints);
std::vector<TransitJourney> load_transit(const kdoc::Document& doc, kdoc::ObjId root,
                                         std::optional<PlanEndpoints>& endpoints);
// The mode, the endpoints (from the current mode's plan, else the structured keys) and the
// transit time.
void load_settings(const kdoc::Document& doc, kdoc::ObjId root, const std::optional<PlanEndpoints>& route_endpoints,
                   const std::optional<PlanEndpoints>& transit_endpoints, MapModel& model);
// The live entries, ordered by id (entries with the same id in key order).
std::vector<Place> load_places(const kdoc::Document& doc, kdoc::ObjId root);
std::vector<DownloadedRegion> load_regions(const kdoc::Document& doc, kdoc::ObjId root);

}  // namespace maps
