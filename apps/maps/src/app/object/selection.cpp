// Selecting places and points of interest, turning a selection into a destination, and the
// small operations of the panels built on them.
#include <algorithm>
#include <compare>
#include <utility>

#include "app/object/maps_app.h"
#include "geo/geo.h"
#include "search_box/local_search.h"

namespace maps::app {

namespace {

constexpr std::size_t kNearbyPois = 10;

const Poi* find_view_poi(const std::vector<Poi>& pois, std::string_view id) {
  const auto it = std::ranges::find(pois, id, &Poi::id);
  return it == pois.end() ? nullptr : &*it;
}

}  // namespace

void MapsApp::select_place(std::string_view id) {
  const bool changed = model.selected != id;
  model.selected = std::string(id);
  if (const Place* place = find_place(model, id)) {
    model.center = place->pos;
    model.dest = place->pos;
    model.dest_name = place->name;
  }
  if (changed) {
    model.transit.clear();
    model.transit_choice = 0;
  }
  map_navigation_open = true;
}

void MapsApp::open_poi(std::string_view id) { opened_poi = std::string(id); }

std::vector<Poi> MapsApp::nearby_pois() const {
  const LatLon from = reference_point(model);
  std::vector<std::pair<double, const Poi*>> by_distance;
  by_distance.reserve(view_pois.size());
  for (const Poi& poi : view_pois) by_distance.emplace_back(haversine_m(from, LatLon{poi.lat, poi.lon}), &poi);
  // The total order keeps the sort well defined for a NaN distance.
  std::ranges::stable_sort(
      by_distance, [](double a, double b) { return std::strong_order(a, b) < 0; },
      &std::pair<double, const Poi*>::first);

  std::vector<Poi> nearby;
  nearby.reserve(kNearbyPois);
  for (const auto& [distance, poi] : by_distance) {
    if (nearby.size() == kNearbyPois) break;
    nearby.push_back(*poi);
  }
  if (opened_poi && !find_view_poi(nearby, *opened_poi)) {
    if (const Poi* opened = find_view_poi(view_pois, *opened_poi)) {
      if (nearby.size() == kNearbyPois) nearby.pop_back();
      nearby.insert(nearby.begin(), *opened);
    }
  }
  return nearby;
}

void MapsApp::toggle_selected_saved(kavra_ui::app::State& state) {
  if (!model.selected) return;
  const std::string id = *model.selected;
  const Place* place = find_place(model, id);
  const bool saved = place ? !place->saved : true;
  // A place only the window holds (one made from a point of interest) is stored first, so
  // that its saved state is kept.
  if (place != nullptr && !(document_view && find_place(*document_view, id))) {
    dispatch_action(state, UpsertPlaces{{*place}});
  }
  dispatch_action(state, SetPlaceSaved{id, saved});
  for (Place& entry : model.places) {
    if (entry.id == id) entry.saved = saved;
  }
}

void MapsApp::destination_from_selection() {
  if (const Place* place = selected_place(model)) {
    model.dest = place->pos;
    model.dest_name = place->name;
  }
}

void MapsApp::transit_to_selected(kavra_ui::app::State& state) {
  destination_from_selection();
  plan_in_mode(state, TravelMode::Transit);
}

void MapsApp::plan_in_mode(kavra_ui::app::State& state, TravelMode mode) {
  const std::uint64_t asked = plan_generation;
  model.mode = mode;
  if (mode == TravelMode::Transit) {
    start_transit_request();
  } else {
    start_route_request();
  }
  // A plan stores its mode when it comes, so that a request that fails leaves the stored plan
  // under the mode it was planned for; with no plan to ask for, the choice is stored now.
  if (plan_generation == asked) dispatch_action(state, SetTravelMode{mode});
}

void MapsApp::directions_to_poi() {
  if (!opened_poi) return;
  const Poi* poi = find_view_poi(view_pois, *opened_poi);
  if (poi == nullptr) return;
  Place place = new_place(poi->id, poi->name, poi->category, poi->address, poi->lat, poi->lon);
  model.selected = place.id;
  model.dest = place.pos;
  model.dest_name = place.name;
  upsert_place(model, std::move(place));
  model.panel = PanelMode::Directions;
  opened_poi.reset();
  if (model.mode == TravelMode::Transit) {
    start_transit_request();
  } else {
    start_route_request();
  }
}

void MapsApp::replan_transit() {
  if (model.mode == TravelMode::Transit) start_transit_request();
}

void MapsApp::set_panel_mode(PanelMode mode) {
  model.panel = mode;
  panel_scroll = 0.0;
  map_navigation_open = true;
  end_endpoint_edit(endpoint_editor);
  if (mode != PanelMode::Directions) return;
  const bool idle_without_journeys = model.transit.empty() && in_flight == 0;
  if (model.mode == TravelMode::Transit) {
    const bool has_target = model.dest.has_value() || model.selected.has_value();
    if (has_target && idle_without_journeys) start_transit_request();
  } else if (!model.route) {
    start_route_request();
  }
}

LatLon MapsApp::route_origin() {
  if (!model.origin) {
    model.origin_name = "Map centre";
    model.origin = model.center;
  }
  return *model.origin;
}

void MapsApp::end_navigation(kavra_ui::app::State& state) {
  dispatch_action(state, ClearRoute{});
  const auto card = floating.card_size();
  floating = kavra_ui::floating::FloatingPlacement{};
  floating.set_card_size(card.x, card.y);
  nav_end_hover = false;
  nav_card_rect = Rect{};
  nav_end_rect = Rect{};
}

bool MapsApp::search_dropdown_shown() const { return search_dropdown_visible(search_box, model.query); }

}  // namespace maps::app
