// The launch descriptor and the scenario factory: the launch arguments, parsed as the
// launcher parses them, turn a fresh application into its demonstration state.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop/resource_surface.h"
#include "app/launch/launch_spec.h"
#include "app/launch/scenarios.h"
#include "app/launch/shot.h"
#include "doc/actions.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"
#include "search_box/search_box.h"
#include "support/launch_args.h"

namespace maps::app {
namespace {

// Checks the launch descriptor the launcher reads and the application state each launch flag
// produces. app_for turns a list of strings into launch arguments through the support helper and
// builds the app from them, so most tests build once and inspect fields. Parameterized suites
// cover the panel option and the floating-navigation flags. Tests that start from
// sample_scenario_app call a single scenario step directly, so they can preload state and see that
// the step replaces it.
MapsApp app_for(const std::vector<std::string>& args) { return app_from_launch_args(support::launch_args_of(args)); }

// Keeps the order of the places, so the search test checks their ranking and not just their set.
std::vector<std::string> ids_of(const std::vector<Place>& places) {
  std::vector<std::string> ids;
  for (const auto& place : places) ids.push_back(place.id);
  return ids;
}

// Both lists are compared whole, so the flags' order and exact spelling are part of what is
// checked. --panel is the only option that takes a value.
TEST(LaunchSpec, DescribesTheApplicationToTheLauncher) {
  const auto spec = maps_launch_spec();
  EXPECT_EQ(spec.app_id, "so.kavra.maps");
  EXPECT_EQ(spec.flags, (std::vector<std::string>{
                            "--nav-closed", "--empty", "--edit-from", "--transit-arrive", "--search", "--pois",
                            "--traffic", "--offline", "--menu", "--attribution", "--error", "--floating-navigation",
                            "--floating-navigation-attached", "--floating-navigation-hover",
                            "--floating-navigation-returning", "--floating-navigation-returned"}));
  EXPECT_EQ(spec.options, std::vector<std::string>{"--panel"});
  // Asserted first, so a missing callback stops the test before the calls below use it.
  ASSERT_TRUE(spec.new_app && spec.new_app_from_args && spec.render_shot && spec.register_actions &&
              spec.default_window_size && spec.offer_to_shell && spec.open_document);
  EXPECT_EQ(spec.default_window_size().width, 1280u);
  EXPECT_EQ(spec.default_window_size().height, 800u);
  EXPECT_TRUE(spec.offer_to_shell());
  EXPECT_TRUE(spec.resizable);
  EXPECT_FALSE(spec.start_maximized);
  EXPECT_TRUE(spec.follow_desktop_theme);
  EXPECT_TRUE(spec.high_dpi);
}

// The live factory has live services on, map navigation closed and the default model. The factory
// given arguments builds a scenario app, with services off and navigation open, and applies its
// flags, here --traffic.
TEST(LaunchSpec, FactoriesBuildTheLiveAndTheScenarioApplication) {
  const auto live = new_boxed_app();
  // A reference dynamic_cast throws std::bad_cast if the boxed app is not a MapsApp.
  const auto& live_app = dynamic_cast<const MapsApp&>(*live);
  EXPECT_TRUE(live_app.live_services);
  EXPECT_FALSE(live_app.map_navigation_open);
  EXPECT_EQ(live_app.model, default_model());

  const auto scenario = new_boxed_app_from_args(support::launch_args_of({"--traffic"}));
  const auto& scenario_app = dynamic_cast<const MapsApp&>(*scenario);
  EXPECT_FALSE(scenario_app.live_services);
  EXPECT_TRUE(scenario_app.map_navigation_open);
  EXPECT_TRUE(scenario_app.traffic_shown);
}

// Registering twice still leaves a single kind, "maps.action", and the decoder then turns an
// encoded DeleteRegion back into the same action.
TEST(LaunchSpec, RegisteredDecoderReadsEncodedActionsAndAReRegistrationReplacesIt) {
  kavra_ui::app::App host(kavra_ui::app::State{}, new_boxed_app());
  register_actions(host);
  register_actions(host);
  EXPECT_EQ(host.action_registry_mut().kinds(), std::vector<std::string>{"maps.action"});
  const auto decoded = host.action_registry_mut().decode(encode_maps_action(DeleteRegion{"altstadt"}));
  ASSERT_TRUE(decoded.has_value());
  // A pointer dynamic_cast yields null for any other object type, which the next line rejects.
  const auto* object = dynamic_cast<const MapsActionObject*>(decoded->get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->action(), MapsAction(DeleteRegion{"altstadt"}));
}

// has_route is whether the model holds a road route; the transit cases expect none.
struct PanelCase {
  std::string name;
  std::vector<std::string> args;
  PanelMode panel;
  TravelMode mode;
  bool has_route;
};

class PanelOption : public testing::TestWithParam<PanelCase> {};

TEST_P(PanelOption, SetsThePanelAndTheTransitState) {
  const auto& c = GetParam();
  const auto app = app_for(c.args);
  EXPECT_EQ(app.model.panel, c.panel);
  EXPECT_EQ(app.model.mode, c.mode);
  EXPECT_EQ(app.model.route.has_value(), c.has_route);
}

// The panel value is trimmed and case-insensitive: "  TrAnSiT " opens Directions in transit mode
// with no route. An unknown value keeps the base's own panel: Directions with a car route on the
// sample, Explore without a route on the empty base.
INSTANTIATE_TEST_SUITE_P(
    Values, PanelOption,
    testing::Values(
        PanelCase{"transit_capitals_and_blanks",
                  {"--panel", "  TrAnSiT "},
                  PanelMode::Directions,
                  TravelMode::Transit,
                  false},
        PanelCase{"explore", {"--panel", "explore"}, PanelMode::Explore, TravelMode::Car, true},
        PanelCase{
            "directions_on_empty", {"--empty", "--panel", "Directions"}, PanelMode::Directions, TravelMode::Car, false},
        PanelCase{"unknown_keeps_sample_panel", {"--panel", "sideways"}, PanelMode::Directions, TravelMode::Car, true},
        PanelCase{"unknown_keeps_empty_panel",
                  {"--empty", "--panel", "transitt"},
                  PanelMode::Explore,
                  TravelMode::Car,
                  false}),
    [](const auto& info) { return info.param.name; });

// Opening the transit panel on the sample base keeps its three sample journeys rather than
// clearing or replacing them.
TEST(ScenarioFactory, TransitPanelKeepsTheSampleJourneys) {
  const auto app = app_for({"--panel", "transit"});
  EXPECT_EQ(app.model.transit.size(), 3u);
  EXPECT_EQ(app.model.transit, sample_journeys());
}

// The two bases differ only in model and basemap. Both scenario apps open navigation, keep live
// services off and have no tile requests.
TEST(ScenarioFactory, BasesDifferOnlyInModelAndBasemap) {
  const auto sample = app_for({});
  const auto empty = app_for({"--empty"});
  EXPECT_EQ(sample.model, sample_model());
  EXPECT_EQ(empty.model, default_model());
  EXPECT_FALSE(sample_basemap_is_empty(sample.sample_basemap));
  EXPECT_TRUE(sample_basemap_is_empty(empty.sample_basemap));
  for (const auto* app : {&sample, &empty}) {
    EXPECT_TRUE(app->map_navigation_open);
    EXPECT_FALSE(app->live_services);
    EXPECT_FALSE(app->tiles.requests.has_value());
  }
}

// --nav-closed takes effect even alongside other scenario flags.
TEST(ScenarioFactory, NavClosedClosesTheMapNavigation) {
  EXPECT_FALSE(app_for({"--nav-closed"}).map_navigation_open);
  EXPECT_FALSE(app_for({"--nav-closed", "--search", "--offline"}).map_navigation_open);
}

// The dropdown lists every sample place, in the exact order checked here. The model's own results
// list stays as the sample had it.
TEST(ScenarioFactory, SearchOnTheSampleListsEveryPlaceByDistanceFromTheOrigin) {
  const auto app = app_for({"--search"});
  EXPECT_EQ(app.model.panel, PanelMode::Explore);
  EXPECT_TRUE(app.search_box.open);
  EXPECT_EQ(app.model.query, "Marienplatz");
  EXPECT_EQ(ids_of(app.search_box.results),
            (std::vector<std::string>{"stadtmuseum", "hauptbahnhof", "viktualienmarkt", "marienplatz", "hotel-vier",
                                      "cafe-glueck", "hofgarten", "isar-biergarten"}));
  EXPECT_EQ(app.model.results, sample_model().results) << "the model's own results stay";
}

// The empty base has no places to match, so the box is open with the query typed but the dropdown
// stays hidden.
TEST(ScenarioFactory, SearchOnTheEmptyBaseShowsNoDropdown) {
  const auto app = app_for({"--empty", "--search"});
  EXPECT_TRUE(app.search_box.open);
  EXPECT_EQ(app.model.query, "Marienplatz");
  EXPECT_TRUE(app.search_box.results.empty());
  EXPECT_FALSE(search_dropdown_visible(app.search_box, app.model.query));
}

// Run on both bases: --transit-arrive switches to Directions in transit mode, drops any road route
// and sets an Arrive time with offset 60.
TEST(ScenarioFactory, TransitArriveWhateverTheModeWas) {
  for (const auto* base : {"--empty", "--nav-closed"}) {
    const auto app = app_for({base, "--transit-arrive"});
    EXPECT_EQ(app.model.panel, PanelMode::Directions);
    EXPECT_EQ(app.model.mode, TravelMode::Transit);
    EXPECT_FALSE(app.model.route.has_value());
    EXPECT_EQ(app.model.transit_time, (TransitTime{TransitTimeMode::Arrive, 60}));
  }
}

// Preloads a stray POI and copies the places into the results, so the test can see that the step
// replaces the POIs and clears the results and the query.
TEST(ScenarioFactory, PoisReplaceWhateverWasLoaded) {
  auto app = sample_scenario_app();
  app.view_pois = {sample_poi("other", "Other", PlaceCategory::Bar, 0, 0)};
  app.model.results = app.model.places;
  scenario_poi_details(app);
  EXPECT_EQ(app.view_pois, sample_pois());
  EXPECT_EQ(app.view_pois.size(), 10u);
  ASSERT_EQ(app.opened_poi, std::optional<std::string>("osm-node-203"));
  const auto opened = std::ranges::find(app.view_pois, *app.opened_poi, &Poi::id);
  ASSERT_NE(opened, app.view_pois.end());
  EXPECT_EQ(opened->name, "Hofbräuhaus");
  EXPECT_EQ(app.model.center, (LatLon{48.1381, 11.577}));
  EXPECT_EQ(app.model.zoom, 16.7);
  EXPECT_FALSE(app.model.selected || app.model.route);
  EXPECT_TRUE(app.model.results.empty() && app.model.query.empty());
  EXPECT_EQ(app.model.panel, PanelMode::Explore);
}

// Run on both bases: the same two regions and the same offline panel, with "Mün" being edited and
// the sample area hits shown as suggestions.
TEST(ScenarioFactory, OfflineShowsTheTwoSampleRegionsOnEitherBase) {
  for (const auto& args : {std::vector<std::string>{"--offline"}, std::vector<std::string>{"--empty", "--offline"}}) {
    const auto app = app_for(args);
    EXPECT_EQ(app.model.regions, sample_regions());
    EXPECT_EQ(app.model.regions.size(), 2u);
    EXPECT_FALSE(app.model.selected || app.model.route);
    const auto& panel = app.offline_panel;
    EXPECT_TRUE(panel.open);
    EXPECT_EQ(panel.detail, 2);
    EXPECT_EQ(panel.cache_bytes, 47542000u);
    EXPECT_EQ(panel.search.text(), "Mün");
    EXPECT_EQ(panel.query, "Mün");
    EXPECT_EQ(panel.results, sample_area_hits());
    EXPECT_TRUE(panel.search.is_editing());
    EXPECT_EQ(panel.search.suggestions(), area_results_to_suggestions(sample_area_hits()));
  }
}

// On the empty model the origin text is set in the model and in both editor copies, but nothing is
// looked up, so there are no suggestions.
TEST(ScenarioFactory, EditFromOnTheEmptyModelHasTheTextAndNoSuggestions) {
  const auto app = app_for({"--empty", "--edit-from"});
  EXPECT_EQ(app.model.panel, PanelMode::Directions);
  EXPECT_EQ(app.model.origin_query, "hauptbahnhof");
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::Origin);
  EXPECT_EQ(app.endpoint_editor.origin_text, "hauptbahnhof");
  EXPECT_EQ(app.endpoint_editor.origin_input.text(), "hauptbahnhof");
  EXPECT_TRUE(app.endpoint_editor.origin_suggestions.empty());
}

// The viewport equals the default window size, 1280 × 800. The menu's corner sits 16 px from the
// right edge (1280 − 1264) and 52 px from the bottom (800 − 748).
TEST(ScenarioFactory, MenuOpensAboveTheOverflowButton) {
  const auto app = app_for({"--menu"});
  EXPECT_EQ(app.viewport, (Rect{0, 0, 1280, 800}));
  ASSERT_TRUE(app.context_menu.is_open());
  EXPECT_DOUBLE_EQ(app.context_menu.rect().x1, 1264.0);
  EXPECT_DOUBLE_EQ(app.context_menu.rect().y1, 748.0);
}

// The three flags combine in one launch: the sheet opens on page 0, traffic is shown and the error
// status is set.
TEST(ScenarioFactory, AttributionTrafficAndErrorFlags) {
  const auto app = app_for({"--attribution", "--traffic", "--error"});
  EXPECT_TRUE(app.sheet.is_open());
  EXPECT_EQ(app.sheet.page, 0);
  EXPECT_TRUE(app.traffic_shown);
  EXPECT_EQ(app.model.status, "Map imagery unavailable offline — reconnect and try again");
}

// The error banner replaces whatever status was there before.
TEST(ScenarioFactory, ErrorOverwritesAnEarlierStatus) {
  auto app = sample_scenario_app();
  app.model.status = "Routing…";
  scenario_error_banner(app);
  EXPECT_EQ(app.model.status, "Map imagery unavailable offline — reconnect and try again");
}

// Every scenario flag but the floating and panel ones at once: none of them leaves host work
// pending, starts a web request or opens a location receiver.
TEST(ScenarioFactory, DispatchesNothingIntoADocument) {
  auto app = app_for({"--empty", "--edit-from", "--transit-arrive", "--search", "--pois", "--traffic", "--offline",
                      "--menu", "--attribution", "--error"});
  EXPECT_EQ(app.take_host_pending(), std::nullopt);
  EXPECT_EQ(app.in_flight, 0u);
  EXPECT_FALSE(app.location_rx.has_value());
}

// state is empty when no floating-navigation flag is given.
struct FloatingCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string_view> state;
};

class FloatingFlags : public testing::TestWithParam<FloatingCase> {};

// The winner follows the flags' order in the launch spec, not the command line: "hover, then
// plain" still yields "detached", because --floating-navigation comes first in spec.flags.
TEST_P(FloatingFlags, FirstFlagInOrderWins) {
  EXPECT_EQ(floating_navigation_state(support::launch_args_of(GetParam().args)), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FloatingFlags,
    testing::Values(
        FloatingCase{"none", {"--traffic"}, std::nullopt},
        FloatingCase{"detached_over_hover", {"--floating-navigation-hover", "--floating-navigation"}, "detached"},
        FloatingCase{"attached", {"--floating-navigation-attached"}, "attached"},
        FloatingCase{"hover", {"--floating-navigation-returned", "--floating-navigation-hover"}, "hover"},
        FloatingCase{"returning", {"--floating-navigation-returning", "--floating-navigation-returned"}, "returning"},
        FloatingCase{"returned", {"--floating-navigation-returned"}, "returned"}),
    [](const auto& info) { return info.param.name; });

// Without an output path, render_shot reports NotAShot even though a scenario flag is given.
TEST(ShotCallback, DeclinesWithoutAnOutputPath) {
  EXPECT_EQ(render_shot(support::launch_args_of({"--search"})).kind, kavra_ui::launch::ShotOutcome::Kind::NotAShot);
}

}  // namespace
}  // namespace maps::app
