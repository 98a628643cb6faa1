// Placeholders until the requests, update, dispatch and selection operations land.
#include "app/maps_app.h"

namespace maps::app {

// Takes the state and changes nothing in it or in the model.
void MapsApp::update(kavra_ui::app::State&) {}
void MapsApp::submit_search(kavra_ui::app::State*) {}
void MapsApp::start_endpoint_search(const EndpointEvent&) {}
void MapsApp::start_route_request() {}
void MapsApp::start_transit_request() {}
void MapsApp::start_locate() {}
void MapsApp::replan() {}
void MapsApp::dispatch_action(kavra_ui::app::State&, const MapsAction&) {}
// Returns a default Route whatever the ends and the mode.
Route estimate_route(LatLon, LatLon, TravelMode) { return {}; }
void MapsApp::select_place(std::string_view) {}
void MapsApp::open_poi(std::string_view) {}
// No points of interest are reported nearby.
std::vector<Poi> MapsApp::nearby_pois() const { return {}; }
void MapsApp::toggle_selected_saved(kavra_ui::app::State&) {}
void MapsApp::destination_from_selection() {}
void MapsApp::transit_to_selected(kavra_ui::app::State&) {}
void MapsApp::directions_to_poi() {}
void MapsApp::replan_transit() {}
void MapsApp::set_panel_mode(PanelMode) {}
// The origin is always the map centre, whatever model.origin holds; plan_ends builds its plan from
// this value.
LatLon MapsApp::route_origin() { return model.center; }
void MapsApp::end_navigation(kavra_ui::app::State&) {}
// No search dropdown is ever reported as shown.
bool MapsApp::search_dropdown_shown() const { return false; }

}  // namespace maps::app
