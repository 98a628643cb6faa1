// The resources and action specifications offered to the desktop shell, read from a real
// document that holds (or lacks) the stored model.

#include "app/desktop/resource_surface.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/update/dispatch.h"
#include "app_harness.h"
#include "doc/actions.h"
#include "doc/model_store.h"
#include "model/json_forms.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"

namespace maps::app {
namespace {

using kavra_actions::resource::Confirmation;

// Collects the action ids in their listed order, so a test can check both which actions are
// offered and their order with one vector comparison.
std::vector<std::string> action_ids(const Resource& resource) {
  std::vector<std::string> ids;
  for (const auto& spec : resource.actions) ids.push_back(spec.id());
  return ids;
}

// Invokes the spec with empty input and returns the payload bytes as text. If the invoke fails,
// the EXPECT records a failure and an empty string is returned, so any later comparison also fails
// instead of dereferencing an empty result.
std::string payload_text(const ActionSpec& spec) {
  const auto encoded = spec.invoke({});
  EXPECT_TRUE(encoded.has_value());
  if (!encoded) return {};
  return {encoded->payload.begin(), encoded->payload.end()};
}

// Decodes the invoked payload as a MapsAction. A decode failure is reported together with the raw
// text. ClearRecents is then returned only so the caller's comparison can still run; the test is
// already marked failed.
MapsAction payload_action(const ActionSpec& spec) {
  const auto text = payload_text(spec);
  auto action = from_json_text<MapsAction>(text);
  EXPECT_TRUE(action.has_value()) << text;
  return action.value_or(MapsAction{ClearRecents{}});
}

// Linear search over the direct children only. It returns a pointer into parent.children, which is
// valid only while that resource is alive and its children are unchanged. It returns nullptr when
// no child has the id.
const Resource* child(const Resource& parent, std::string_view id) {
  for (const auto& c : parent.children) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Throws instead of returning null, so a missing action stops the test with the action and
// resource id in the message. The reference points into resource.actions. That is why tests first
// bind the listed resource to a local and never call this on a temporary.
const ActionSpec& action(const Resource& resource, std::string_view id) {
  const auto* spec = resource.find_action(id);
  if (!spec) throw std::runtime_error("no action " + std::string(id) + " on " + resource.id);
  return *spec;
}

// Builds an unsaved Cafe place by default, with fixed coordinates and the name "Name of <id>".
// FifteenResultsListAsTwelveAndAllResolve relies on that name pattern.
Place place(std::string id, bool saved = false) {
  auto p = new_place(id, "Name of " + id, PlaceCategory::Cafe, "", 48.14, 11.57);
  p.saved = saved;
  return p;
}

// An application whose stored model is `stored`, written into the toolkit state's document.
class Surface : public ::testing::Test {
 protected:
  // Writes the model into the state's document and mirrors it into app.model, so the stored copy
  // and the in-memory copy agree. Tests that skip this see the app with no stored model.
  void store(const MapModel& stored) {
    save_model(state.document(), stored);
    app.model = stored;
  }
  // Lists the resources afresh on every call, so state changed since the last call (traffic_shown,
  // live_services) is reflected. The first listed resource is the workspace, and the list is
  // expected to be non-empty.
  Resource workspace() {
    auto listed = app.list_resources(state);
    EXPECT_FALSE(listed.empty());
    return listed.front();
  }

  // A fresh toolkit state whose document holds no stored model until store() is called.
  kavra_ui::app::State state;
  // The app starts from default_model() in memory only; nothing is written to state's document
  // here.
  MapsApp app = testing::app_of(default_model());
};

// With recents but no regions, the workspace offers four actions. Once regions exist,
// clear-regions is put in front of them rather than appended.
TEST_F(Surface, WorkspaceActionsFollowTheStoredModel) {
  auto model = default_model();
  model.recents = {"museum", "coffee"};
  store(model);
  EXPECT_EQ(action_ids(workspace()),
            (std::vector<std::string>{"search", "clear-search-history", "locate", "toggle-traffic"}));

  model.regions = sample_regions();
  store(model);
  const auto listed = workspace();
  EXPECT_EQ(action_ids(listed),
            (std::vector<std::string>{"clear-regions", "search", "clear-search-history", "locate", "toggle-traffic"}));
  // Both clear actions encode the plain model action directly, with no arguments.
  EXPECT_EQ(payload_action(action(listed, "clear-regions")), MapsAction(ClearRegions{}));
  EXPECT_EQ(payload_action(action(listed, "clear-search-history")), MapsAction(ClearRecents{}));
}

TEST_F(Surface, ChildrenInOrderAndCutToTwelvePerKind) {
  auto model = default_model();
  // 14 recents are added; only the first 12, "query 0" to "query 11", are expected as children.
  for (int i = 0; i < 14; ++i) model.recents.push_back("query " + std::to_string(i));
  // Ids that sort in list order, as the document gives places back.
  for (int i = 10; i < 26; ++i) model.places.push_back(place(fmt::format("p{}", i), i % 2 == 0 || i > 16));
  // A route and journeys each add exactly one child, placed between the places and the regions.
  model.route = sample_route();
  model.transit = sample_journeys();
  for (int i = 0; i < 13; ++i) {
    model.regions.push_back({fmt::format("r{}", i), "Region", {48.1, 11.5}, {48.2, 11.6}, 10, 14, 9});
  }
  store(model);
  const auto listed = workspace();
  std::vector<std::string> kinds;
  for (const auto& c : listed.children) kinds.push_back(c.kind);
  // Expected layout is 12 + 12 + 1 + 1 + 12 + 1 = 39 children. There are 14 recents cut to 12. The
  // saved places are those with an even id or an id above 16, so p10, p12, p14, p16 and p17 to
  // p25, which makes 13, cut to 12. The 13 regions are cut to 12.
  std::vector<std::string> expected(12, "maps.search-history");
  expected.insert(expected.end(), 12, "maps.place");
  expected.push_back("maps.route");
  expected.push_back("maps.transit");
  expected.insert(expected.end(), 12, "maps.region");
  expected.push_back("maps.plan-settings");
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(listed.children[0].id, "maps.search-history:query 0");
  EXPECT_EQ(listed.children[12].id, "maps.place:p10");
  // Index 13 skips p11 because 11 is odd and not above 16, so that place is unsaved and never
  // listed.
  EXPECT_EQ(listed.children[13].id, "maps.place:p12") << "unsaved places are left out";
  // Index 25 is 12 history + 12 places + 1 route, which is the transit child; its name counts the
  // journeys and keeps "option(s)" whatever the count.
  EXPECT_EQ(listed.children[25].name, "3 transit option(s)");
}

// The label comes from app.traffic_shown, not from the stored model, so each state needs its own
// listing.
TEST_F(Surface, TrafficLabelFollowsTheOverlay) {
  store(default_model());
  app.traffic_shown = true;
  const auto shown = workspace();
  EXPECT_EQ(action(shown, "toggle-traffic").label(), "Hide traffic");
  app.traffic_shown = false;
  const auto hidden = workspace();
  EXPECT_EQ(action(hidden, "toggle-traffic").label(), "Show traffic");
}

// live drives app.live_services, locating decides whether a location receiver is installed, and
// code is the expected unavailable code, with nullopt meaning locate can run.
struct LocateCase {
  std::string name;
  bool live;
  bool locating;
  std::optional<std::string> code;
};

// Reuses the Surface fixture without calling store(), so these cases list the workspace with no
// stored model; locate is offered either way.
class LocateReason : public Surface, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateReason, NamesWhyLocatingCannotRun) {
  const auto& c = GetParam();
  app.live_services = c.live;
  // Only the receiving end is handed to the app. Having a receiver in location_rx is what the
  // request_running case expects to read as a locate already in progress.
  auto [tx, rx] = kavra_ui::sync::channel<LocationOutcome>();
  if (c.locating) app.location_rx = std::move(rx);
  const auto listed = workspace();
  const auto& locate = action(listed, "locate");
  EXPECT_EQ(locate.kind(), "maps.locate");
  // Locate carries no arguments: its payload is the JSON empty string in every case, and the shell
  // is told the action is deferred.
  EXPECT_EQ(payload_text(locate), "\"\"");
  EXPECT_TRUE(locate.contract().deferred);
  const auto& reason = locate.contract().unavailable;
  // Wrapping the code in an optional lets a single comparison cover both the available case (no
  // reason) and each specific code.
  EXPECT_EQ(reason ? std::optional(reason->code) : std::nullopt, c.code);
}

// offline_wins shows the ordering: with services offline, the offline code is reported even while
// a request is running.
INSTANTIATE_TEST_SUITE_P(Cases, LocateReason,
                         ::testing::Values(LocateCase{"scenario_build", false, false, "location_service_offline"},
                                           LocateCase{"offline_wins", false, true, "location_service_offline"},
                                           LocateCase{"request_running", true, true, "request_in_progress"},
                                           LocateCase{"available", true, false, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// Saved places become workspace children with directions, open and unsave. Search results are
// listed at top level after the workspace. The unsaved "plain" place appears nowhere in the
// listing.
TEST_F(Surface, PlacesAndSearchResultsGetTheirApplicationActions) {
  auto model = default_model();
  model.places = {place("saved-one", true), place("plain")};
  model.results = {place("saved-one", true), place("unknown")};
  store(model);
  const auto listed = app.list_resources(state);
  const auto* saved = child(listed.front(), "maps.place:saved-one");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(action_ids(*saved), (std::vector<std::string>{"directions", "open", "unsave"}));
  EXPECT_EQ(action(*saved, "directions").kind(), "maps.directions");
  // open carries the bare place id as a JSON string, not an encoded MapsAction, so only its text
  // is compared.
  EXPECT_EQ(payload_text(action(*saved, "open")), "\"saved-one\"");
  EXPECT_EQ(payload_action(action(*saved, "unsave")), MapsAction(SetPlaceSaved{"saved-one", false}));

  // 3 = the workspace plus one resource per search result, in result order.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].id, "maps.search-result:saved-one");
  // A result whose id matches a saved place gets only directions. "unknown" matches no place and
  // gets no actions at all.
  EXPECT_EQ(action_ids(listed[1]), std::vector<std::string>{"directions"});
  EXPECT_EQ(listed[2].id, "maps.search-result:unknown");
  EXPECT_TRUE(listed[2].actions.empty());
}

// Resolution follows the listing rules: only saved places resolve. An empty id after the prefix
// resolves to nothing, as do route and transit ids with no route or journeys set here, and an
// unknown kind.
TEST_F(Surface, ResolvingFindsSavedPlacesOnly) {
  auto model = default_model();
  model.places = {place("saved-one", true), place("plain")};
  model.recents = {"museum"};
  store(model);
  const auto saved = app.resolve_resource(state, "maps.place:saved-one");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(action_ids(*saved), (std::vector<std::string>{"directions", "open", "unsave"}));
  EXPECT_FALSE(app.resolve_resource(state, "maps.place:plain").has_value());
  EXPECT_FALSE(app.resolve_resource(state, "maps.place:").has_value());
  EXPECT_FALSE(app.resolve_resource(state, "maps.route:active").has_value());
  EXPECT_FALSE(app.resolve_resource(state, "maps.transit:active").has_value());
  EXPECT_FALSE(app.resolve_resource(state, "maps.nothing").has_value());
  // A search-history id resolves back to the query text as its name.
  EXPECT_EQ(app.resolve_resource(state, "maps.search-history:museum")->name, "museum");
  const auto workspace = app.resolve_resource(state, "maps.workspace");
  ASSERT_TRUE(workspace.has_value());
  // this-> is required because the local `workspace` shadows the fixture method. The resolved
  // workspace must match a fresh listing in both actions and child count.
  EXPECT_EQ(action_ids(*workspace), action_ids(this->workspace()));
  EXPECT_EQ(workspace->children.size(), this->workspace().children.size());
}

struct RouteNameCase {
  std::string dest_name;
  std::string name;
};

// Needs no fixture: active_route_resource is a pure function of the model, with no document
// involved.
class RouteName : public ::testing::TestWithParam<RouteNameCase> {};

// A destination name that is blank after trimming falls back to "Active route". Otherwise the
// trimmed name follows "Route to ". The clear action always encodes ClearRoute.
TEST_P(RouteName, UsesTheTrimmedDestination) {
  auto model = default_model();
  model.route = sample_route();
  model.dest_name = GetParam().dest_name;
  const auto route = active_route_resource(model);
  EXPECT_EQ(route.id, "maps.route:active");
  EXPECT_EQ(route.name, GetParam().name);
  EXPECT_EQ(payload_action(action(route, "clear")), MapsAction(ClearRoute{}));
}

INSTANTIATE_TEST_SUITE_P(Names, RouteName,
                         ::testing::Values(RouteNameCase{"   ", "Active route"}, RouteNameCase{"", "Active route"},
                                           RouteNameCase{" Marienplatz ", "Route to Marienplatz"}));

// A single journey still reads "1 transit option(s)". The region name shows only the two zoom
// bounds, 12 and 16. Deleting a region is a level-2 action that asks for confirmation.
TEST(ResourceNames, TransitCountAndRegionZooms) {
  auto model = default_model();
  model.transit = {sample_journeys().front()};
  EXPECT_EQ(active_transit_resource(model).name, "1 transit option(s)");
  const auto region = region_resource({"altstadt", "Altstadt", {48.1, 11.5}, {48.2, 11.6}, 12, 16, 300});
  EXPECT_EQ(region.id, "maps.region:altstadt");
  EXPECT_EQ(region.name, "Altstadt · z12–16");
  const auto& remove = action(region, "delete");
  EXPECT_EQ(payload_action(remove), MapsAction(DeleteRegion{"altstadt"}));
  EXPECT_EQ(remove.contract().level, 2);
  EXPECT_EQ(remove.contract().confirmation, Confirmation::Ask);
}

struct TimeShiftCase {
  TransitTime now;
  TransitTime earlier;
  TransitTime later;
};

// Each case gives the current transit time and the times the earlier and later actions must
// encode.
class PlanTimeShift : public ::testing::TestWithParam<TimeShiftCase> {};

// Earlier and later move by 15 minutes, keep the mode and are clamped to 0 to 1440. For example,
// 10 gives 10 - 15 = -5, clamped to 0, and 10 + 15 = 25. "Now" always resets to Depart at 0,
// whatever the current mode.
TEST_P(PlanTimeShift, StaysWithinADay) {
  auto model = default_model();
  model.transit_time = GetParam().now;
  const auto settings = plan_settings_resource(model);
  EXPECT_EQ(payload_action(action(settings, "travel-time-earlier")), MapsAction(SetTransitTime{GetParam().earlier}));
  EXPECT_EQ(payload_action(action(settings, "travel-time-later")), MapsAction(SetTransitTime{GetParam().later}));
  EXPECT_EQ(payload_action(action(settings, "travel-time-now")),
            MapsAction(SetTransitTime{TransitTime{TransitTimeMode::Depart, 0}}));
}

// In the Arrive case, 1440 gives 1425 and stays at 1440. In the out-of-range case, -30 gives -45
// and -15, both clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Offsets, PlanTimeShift,
    ::testing::Values(
        TimeShiftCase{{TransitTimeMode::Depart, 10}, {TransitTimeMode::Depart, 0}, {TransitTimeMode::Depart, 25}},
        TimeShiftCase{
            {TransitTimeMode::Arrive, 1440}, {TransitTimeMode::Arrive, 1425}, {TransitTimeMode::Arrive, 1440}},
        TimeShiftCase{{TransitTimeMode::Depart, -30}, {TransitTimeMode::Depart, 0}, {TransitTimeMode::Depart, 0}}));

// The four travel modes come first, in panel order, then the three time actions. The cycle label
// says "Cycle" while its action carries TravelMode::Bike.
TEST(PlanSettings, TravelModesInPanelOrderWithTheDocumentContract) {
  const auto settings = plan_settings_resource(default_model());
  EXPECT_EQ(settings.name, "Route planning settings");
  EXPECT_EQ(
      action_ids(settings),
      (std::vector<std::string>{"travel-mode-drive", "travel-mode-transit", "travel-mode-cycle", "travel-mode-walk",
                                "travel-time-earlier", "travel-time-now", "travel-time-later"}));
  const auto& cycle = action(settings, "travel-mode-cycle");
  EXPECT_EQ(cycle.label(), "Travel by Cycle");
  EXPECT_EQ(payload_action(cycle), MapsAction(SetTravelMode{TravelMode::Bike}));
  // Every settings action shares one contract: the generic maps.action kind, scoped to
  // maps/workspace, level 1, with no confirmation.
  for (const auto& spec : settings.actions) {
    EXPECT_EQ(spec.kind(), "maps.action");
    ASSERT_TRUE(spec.contract().scope.has_value());
    EXPECT_EQ(spec.contract().scope->application, "maps");
    EXPECT_EQ(spec.contract().scope->domain, "workspace");
    EXPECT_EQ(spec.contract().level, 1);
    EXPECT_EQ(spec.contract().confirmation, Confirmation::None);
  }
}

struct SearchInputCase {
  std::string name;
  kavra_actions::resource::ActionInput input;
  std::string payload;
};

class SearchAction : public Surface, public ::testing::WithParamInterface<SearchInputCase> {};

// search declares one named text parameter and takes input. Its payload is the trimmed text as a
// JSON string, under its own maps.search kind.
TEST_P(SearchAction, EncodesTheTrimmedText) {
  store(default_model());
  const auto listed = workspace();
  const auto& search = action(listed, "search");
  ASSERT_TRUE(search.param().has_value());
  EXPECT_EQ(search.param()->name, "value");
  EXPECT_EQ(search.param()->label, "Place, address, or category");
  EXPECT_EQ(search.param()->example, "e.g. museum near me");
  EXPECT_TRUE(search.contract().takes_input);
  const auto encoded = search.invoke(GetParam().input);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(encoded->kind, "maps.search");
  EXPECT_EQ(std::string(encoded->payload.begin(), encoded->payload.end()), GetParam().payload);
}

// Arguments are read only from the "value" key, so any other key gives an empty string. Free text
// is trimmed at both ends, but here it ends in a quote, so the inner space stays and the quote is
// escaped in JSON. No input at all also gives "".
INSTANTIATE_TEST_SUITE_P(
    Inputs, SearchAction,
    ::testing::Values(
        SearchInputCase{"argument",
                        kavra_actions::params::ActionArgs(nlohmann::ordered_json{{"value", "  museum near me\n"}}),
                        "\"museum near me\""},
        SearchInputCase{"missing_argument", kavra_actions::params::ActionArgs(nlohmann::ordered_json{{"other", "x"}}),
                        "\"\""},
        SearchInputCase{"free_text", std::string("\tcafé \""), "\"café \\\"\""},
        SearchInputCase{"no_input", std::monostate{}, "\"\""}),
    [](const auto& info) { return info.param.name; });

// store() is never called, so the document holds no model. The workspace then has no children and
// only the two live actions, and the in-memory saved-looking places stay unlisted. Search results
// still come from app.model.results.
TEST_F(Surface, WithoutAStoredModelOnlyTheBareWorkspaceAndLiveEntries) {
  app.model.results = {place("hit")};
  app.model.places = {place("hit")};
  const auto listed = app.list_resources(state);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "maps.workspace");
  EXPECT_TRUE(listed[0].children.empty());
  EXPECT_EQ(action_ids(listed[0]), (std::vector<std::string>{"locate", "toggle-traffic"}));
  EXPECT_EQ(listed[1].id, "maps.search-result:hit");
  const auto workspace = app.resolve_resource(state, "maps.workspace");
  ASSERT_TRUE(workspace.has_value());
  EXPECT_EQ(action_ids(*workspace), (std::vector<std::string>{"locate", "toggle-traffic"}));
  // Plan settings are offered only alongside a stored model, so they do not resolve here.
  EXPECT_FALSE(app.resolve_resource(state, "maps.plan-settings").has_value());
  EXPECT_TRUE(app.resolve_resource(state, "maps.search-result:hit").has_value());
}

// Listing caps search results at 12, giving 1 workspace + 12 = 13 with r11 last. Resolution
// searches all 15 results, so r14 is found and r15, past the end, is not.
TEST_F(Surface, FifteenResultsListAsTwelveAndAllResolve) {
  store(default_model());
  for (int i = 0; i < 15; ++i) app.model.results.push_back(place(fmt::format("r{}", i)));
  const auto listed = app.list_resources(state);
  EXPECT_EQ(listed.size(), 13u);
  EXPECT_EQ(listed.back().id, "maps.search-result:r11");
  const auto fifteenth = app.resolve_resource(state, "maps.search-result:r14");
  ASSERT_TRUE(fifteenth.has_value());
  EXPECT_EQ(fifteenth->kind, "maps.search-result");
  EXPECT_EQ(fifteenth->name, "Name of r14");
  EXPECT_FALSE(app.resolve_resource(state, "maps.search-result:r15").has_value());
}

// POIs resolve from app.view_pois rather than the model. directions carries the bare POI id as a
// JSON string under its own kind.
TEST_F(Surface, PointsOfInterestResolveFromTheWholeLoadedList) {
  app.view_pois = sample_pois();
  const auto poi = app.resolve_resource(state, "maps.poi:osm-node-203");
  ASSERT_TRUE(poi.has_value());
  EXPECT_EQ(poi->name, "Hofbräuhaus");
  EXPECT_EQ(action_ids(*poi), (std::vector<std::string>{"open", "directions"}));
  EXPECT_EQ(action(*poi, "open").kind(), "maps.open-poi");
  EXPECT_EQ(action(*poi, "directions").kind(), "maps.directions-poi");
  EXPECT_EQ(payload_text(action(*poi, "directions")), "\"osm-node-203\"");
  EXPECT_FALSE(app.resolve_resource(state, "maps.poi:gone").has_value());

  // A POI resource built outside the app gets no actions from resource_actions here, so the
  // listing helper and the action attachment are checked separately.
  auto stray = poi_resources(std::vector<Poi>{sample_poi("stray", "Stray", PlaceCategory::Bar, 0, 0)}, 12);
  resource_actions(app, stray.front());
  EXPECT_TRUE(stray.front().actions.empty());
}

struct PageCase {
  std::string name;
  std::string cursor;
  std::uint32_t limit;
  bool full;
};

class ResourcePaging : public Surface, public ::testing::WithParamInterface<PageCase> {};

// Paging is all or nothing. An empty cursor returns every resource, 1 workspace + 3 results = 4,
// even with limit 1. A zero limit or any non-empty cursor returns none. Either way the page is
// complete, with no next cursor.
TEST_P(ResourcePaging, OnePageOrNothing) {
  store(default_model());
  for (int i = 0; i < 3; ++i) app.model.results.push_back(place(fmt::format("r{}", i)));
  const auto page = app.list_resources_page(state, {GetParam().cursor, GetParam().limit});
  EXPECT_EQ(page.resources.size(), GetParam().full ? 4u : 0u);
  EXPECT_TRUE(page.complete);
  EXPECT_TRUE(page.next_cursor.empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, ResourcePaging,
                         ::testing::Values(PageCase{"first_page_limit_one", "", 1, true},
                                           PageCase{"zero_limit", "", 0, false}, PageCase{"cursor", "1", 10, false}),
                         [](const auto& info) { return info.param.name; });

// Encoding matches maps_action_to_json byte for byte. Text that cannot be encoded as JSON keeps
// the maps.action kind but yields an empty payload, and maps_action_spec still attaches that empty
// action instead of dropping it.
TEST(EncodeMapsAction, CompactJsonOrAnEmptyPayload) {
  const auto encoded = encode_maps_action(CommitSearch{"café"});
  EXPECT_EQ(encoded.kind, "maps.action");
  std::string expected;
  ASSERT_TRUE(maps_action_to_json(MapsAction(CommitSearch{"café"}), expected));
  EXPECT_EQ(std::string(encoded.payload.begin(), encoded.payload.end()), expected);

  const auto broken = encode_maps_action(CommitSearch{"\xff\xfe"});
  EXPECT_EQ(broken.kind, "maps.action");
  EXPECT_TRUE(broken.payload.empty());
  const auto spec = maps_action_spec("x", "X", CommitSearch{"\xff"});
  EXPECT_EQ(spec.kind(), "maps.action");
  ASSERT_TRUE(spec.action().has_value());
  EXPECT_TRUE(spec.action()->payload.empty());
}

class ShellActionRoundTrip : public ::testing::TestWithParam<MapsAction> {};

// What the shell invokes from a listed action is the change the window dispatches.
TEST_P(ShellActionRoundTrip, SpecPayloadDecodesToTheSameAction) {
  // The spec's payload must equal what the window dispatch encodes for the same action. Decoding
  // it through a registry with the maps kind registered must give back an equal MapsAction. A
  // negative transit time passes through unchanged, since no clamping happens at this stage.
  const MapsAction& action = GetParam();
  const auto spec = maps_action_spec("x", "X", action);
  ASSERT_TRUE(spec.action().has_value());
  const auto dispatched = encode_typed_action(kMapsActionKind, action);
  ASSERT_TRUE(dispatched.has_value());
  EXPECT_EQ(spec.action()->payload, dispatched->payload);

  kavra_actions::registry::Registry registry;
  register_maps_action_kind(registry);
  const auto decoded = registry.decode(*spec.action());
  ASSERT_TRUE(decoded.has_value());
  const auto* object = dynamic_cast<const MapsActionObject*>(decoded->get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->action(), action);
}

INSTANTIATE_TEST_SUITE_P(Actions, ShellActionRoundTrip,
                         ::testing::Values(MapsAction(ClearRecents{}), MapsAction(CommitSearch{"café"}),
                                           MapsAction(DeleteRegion{"altstadt"}), MapsAction(ClearRegions{}),
                                           MapsAction(SetTransitTime{TransitTime{TransitTimeMode::Depart, -15}})));

}  // namespace
}  // namespace maps::app
