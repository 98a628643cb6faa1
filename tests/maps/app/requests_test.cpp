/*
 * Drives the request starters on MapsApp through an AppHarness. It covers search submission,
 * endpoint edits, choices and swaps, route and transit requests, replanning, locating and the
 * offline route estimate. Most tests check the local model right after the call. Tests that pass
 * h.state also check what reached the document through h.stored(). Several tests check that
 * in_flight is still 0 after a request, and the final tests fix estimate_route's exact steps,
 * geometry, distances and durations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_harness.h"
#include "geo/geo.h"
#include "search_box/query_bound.h"

namespace maps::app {
namespace {

using testing::AppHarness;
using testing::model_with_places;
using testing::place;

// The query is trimmed of spaces and tabs and stored in recents, both in the document and in the
// model. The call also resets the view: panel Explore, scroll 0, map navigation open, and the
// search box's old results cleared.
TEST(SubmitSearch, TrimsRecordsAndShowsSearching) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.model.query = "  cafe \t";
  h.app.model.panel = PanelMode::Directions;
  h.app.panel_scroll = 40.0;
  h.app.map_navigation_open = false;
  h.app.search_box.results = {place("x", "X", 1, 1)};
  h.app.submit_search(&h.state);
  EXPECT_EQ(h.app.model.status, "Searching…");
  EXPECT_EQ(h.stored().recents, (std::vector<std::string>{"cafe"}));
  EXPECT_EQ(h.app.model.recents, (std::vector<std::string>{"cafe"}));
  EXPECT_EQ(h.app.model.panel, PanelMode::Explore);
  EXPECT_EQ(h.app.panel_scroll, 0.0);
  EXPECT_TRUE(h.app.map_navigation_open);
  EXPECT_TRUE(h.app.search_box.results.empty());
  EXPECT_EQ(h.app.in_flight, 0u);
}

// With a null state, the commit lands only in the model copy. The document stays empty, so
// load_model finds nothing to load.
TEST(SubmitSearch, WithoutStateCommitsToTheModelCopy) {
  AppHarness h;
  h.app.model.query = " museum ";
  h.app.submit_search(nullptr);
  EXPECT_EQ(h.app.model.recents, (std::vector<std::string>{"museum"}));
  EXPECT_FALSE(load_model(h.state.document()).has_value());
}

TEST(SubmitSearch, ALongTextIsCutToTheBoundAndSaysSo) {
  AppHarness h;
  h.tick();
  std::string text;
  while (text.size() < 20000) text += "Müller ";
  h.app.model.query = text;
  h.app.submit_search(&h.state);
  const std::string expected = bound_query(trim_unicode(text)).text;
  // Counts code points by skipping UTF-8 continuation bytes (top bits 10), so ü's two bytes count
  // once. The bound is therefore 256 characters, not 256 bytes.
  EXPECT_EQ(std::ranges::count_if(expected, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }),
            256);
  // The recent entry is trimmed again after the cut, because the cut can end on one of the spaces.
  EXPECT_EQ(h.stored().recents, std::vector<std::string>{std::string(trim_unicode(expected))});
  EXPECT_EQ(h.app.model.status, "Search text cut to its first 256 characters · Searching…");
  EXPECT_EQ(h.app.model.query, text) << "the field keeps what was typed";
}

TEST(SubmitSearch, BlanksOnlyChangeNothing) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.model.query = " \t ";
  h.app.model.selected = "p1";
  const MapModel before = h.app.model;
  // The document heads are captured so the test can show that a blank submission writes no change
  // at all.
  const auto heads = h.state.document().heads();
  h.app.submit_search(&h.state);
  EXPECT_EQ(h.app.model, before);
  EXPECT_EQ(h.state.document().heads(), heads);
}

// Local places are matched before any server answer. "Luitpold" matches only p1, which replaces
// the earlier selection p2, and the map centre moves to p1's position.
TEST(SubmitSearch, LocalMatchSelectsAndCentresBeforeAnyAnswer) {
  AppHarness h(model_with_places());
  h.app.model.selected = "p2";
  h.app.model.query = "Luitpold";
  h.app.submit_search(nullptr);
  ASSERT_EQ(h.app.model.results.size(), 1u);
  EXPECT_EQ(h.app.model.results[0].id, "p1");
  EXPECT_EQ(h.app.model.selected, "p1");
  EXPECT_EQ(h.app.model.center, (LatLon{48.145, 11.575}));
}

TEST(SubmitSearch, WithoutLocalMatchesKeepsTheSelection) {
  AppHarness h(model_with_places());
  h.app.model.selected = "p2";
  h.app.model.results = {place("old", "Old result", 1, 1)};
  h.app.model.query = "zzzz";
  // With no local match, the old results are cleared but the existing selection is left as it was.
  h.app.submit_search(nullptr);
  EXPECT_TRUE(h.app.model.results.empty());
  EXPECT_EQ(h.app.model.selected, "p2");
}

TEST(EndpointEvents, EditedSetsTheFieldTextOnly) {
  AppHarness h;
  // Edited only sets the text of the field it names; the other field and the status stay empty.
  h.app.start_endpoint_search(endpoint_event::Edited{"Marien", EndpointField::Destination});
  EXPECT_EQ(h.app.model.dest_query, "Marien");
  EXPECT_EQ(h.app.model.origin_query, "");
  EXPECT_EQ(h.app.model.status, "");
}

TEST(EndpointEvents, SubmittedBlankStartsNothing) {
  AppHarness h;
  // A blank submission is ignored. A non-blank one shows Searching… and adds nothing to in_flight.
  h.app.start_endpoint_search(endpoint_event::Submitted{"   ", EndpointField::Origin});
  EXPECT_EQ(h.app.model.status, "");
  h.app.start_endpoint_search(endpoint_event::Submitted{"Marienplatz", EndpointField::Origin});
  EXPECT_EQ(h.app.model.status, "Searching…");
  EXPECT_EQ(h.app.in_flight, 0u);
}

TEST(EndpointEvents, ChoosingDestinationSelectsButOriginDoesNot) {
  AppHarness h;
  h.app.model.selected = "before";
  h.app.model.dest_query = "Cafe";
  const Place cafe = place("p1", "Cafe Luitpold", 48.145, 11.575);
  h.app.start_endpoint_search(endpoint_event::Chosen{cafe, EndpointField::Destination});
  // Choosing a destination selects the place, adds it to the model's places and clears the field's
  // typed text.
  EXPECT_EQ(h.app.model.selected, "p1");
  EXPECT_EQ(h.app.model.dest, cafe.pos);
  EXPECT_EQ(h.app.model.dest_name, "Cafe Luitpold");
  EXPECT_EQ(h.app.model.dest_query, "");
  EXPECT_NE(find_place(h.app.model, "p1"), nullptr);
  // The map now centres on the destination, so without an origin a starting point is asked for.
  EXPECT_FALSE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.endpoint_editor.active, EndpointField::Origin);

  const Place bar = place("p2", "Bar Centrale", 48.135, 11.57);
  h.app.model.origin_query = "Bar";
  // Choosing an origin leaves the selection at p1. With both ends now set, a route from the bar to
  // the cafe is planned and the status reads Routing….
  h.app.start_endpoint_search(endpoint_event::Chosen{bar, EndpointField::Origin});
  EXPECT_EQ(h.app.model.selected, "p1");
  EXPECT_EQ(h.app.model.origin, bar.pos);
  EXPECT_EQ(h.app.model.origin_name, "Bar Centrale");
  EXPECT_EQ(h.app.model.origin_query, "");
  EXPECT_EQ(h.app.model.status, "Routing…");
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.model.route->from, bar.pos);
  EXPECT_EQ(h.app.model.route->to, cafe.pos);
}

// One swap scenario: the travel mode, whether both ends are set, and the status expected after the
// swap.
struct SwapCase {
  std::string name;
  TravelMode mode;
  bool both_ends;
  std::string status;
};

class EndpointSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(EndpointSwap, AsksForNewDirectionsInTheOtherDirection) {
  const auto& c = GetParam();
  AppHarness h;
  h.app.model.mode = c.mode;
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.model.dest_name = "There";
  // Without `both_ends` only the destination is set, and the swap must leave the model unchanged,
  // status included.
  if (c.both_ends) {
    h.app.model.origin = LatLon{48.1, 11.5};
    h.app.model.origin_name = "Here";
  }
  const MapModel before = h.app.model;
  h.app.start_endpoint_search(endpoint_event::Swap{});
  EXPECT_EQ(h.app.model.status, c.status);
  if (!c.both_ends) {
    EXPECT_EQ(h.app.model, before);
    return;
  }
  EXPECT_EQ(h.app.model.origin, (LatLon{48.2, 11.6}));
  EXPECT_EQ(h.app.model.dest, (LatLon{48.1, 11.5}));
  EXPECT_EQ(h.app.model.origin_name, "There");
  EXPECT_EQ(h.app.model.dest_name, "Here");
  // A transit swap drops the road route and waits for departures. The other modes build a new
  // route from the new origin.
  if (c.mode == TravelMode::Transit) {
    EXPECT_FALSE(h.app.model.route.has_value());
  } else {
    ASSERT_TRUE(h.app.model.route.has_value());
    EXPECT_EQ(h.app.model.route->from, (LatLon{48.2, 11.6}));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EndpointSwap,
                         ::testing::Values(SwapCase{"Transit", TravelMode::Transit, true, "Finding departures…"},
                                           SwapCase{"Bike", TravelMode::Bike, true, "Routing…"},
                                           SwapCase{"OneEndMissing", TravelMode::Car, false, ""}),
                         [](const auto& info) { return info.param.name; });

// With neither a destination nor a selected place, both requests return without touching the model
// or the map navigation flag.
TEST(RouteRequest, WithoutDestinationOrSelectionDoesNothing) {
  AppHarness h(model_with_places());
  h.app.map_navigation_open = false;
  const MapModel before = h.app.model;
  h.app.start_route_request();
  h.app.start_transit_request();
  EXPECT_EQ(h.app.model, before);
  EXPECT_FALSE(h.app.map_navigation_open);
}

// The selected place becomes the destination, and the map centre becomes the origin. The centre's
// name "Map centre" overwrites the stale origin name, and the route equals the car estimate
// between those two points.
TEST(RouteRequest, StartsFromTheMapCentreToTheSelectedPlace) {
  AppHarness h(model_with_places());
  h.app.model.selected = "p1";
  h.app.model.origin_name = "Stale";
  h.app.map_navigation_open = false;
  const LatLon centre = h.app.model.center;
  h.app.start_route_request();
  EXPECT_EQ(h.app.model.origin, centre);
  EXPECT_EQ(h.app.model.origin_name, "Map centre");
  EXPECT_EQ(h.app.model.dest, (LatLon{48.145, 11.575}));
  EXPECT_EQ(h.app.model.dest_name, "Cafe Luitpold");
  EXPECT_TRUE(h.app.map_navigation_open);
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(*h.app.model.route, estimate_route(centre, LatLon{48.145, 11.575}, TravelMode::Car));
  EXPECT_EQ(h.app.model.status, "Routing…");
  EXPECT_EQ(h.app.in_flight, 0u);
}

struct SamePlaceCase {
  const char* name;
  TravelMode mode;
};

class PlanToItself : public ::testing::TestWithParam<SamePlaceCase> {};

// Choosing a place centres the map on it; without an origin the map centre would be the start.
TEST_P(PlanToItself, AsksForAStartingPointInsteadOfPlanning) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.model.mode = GetParam().mode;
  h.app.select_place("p1");
  // Since select_place moved the centre onto p1, an origin at the centre would equal the
  // destination. replan therefore plans nothing, opens Directions and makes the origin field the
  // active editor.
  h.app.replan();
  EXPECT_FALSE(h.app.model.route.has_value());
  EXPECT_TRUE(h.app.model.transit.empty());
  EXPECT_FALSE(h.app.model.origin.has_value());
  EXPECT_EQ(h.app.model.status, "");
  EXPECT_EQ(h.app.model.panel, PanelMode::Directions);
  EXPECT_EQ(h.app.endpoint_editor.active, EndpointField::Origin);
  EXPECT_EQ(h.app.model.dest_name, "Cafe Luitpold");

  // A starting point chosen then plans from it.
  h.app.start_endpoint_search(
      endpoint_event::Chosen{place("p2", "Bar Centrale", 48.135, 11.57), EndpointField::Origin});
  EXPECT_EQ(h.app.model.origin, (LatLon{48.135, 11.57}));
  // A transit request clears the road route, so for transit the test checks the status instead of
  // the route.
  EXPECT_TRUE(GetParam().mode == TravelMode::Transit ? h.app.model.status == "Finding departures…"
                                                     : h.app.model.route.has_value());
}

// The selected place chosen as the start is not also taken as the destination: the origin
// stays, and the destination chosen next is routed to from it.
TEST_P(PlanToItself, KeepsAChosenOriginThatIsTheSelectedPlace) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.model.mode = GetParam().mode;
  h.app.model.selected = "p1";
  const Place selected = h.app.model.places[0];
  h.app.start_endpoint_search(endpoint_event::Chosen{selected, EndpointField::Origin});
  EXPECT_EQ(h.app.model.origin, selected.pos);
  EXPECT_EQ(h.app.model.origin_name, "Cafe Luitpold");
  EXPECT_FALSE(h.app.model.dest.has_value());
  // plan_generation still at 0 shows that no plan was asked for.
  EXPECT_EQ(h.app.plan_generation, 0u) << "no plan from the place to itself";

  h.app.start_endpoint_search(
      endpoint_event::Chosen{place("p2", "Bar Centrale", 48.135, 11.57), EndpointField::Destination});
  EXPECT_EQ(h.app.model.origin_name, "Cafe Luitpold");
  // plan_ask holds the endpoints of the last plan asked for, so the test checks that it starts
  // from the kept origin.
  ASSERT_TRUE(h.app.plan_ask.has_value());
  EXPECT_EQ(h.app.plan_ask->origin, selected.pos);
  EXPECT_EQ(h.app.plan_ask->dest, (LatLon{48.135, 11.57}));
}

INSTANTIATE_TEST_SUITE_P(Modes, PlanToItself,
                         ::testing::Values(SamePlaceCase{"drive", TravelMode::Car},
                                           SamePlaceCase{"transit", TravelMode::Transit}),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the request, the model has a route, a journey and a choice index of 2. The request clears
// the route and journeys, resets the choice to 0, and switches both mode and panel.
TEST(TransitRequest, ClearsTheRouteAndShowsFindingDepartures) {
  AppHarness h;
  h.app.model.dest = LatLon{48.2, 11.6};
  h.app.model.route = Route{};
  h.app.model.transit = {TransitJourney{}};
  h.app.model.transit_choice = 2;
  h.app.start_transit_request();
  EXPECT_EQ(h.app.model.panel, PanelMode::Directions);
  EXPECT_EQ(h.app.model.mode, TravelMode::Transit);
  EXPECT_EQ(h.app.model.transit_choice, 0u);
  EXPECT_FALSE(h.app.model.route.has_value());
  EXPECT_TRUE(h.app.model.transit.empty());
  EXPECT_EQ(h.app.model.status, "Finding departures…");
  EXPECT_EQ(h.app.in_flight, 0u);
}

// replan replaces the old destination with the selected place p2, and the new route uses the
// model's Foot mode.
TEST(Replan, TheSelectedPlaceReplacesTheDestination) {
  AppHarness h(model_with_places());
  h.app.model.dest = LatLon{1, 1};
  h.app.model.dest_name = "Elsewhere";
  h.app.model.selected = "p2";
  h.app.model.mode = TravelMode::Foot;
  h.app.replan();
  EXPECT_EQ(h.app.model.panel, PanelMode::Directions);
  EXPECT_EQ(h.app.model.dest_name, "Bar Centrale");
  ASSERT_TRUE(h.app.model.route.has_value());
  EXPECT_EQ(h.app.model.route->mode, TravelMode::Foot);
}

// start_locate sets locating and the Locating… status. With live services off it opens no channel,
// so location_rx stays empty.
TEST(Locate, OneRequestAtATime) {
  AppHarness h;
  h.tick();
  h.app.start_locate();
  EXPECT_TRUE(h.app.locating);
  EXPECT_EQ(h.app.model.status, "Locating…");
  EXPECT_FALSE(h.app.location_rx.has_value());

  // With live services off the flag stays; an outcome on a held channel ends the request.
  auto [tx, rx] = kavra_ui::sync::channel<LocationOutcome>();
  h.app.location_rx = std::move(rx);
  h.app.model.status = "";
  // While a request is held, a second call does nothing and the status stays empty. The failed
  // outcome is read on the next tick, which clears locating, so the next call can start a new
  // request.
  h.app.start_locate();
  EXPECT_EQ(h.app.model.status, "");
  ASSERT_TRUE(tx.send(LocationOutcome{std::unexpected("permission denied")}));
  h.tick();
  EXPECT_FALSE(h.app.locating);
  h.app.start_locate();
  EXPECT_TRUE(h.app.locating);
  EXPECT_EQ(h.app.model.status, "Locating…");
}

// The estimate is an L-shaped path: first along the origin's latitude to the destination's
// longitude, then along that meridian. Each leg's distance is its haversine length, and the arrive
// step has distance 0.
TEST(EstimateRoute, NorthEastAndSouthWest) {
  const Route ne = estimate_route({48.0, 11.0}, {48.1, 11.2}, TravelMode::Car);
  ASSERT_EQ(ne.steps.size(), 3u);
  EXPECT_EQ(ne.steps[0].instruction, "Head east to start");
  EXPECT_EQ(ne.steps[0].maneuver, Maneuver::Depart);
  EXPECT_DOUBLE_EQ(ne.steps[0].distance_m, haversine_m({48.0, 11.0}, {48.0, 11.2}));
  EXPECT_EQ(ne.steps[1].instruction, "Turn left toward destination");
  EXPECT_EQ(ne.steps[1].maneuver, Maneuver::Left);
  EXPECT_DOUBLE_EQ(ne.steps[1].distance_m, haversine_m({48.0, 11.2}, {48.1, 11.2}));
  EXPECT_EQ(ne.steps[2].instruction, "Arrive at destination");
  EXPECT_EQ(ne.steps[2].distance_m, 0.0);
  EXPECT_EQ(ne.steps[2].maneuver, Maneuver::Arrive);
  EXPECT_EQ(ne.geometry, (std::vector<LatLon>{{48.0, 11.0}, {48.0, 11.2}, {48.1, 11.2}}));
  EXPECT_EQ(ne.from, (LatLon{48.0, 11.0}));
  EXPECT_EQ(ne.to, (LatLon{48.1, 11.2}));

  // Running the trip in reverse changes the heading word from east to west and the turn from left
  // to right. The route also carries the mode it was asked for.
  const Route sw = estimate_route({48.1, 11.2}, {48.0, 11.0}, TravelMode::Bike);
  EXPECT_EQ(sw.steps[0].instruction, "Head west to start");
  EXPECT_EQ(sw.steps[1].instruction, "Turn right toward destination");
  EXPECT_EQ(sw.steps[1].maneuver, Maneuver::Right);
  EXPECT_EQ(sw.mode, TravelMode::Bike);
}

TEST(EstimateRoute, TenKilometresByCarAndOnFoot) {
  // Due north, so the whole distance is one meridian arc.
  const double ten_km_lat = 10'000.0 / (12'756'274.0 / 2.0) * 180.0 / M_PI;
  const LatLon from{48.0, 11.0};
  const LatLon to{48.0 + ten_km_lat, 11.0};
  const Route car = estimate_route(from, to, TravelMode::Car);
  EXPECT_NEAR(car.distance_m, 10'000.0, 1e-6);
  EXPECT_NEAR(car.duration_s, 1125.0, 1e-6);
  EXPECT_NEAR(estimate_route(from, to, TravelMode::Foot).duration_s, 7500.0, 1e-6);
}

}  // namespace
}  // namespace maps::app
