/*
 * Tests the maps app's selection and navigation behaviour through AppHarness: selecting places,
 * flipping the saved flag, ordering nearby points of interest, turning an opened POI into a
 * destination, switching to the directions panel, ending navigation and planning transit to the
 * selection. Many tests compare h.app.model with h.stored(), because changes must reach the
 * document as well as the in-memory model. Two tests reopen the same file in a new harness to see
 * what survives a restart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app_harness.h"
#include "support/temp_dir.h"

namespace maps::app {
namespace {

using testing::AppHarness;
using testing::model_with_places;

// Reselecting the already selected p1 keeps its journeys and choice but still reopens navigation.
// Selecting a different place clears the journeys, resets the choice to 0, and centres on and
// routes to that place.
TEST(SelectPlace, SelectingAgainKeepsTheJourneys) {
  AppHarness h(model_with_places());
  h.app.model.selected = "p1";
  h.app.model.transit = {TransitJourney{}};
  h.app.model.transit_choice = 1;
  h.app.map_navigation_open = false;
  h.app.select_place("p1");
  EXPECT_EQ(h.app.model.transit.size(), 1u);
  EXPECT_EQ(h.app.model.transit_choice, 1u);
  EXPECT_TRUE(h.app.map_navigation_open);
  EXPECT_EQ(h.app.model.dest_name, "Cafe Luitpold");

  h.app.select_place("p2");
  EXPECT_TRUE(h.app.model.transit.empty());
  EXPECT_EQ(h.app.model.transit_choice, 0u);
  EXPECT_EQ(h.app.model.center, (LatLon{48.135, 11.57}));
  EXPECT_EQ(h.app.model.dest, (LatLon{48.135, 11.57}));
}

// An id with no matching place changes only the selected field; every other model field stays
// equal.
TEST(SelectPlace, UnknownIdOnlySelectsAndOpensNavigation) {
  AppHarness h(model_with_places());
  h.app.map_navigation_open = false;
  MapModel expected = h.app.model;
  expected.selected = "nowhere";
  h.app.select_place("nowhere");
  EXPECT_EQ(h.app.model, expected);
  EXPECT_TRUE(h.app.map_navigation_open);
}

TEST(ToggleSelectedSaved, NothingSelectedDispatchesNothing) {
  AppHarness h(model_with_places());
  h.tick();
  // The heads are taken after a tick, so any difference could only come from the toggle.
  const auto heads = h.state.document().heads();
  h.app.toggle_selected_saved(h.state);
  EXPECT_EQ(h.state.document().heads(), heads);
  EXPECT_FALSE(h.app.take_host_pending().has_value());
}

// The flag reaches the document with no tick in between, and each call flips it again.
TEST(ToggleSelectedSaved, FlipsTheStoredFlag) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.model.selected = "p2";
  h.app.toggle_selected_saved(h.state);
  EXPECT_TRUE(find_place(h.stored(), "p2")->saved);
  EXPECT_TRUE(find_place(h.app.model, "p2")->saved);
  h.app.toggle_selected_saved(h.state);
  EXPECT_FALSE(find_place(h.stored(), "p2")->saved);
}

TEST(NearbyPois, OpenedFarPoiComesFirst) {
  AppHarness h;
  h.app.model.center = LatLon{48.0, 11.0};
  // Listed farthest first, so the order has to come from the distances.
  for (int i = 10; i >= 0; --i) {
    // POI n<i> lies 0.001 * (i + 1) degrees north of the centre, so n0 is nearest and n10
    // farthest, even though n10 is pushed first.
    h.app.view_pois.push_back(testing::poi("n" + std::to_string(i), 48.0 + 0.001 * (i + 1), 11.0));
  }
  // The nearby list holds at most 10, so the farthest, n10, is left out at first.
  EXPECT_EQ(h.app.nearby_pois().size(), 10u);
  EXPECT_EQ(h.app.nearby_pois().front().id, "n0");
  h.app.open_poi("n10");
  const auto nearby = h.app.nearby_pois();
  ASSERT_EQ(nearby.size(), 10u);
  EXPECT_EQ(nearby[0].id, "n10");
  // The opened POI is placed first even though it is the farthest. The rest follow by distance, so
  // entry i is n(i-1) and n9 drops off.
  for (std::size_t i = 1; i < nearby.size(); ++i) EXPECT_EQ(nearby[i].id, "n" + std::to_string(i - 1));
}

// A NaN latitude gives no usable distance; that POI sorts after every finite one.
TEST(NearbyPois, AnUnknownPositionSortsLast) {
  AppHarness h;
  h.app.model.center = LatLon{48.0, 11.0};
  h.app.view_pois = {testing::poi("nowhere", std::nan(""), 11.0), testing::poi("far", 48.01, 11.0),
                     testing::poi("near", 48.001, 11.0)};
  std::vector<std::string> ids;
  for (const Poi& poi : h.app.nearby_pois()) ids.push_back(poi.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"near", "far", "nowhere"}));
}

// The POI's fields become a new place, which is selected and made the destination. The panel
// switches to Directions, the opened POI is cleared and routing is reported.
TEST(DirectionsToPoi, TheOpenedPoiBecomesTheDestination) {
  AppHarness h;
  Poi kiosk = testing::poi("node/7", 48.15, 11.58);
  kiosk.name = "Kiosk";
  kiosk.address = "Ludwigstr. 1";
  kiosk.category = PlaceCategory::Shop;
  h.app.view_pois = {kiosk};
  h.app.open_poi("node/7");
  h.app.directions_to_poi();
  const Place* added = find_place(h.app.model, "node/7");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(*added, new_place("node/7", "Kiosk", PlaceCategory::Shop, "Ludwigstr. 1", 48.15, 11.58));
  EXPECT_EQ(h.app.model.selected, "node/7");
  EXPECT_EQ(h.app.model.dest_name, "Kiosk");
  EXPECT_EQ(h.app.model.panel, PanelMode::Directions);
  EXPECT_FALSE(h.app.opened_poi.has_value());
  EXPECT_EQ(h.app.model.status, "Routing…");
}

TEST(DirectionsToPoi, SavingThePlaceItMadeStoresItForTheNextStart) {
  const support::TempDir dir("kavra-maps-poi-saved");
  {
    AppHarness h;
    h.state = testing::state_on_file(dir / "document.sqlite");
    ASSERT_TRUE(h.tick_and_commit());
    // toggle_selected_saved works here because directions_to_poi just selected the new place.
    h.app.view_pois = {testing::poi("node/7", 48.15, 11.58, "Kiosk")};
    h.app.open_poi("node/7");
    h.app.directions_to_poi();
    h.app.toggle_selected_saved(h.state);
    ASSERT_TRUE(h.tick_and_commit());
    const MapModel document = h.stored();
    const Place* stored = find_place(document, "node/7");
    ASSERT_NE(stored, nullptr) << "the document holds the place";
    EXPECT_TRUE(stored->saved);
    EXPECT_EQ(saved_places(h.app.model).size(), 1u);
  }
  AppHarness restarted;
  restarted.state = testing::state_on_file(dir / "document.sqlite");
  restarted.tick();
  const Place* kept = find_place(restarted.app.model, "node/7");
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->saved);
  EXPECT_EQ(kept->name, "Kiosk");
}

// With the opened id absent from view_pois, nothing changes and opened_poi keeps the stale id.
TEST(DirectionsToPoi, APoiNoLongerInViewDoesNothing) {
  AppHarness h;
  h.app.open_poi("gone");
  const MapModel before = h.app.model;
  h.app.directions_to_poi();
  EXPECT_EQ(h.app.model, before);
  EXPECT_EQ(h.app.opened_poi, "gone");
}

struct PanelModeCase {
  std::string name;
  TravelMode mode;
  bool destination;
  bool selection;
  bool journeys;
  bool route;
  std::uint32_t in_flight;
  std::string status;  // what the request starter leaves, empty for none
};

class SetPanelMode : public ::testing::TestWithParam<PanelModeCase> {};

// Switching to Directions always resets the scroll, opens navigation and ends endpoint editing.
// The status shows whether a plan was started: transit starts only when it has a destination or a
// selection, no journeys and nothing in flight, while car routing starts whenever there is no
// route, even with one request in flight.
TEST_P(SetPanelMode, DirectionsStartsTheMissingPlan) {
  const auto& c = GetParam();
  AppHarness h(model_with_places());
  h.app.model.mode = c.mode;
  if (c.destination) h.app.model.dest = LatLon{48.2, 11.6};
  if (c.selection) h.app.model.selected = "p1";
  if (c.journeys) h.app.model.transit = {TransitJourney{}};
  if (c.route) h.app.model.route = Route{};
  h.app.in_flight = c.in_flight;
  h.app.panel_scroll = 30.0;
  // Origin editing is started first so the test can see the switch cancel it.
  begin_endpoint_edit(h.app.endpoint_editor, EndpointField::Origin);
  h.app.set_panel_mode(PanelMode::Directions);
  EXPECT_EQ(h.app.model.panel, PanelMode::Directions);
  EXPECT_EQ(h.app.panel_scroll, 0.0);
  EXPECT_TRUE(h.app.map_navigation_open);
  EXPECT_EQ(h.app.endpoint_editor.active, EndpointField::None);
  EXPECT_EQ(h.app.model.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, SetPanelMode,
    ::testing::Values(
        PanelModeCase{"TransitWithJourneys", TravelMode::Transit, true, false, true, false, 0, ""},
        PanelModeCase{"TransitToDestination", TravelMode::Transit, true, false, false, false, 0, "Finding departures…"},
        PanelModeCase{"TransitToSelection", TravelMode::Transit, false, true, false, false, 0, "Finding departures…"},
        PanelModeCase{"TransitWhileBusy", TravelMode::Transit, true, false, false, false, 1, ""},
        PanelModeCase{"CarWithoutRoute", TravelMode::Car, true, false, false, false, 1, "Routing…"},
        PanelModeCase{"CarWithRoute", TravelMode::Car, true, false, false, true, 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(EndNavigation, ClearsTheRouteAndTheCard) {
  AppHarness h;
  h.tick();
  // dispatch_action is used so the route also reaches the document, which end_navigation must then
  // clear.
  h.app.dispatch_action(h.state, SetRoute{Route{}, LatLon{1, 2}, "A", LatLon{3, 4}, "B", TravelMode::Car});
  ASSERT_TRUE(h.app.model.route.has_value());
  h.app.nav_end_hover = true;
  h.app.nav_card_rect = Rect{1, 2, 3, 4};
  // Detaching the floating card first lets the test see end_navigation reattach it with no handoff
  // animation left running.
  h.app.floating.detach_to_desktop(Rect{10, 10, 300, 200}, h.clock);
  h.app.end_navigation(h.state);
  EXPECT_FALSE(h.app.model.route.has_value());
  EXPECT_FALSE(h.stored().route.has_value());
  EXPECT_TRUE(h.app.floating.is_attached());
  EXPECT_FALSE(h.app.floating.is_handoff_animating(h.clock));
  EXPECT_FALSE(h.app.nav_end_hover);
  EXPECT_EQ(h.app.nav_card_rect, Rect{});
}

TEST(TransitToSelected, AsksForDeparturesAndStoresTheModeWithThem) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.model.selected = "p2";
  // Mode and status change in the model at once, while the document keeps the earlier Car mode
  // until journeys arrive.
  h.app.transit_to_selected(h.state);
  EXPECT_EQ(h.app.model.mode, TravelMode::Transit);
  EXPECT_EQ(h.app.model.dest_name, "Bar Centrale");
  EXPECT_EQ(h.app.model.status, "Finding departures…");
  h.tick();
  EXPECT_EQ(h.app.model.mode, TravelMode::Transit);
  EXPECT_EQ(h.stored().mode, TravelMode::Car) << "until the journeys come";
  // The reply carries the current plan_generation, so it is accepted as the answer to this request
  // and the mode is stored with it.
  ASSERT_TRUE(h.send(net::reply::Transit{std::vector<TransitJourney>{TransitJourney{"09:06", "09:20", 14, 0, {}}},
                             h.app.plan_generation}));
  h.tick();
  EXPECT_EQ(h.stored().mode, TravelMode::Transit);
}

// With nothing selected there is nothing to plan, so the Transit mode is written to the document
// immediately.
TEST(TransitToSelected, WithNothingToPlanStoresTheModeAtOnce) {
  AppHarness h(model_with_places());
  h.tick();
  h.app.transit_to_selected(h.state);
  EXPECT_EQ(h.stored().mode, TravelMode::Transit);
  EXPECT_EQ(h.app.model.mode, TravelMode::Transit);
}

}  // namespace
}  // namespace maps::app
