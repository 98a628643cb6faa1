#pragma once
// Fixed demonstration states for screenshots and for running without services. The base
// builds never start a request thread or a location worker; each scenario function writes
// straight into the application's model copy and parts, dispatching nothing.

#include "app/object/maps_app.h"

namespace maps::app {

// The default model on an empty basemap.
MapsApp empty_scenario_app();
// The built-in sample city.
MapsApp sample_scenario_app();

void scenario_transit_mode(MapsApp& app, TravelMode mode);
void scenario_edit_origin(MapsApp& app);
void scenario_arrive_by(MapsApp& app);
void scenario_search(MapsApp& app);
void scenario_poi_details(MapsApp& app);
void scenario_traffic(MapsApp& app);
void scenario_offline_panel(MapsApp& app);
void scenario_context_menu(MapsApp& app);
void scenario_attribution(MapsApp& app);
void scenario_error_banner(MapsApp& app);

}  // namespace maps::app
