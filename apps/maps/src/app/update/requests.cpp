// The requests a user command starts: place and endpoint searches, road routes, transit
// departures, position fixes and re-planning.
#include <array>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/object/maps_app.h"
#include "app/update/request_clock.h"
#include "app/update/request_start.h"
#include "geo/geo.h"
#include "search_box/local_search.h"
#include "search_box/query_bound.h"

namespace maps::app {

namespace {

// Marks a status that tells of work in progress, such as "Routing…"; clear_idle_busy_status looks
// for it anywhere in the status.
constexpr std::string_view kEllipsis = "…";

// Metres per hour of the provisional estimate.
double estimate_speed(TravelMode mode) {
  // By car, 32000 m/h is about 8.9 m/s; estimate_route divides by 3600 to get metres per second.
  switch (mode) {
    case TravelMode::Car: return 32000.0;
    case TravelMode::Transit: return 20000.0;
    case TravelMode::Bike: return 15000.0;
    case TravelMode::Foot: return 4800.0;
  }
  return 32000.0;
}

struct PlanEnds {
  LatLon origin;
  LatLon dest;
};

// The destination (falling back to the selected place, unless that is the origin the user
// chose) and the origin (falling back to the map centre); none without a destination. A plan
// from a place to itself is not asked for: the directions panel asks for the other end instead,
// the start when it would be the map centre (choosing a place centres the map on it).
std::optional<PlanEnds> plan_ends(MapsApp& app) {
  auto& model = app.model;
  // The selected place is handed to destination_from_selection only when its position is not the
  // chosen origin.
  if (!model.dest) {
    const Place* place = selected_place(model);
    if (place != nullptr && model.origin != place->pos) app.destination_from_selection();
  }
  // With still no destination after that step, nothing is planned.
  if (!model.dest) return std::nullopt;
  // An unset origin counts as the map centre. A destination at the centre with no origin names the
  // start "Map centre" and opens origin editing; one equal to the chosen origin opens destination
  // editing.
  if (model.origin.value_or(model.center) == *model.dest) {
    if (!model.origin) model.origin_name = "Map centre";
    model.panel = PanelMode::Directions;
    app.map_navigation_open = true;
    begin_endpoint_edit(app.endpoint_editor, model.origin ? EndpointField::Destination : EndpointField::Origin);
    return std::nullopt;
  }
  // The plan starts from route_origin(), not from model.origin directly.
  return PlanEnds{app.route_origin(), *model.dest};
}

// Notes what a plan request is for, under a new generation.
std::uint64_t ask_plan(MapsApp& app, const PlanEnds& ends) {
  // The generation is raised before it is recorded, so each request gets a new one; the callers
  // hand it to the worker with the request.
  app.plan_ask = PlanAsk{++app.plan_generation, app.model.mode, ends.origin, ends.dest, app.model.transit_time};
  return app.plan_generation;
}

void plan_by_mode(MapsApp& app) {
  if (app.model.mode == TravelMode::Transit) {
    app.start_transit_request();
  } else {
    app.start_route_request();
  }
}

void refresh_suggestions(MapsApp& app, const std::string& text, EndpointField field) {
  // Suggestions come from matching the text against the places already known, with no network
  // request.
  set_endpoint_suggestions(app.endpoint_editor, field, match_known_places(app.known_places(), text));
}

}  // namespace

void lower_in_flight(MapsApp& app) {
  if (app.in_flight > 0) --app.in_flight;
}

void clear_idle_busy_status(MapsApp& app) {
  if (app.in_flight == 0 && app.model.status.find(kEllipsis) != std::string::npos) app.model.status.clear();
}

// Undoes the count that count_and_start has just raised, and clears a busy status if nothing else
// is in flight.
void settle_refused_request(MapsApp& app) {
  spdlog::warn("request thread failed to start");
  lower_in_flight(app);
  clear_idle_busy_status(app);
}

void MapsApp::submit_search(kavra_ui::app::State* state) {
  const BoundedQuery bounded = query_to_send(model.query);
  const std::string& query = bounded.text;
  // An empty bounded query returns before any model field changes.
  if (query.empty()) return;
  // Local matches show at once: the first one is selected and centred before any network answer.
  model.results = local_search(known_places(), query);
  if (!model.results.empty()) {
    model.selected = model.results.front().id;
    model.center = model.results.front().pos;
  }
  // With a state, the recent search is stored through a document action; without one, it is
  // written into the model copy only.
  if (state != nullptr) {
    dispatch_action(*state, CommitSearch{query});
  } else {
    commit_search(model, query);
  }
  model.panel = PanelMode::Explore;
  panel_scroll = 0.0;
  clear_search_results(search_box);
  map_navigation_open = true;
  model.status = searching_status(bounded);
  count_and_start(*this, net::search_worker, query);
}

void MapsApp::start_endpoint_search(const EndpointEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, endpoint_event::Edited>) {
          (e.field == EndpointField::Origin ? model.origin_query : model.dest_query) = e.text;
          endpoint_asks.of(e.field).reset();
          refresh_suggestions(*this, e.text, e.field);
        } else if constexpr (std::is_same_v<E, endpoint_event::Submitted>) {
          refresh_suggestions(*this, e.text, e.field);
          // Suggestions are refreshed even for blank text, but blank text starts no search.
          if (trim_unicode(e.text).empty()) return;
          const BoundedQuery bounded = bound_query(e.text);
          model.status = searching_status(bounded);
          endpoint_asks.of(e.field) = bounded.text;
          count_and_start(*this, net::endpoint_search_worker, bounded.text, e.field == EndpointField::Origin);
        } else if constexpr (std::is_same_v<E, endpoint_event::Chosen>) {
          upsert_place(model, e.place);
          endpoint_asks.of(e.field).reset();
          // A chosen destination is also selected; for either field the query text is emptied and
          // the map centres on the place.
          if (e.field == EndpointField::Origin) {
            model.origin = e.place.pos;
            model.origin_name = e.place.name;
            model.origin_query.clear();
          } else {
            model.dest = e.place.pos;
            model.dest_name = e.place.name;
            model.selected = e.place.id;
            model.dest_query.clear();
          }
          model.center = e.place.pos;
          plan_by_mode(*this);
        } else if constexpr (std::is_same_v<E, endpoint_event::Swap>) {
          // Swapping needs both endpoints; with either one missing, nothing changes.
          if (!model.origin || !model.dest) return;
          std::swap(model.origin, model.dest);
          std::swap(model.origin_name, model.dest_name);
          plan_by_mode(*this);
        }
      },
      event);
}

void MapsApp::start_route_request() {
  const auto ends = plan_ends(*this);
  if (!ends) return;
  map_navigation_open = true;
  // A provisional estimate is shown and fitted at once; the ask is recorded afterwards, and the
  // worker starts only with live services.
  model.route = estimate_route(ends->origin, ends->dest, model.mode);
  fit_route();
  model.status = "Routing…";
  const std::uint64_t generation = ask_plan(*this, *ends);
  count_and_start(*this, net::route_worker, ends->origin.lat, ends->origin.lon, ends->dest.lat, ends->dest.lon,
                  model.mode, generation);
}

void MapsApp::start_transit_request() {
  const auto ends = plan_ends(*this);
  if (!ends) return;
  model.panel = PanelMode::Directions;
  // Transit forces the mode, resets the chosen journey to the first, and drops any road route and
  // earlier journeys.
  model.mode = TravelMode::Transit;
  model.transit_choice = 0;
  model.route.reset();
  map_navigation_open = true;
  model.transit.clear();
  model.status = "Finding departures…";
  const std::array points{ends->origin, ends->dest};
  fit_view_to_points(points);
  const std::uint64_t generation = ask_plan(*this, *ends);
  // Offline, the ask stays recorded, but no time is read from request_clock and nothing is
  // started.
  if (!live_services) return;
  count_and_start(*this, net::transit_worker, transit_query(model.transit_time, request_clock(*this)), ends->origin.lat,
                  ends->origin.lon, ends->dest.lat, ends->dest.lon, generation);
}

void MapsApp::start_locate() {
  // A locate already in progress is not started again; offline, the flag and status are set but no
  // worker is spawned.
  if (locating) return;
  locating = true;
  model.status = "Locating…";
  if (live_services) location_rx = spawn_location_worker(location_settings);
}

void MapsApp::replan() {
  if (const Place* place = selected_place(model)) {
    model.dest = place->pos;
    model.dest_name = place->name;
  }
  model.panel = PanelMode::Directions;
  plan_by_mode(*this);
}

Route estimate_route(LatLon from, LatLon to, TravelMode mode) {
  // The estimate is an L-shape: along the origin's latitude to the destination's longitude, then
  // on to the destination. From (0,0) to (1,1) the corner is (0,1), giving "Head east" and, since
  // 1 is not below 0, "Turn left".
  const LatLon corner{from.lat, to.lon};
  const bool west = to.lon < from.lon;
  const bool right = to.lat < from.lat;
  Route route;
  route.mode = mode;
  route.geometry = {from, corner, to};
  route.distance_m = path_length_m(route.geometry);
  // Metres divided by metres per second: 8000 m by bike at 15000 m/h takes 8000 / 4.1667, about
  // 1920 s.
  route.duration_s = route.distance_m / (estimate_speed(mode) / 3600.0);
  route.steps = {
      RouteStep{std::string("Head ") + (west ? "west" : "east") + " to start", haversine_m(from, corner),
                Maneuver::Depart},
      RouteStep{std::string("Turn ") + (right ? "right" : "left") + " toward destination", haversine_m(corner, to),
                right ? Maneuver::Right : Maneuver::Left},
      RouteStep{"Arrive at destination", 0.0, Maneuver::Arrive},
  };
  route.from = from;
  route.to = to;
  return route;
}

}  // namespace maps::app
