/*
 * Builds the fixed demonstration states. Two base builds create applications without a tile worker
 * or live services, and each with the navigation panel open. Each scenario function then sets
 * fields of a MapsApp directly, without dispatching actions. Scenarios can run one after another
 * on the same application, and each overwrites the panel and any other fields it touches.
 */
#include "app/launch/scenarios.h"

#include <algorithm>
#include <compare>

#include "geo/geo.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"
#include "search_box/local_search.h"

namespace maps::app {

namespace {

// Uses a tile layer without its worker, with navigation open and live services off.
MapsApp scenario_base(MapModel model, SampleBasemap basemap) {
  return maps_app_from_parts(std::move(model), std::move(basemap), tile_layer_without_worker(), true, false);
}

}  // namespace

MapsApp empty_scenario_app() { return scenario_base(default_model(), SampleBasemap{}); }

MapsApp sample_scenario_app() { return scenario_base(sample_model(), sample_basemap()); }

void scenario_transit_mode(MapsApp& app, TravelMode mode) {
  app.model.mode = mode;
  app.model.panel = PanelMode::Directions;
  // Only transit drops the route; any other mode keeps it.
  if (mode == TravelMode::Transit) app.model.route.reset();
}

void scenario_edit_origin(MapsApp& app) {
  app.model.panel = PanelMode::Directions;
  app.model.origin_query = "hauptbahnhof";
  // The order matters: the edit begins, the editor takes the model's texts, and then the origin
  // field gets the matches for the same query.
  begin_endpoint_edit(app.endpoint_editor, EndpointField::Origin);
  sync_endpoint_texts(app.endpoint_editor, app.model.origin_query, app.model.dest_query);
  set_endpoint_suggestions(app.endpoint_editor, EndpointField::Origin,
                           match_known_places(app.known_places(), "hauptbahnhof"));
}

void scenario_arrive_by(MapsApp& app) {
  app.model.panel = PanelMode::Directions;
  app.model.mode = TravelMode::Transit;
  app.model.route.reset();
  app.model.transit_time = TransitTime{TransitTimeMode::Arrive, 60};
}

void scenario_search(MapsApp& app) {
  app.model.panel = PanelMode::Explore;
  app.search_box.open = true;
  app.model.query = "Marienplatz";
  const LatLon from = reference_point(app.model);
  auto places = app.model.places;
  // Sorts a copy of the places, nearest first, by great-circle distance from the reference point.
  // Places 200 m and 50 m away come out with the 50 m one first. strong_order gives doubles a
  // total order, and the stable sort keeps equal distances in model order.
  std::ranges::stable_sort(places, [from](const Place& a, const Place& b) {
    return std::strong_order(haversine_m(from, a.pos), haversine_m(from, b.pos)) < 0;
  });
  set_search_results(app.search_box, std::move(places));
}

void scenario_poi_details(MapsApp& app) {
  app.view_pois = sample_pois();
  app.opened_poi = "osm-node-203";
  app.model.center = LatLon{48.1381, 11.577};
  app.model.zoom = 16.7;
  // Clears the selection, route, results and query so that only the opened point of interest is
  // shown.
  app.model.selected.reset();
  app.model.route.reset();
  app.model.results.clear();
  app.model.query.clear();
  app.model.panel = PanelMode::Explore;
}

void scenario_traffic(MapsApp& app) { app.set_traffic(true); }

void scenario_offline_panel(MapsApp& app) {
  app.model.panel = PanelMode::Explore;
  app.model.selected.reset();
  app.model.route.reset();
  app.model.regions = sample_regions();
  auto& panel = app.offline_panel;
  panel.open = true;
  panel.detail = 2;
  panel.cache_bytes = 47542000;
  panel.search.set_text("Mün");
  panel.search.begin_edit();
  panel.query = "Mün";
  panel.results = sample_area_hits();
  // The field's text and the panel's query are the same, and the suggestions come from the same
  // hits the panel lists.
  panel.search.set_suggestions_open(area_results_to_suggestions(panel.results));
}

void scenario_context_menu(MapsApp& app) {
  constexpr double width = 1280.0;
  constexpr double height = 800.0;
  // open_overflow_menu places the menu from the overflow button, which is derived from the
  // viewport, so the viewport is set to the window's size first.
  app.viewport = Rect{0.0, 0.0, width, height};
  app.open_overflow_menu();
}

void scenario_attribution(MapsApp& app) { open_attribution_sheet(app.sheet, 0); }

void scenario_error_banner(MapsApp& app) {
  app.model.status = "Map imagery unavailable offline — reconnect and try again";
}

}  // namespace maps::app
