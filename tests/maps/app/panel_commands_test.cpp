/*
 * Tests how the app describes panel commands for accessibility and how it runs them. DescribeTest
 * is a parameterised suite. Each DescriptionCase pairs a command with the label, id, role and
 * optional on/off state that describe_panel_command must return, or with nullopt where the command
 * gets no description. All cases share the one app state built in SetUp. PanelCommandTest works on
 * the ShellFixture's app and state directly. It runs commands through run_panel_command, or by
 * clicking through click_at against the recorded controls, and checks the model and view flags
 * afterwards.
 */
#include <gtest/gtest.h>

#include "kavra_ui/a11y/access_node.h"
#include "shell_fixture.h"

namespace maps::app {
namespace {

namespace pc = panel_command;
namespace st = search_target;
namespace role = kavra_ui::a11y::role;
using testing::ShellFixture;

// One table row. name labels the failure output and the generated test name; an empty expected
// means the command must have no description at all.
struct DescriptionCase {
  const char* name;
  PanelCommand command;
  std::optional<CommandDescription> expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }

// A plain button carries no state at all (nullopt), which differs from a toggle whose state is
// false; the equality check tells the two apart.
CommandDescription button(std::string label, std::string id) {
  return {std::move(label), std::move(id), role::button, std::nullopt};
}
// Builds a description with an explicit role r and a state that is always present, for toggles and
// radio buttons.
CommandDescription stated(std::string label, std::string id, std::uint8_t r, bool on) {
  return {std::move(label), std::move(id), r, on};
}

// The app of every case: search results "Alpha" and "Beta", travel mode Transit, the second
// journey chosen, Arrive-by time, the context menu closed, the first sample place selected.
class DescribeTest : public ShellFixture, public ::testing::WithParamInterface<DescriptionCase> {
 protected:
  // Beta is a copy of Alpha, so the two differ only in id and name; the "result" case therefore
  // expects "Open Beta" with the id "maps.search-result:p:beta".
  void SetUp() override {
    Place alpha = app.model.places.at(0);
    alpha.id = "p:alpha";
    alpha.name = "Alpha";
    Place beta = alpha;
    beta.id = "p:beta";
    beta.name = "Beta";
    app.search_box.results = {alpha, beta};
    app.model.mode = TravelMode::Transit;
    // Choice 1 is why the case for Journey{1} reads on ("Journey option 2", shown one-based) and
    // the case for Journey{0} reads off.
    app.model.transit_choice = 1;
    // The Arrive mode makes the "arrive" radio button read true and "depart" read false.
    app.model.transit_time = {TransitTimeMode::Arrive, 30};
    // The selected place is saved, so the save toggle reads true in this suite; PanelCommandTest
    // covers the off cases.
    app.model.places.at(0).saved = true;
    app.model.selected = app.model.places.at(0).id;
    // Only poi:7 is listed with the name "Kiosk". OpenPoi{"poi:7"} is therefore labelled "Open
    // Kiosk", while the unlisted poi:8 falls back to "Open nearby place".
    app.view_pois = {testing::poi("poi:7", 0.0, 0.0, "Kiosk")};
  }
};

TEST_P(DescribeTest, GivesLabelIdRoleAndState) {
  // Compares whole optionals, so the label, id, role and state must all match, and the nullopt
  // cases fail if any description is produced.
  EXPECT_EQ(app.describe_panel_command(GetParam().command), GetParam().expected);
}

// Worked example: result_past_end asks for Result{4} while only two results exist. It gets the
// one-based label "Search result 5" and an id built from the raw index 4, since no place id is
// available. The mode labels read Drive and Cycle for Car and Bike. The last argument names each
// instance after its case, such as "Commands/DescribeTest.GivesLabelIdRoleAndState/result".
INSTANTIATE_TEST_SUITE_P(
    Commands, DescribeTest,
    ::testing::Values(
        DescriptionCase{"absorb", pc::Absorb{}, std::nullopt},
        DescriptionCase{"close_navigation", pc::CloseNavigation{}, std::nullopt},
        DescriptionCase{"backdrop", pc::Search{st::Backdrop{}}, std::nullopt},
        DescriptionCase{"field", pc::Search{st::Field{}},
                        CommandDescription{"Search places", "maps.search", role::search_field, std::nullopt}},
        DescriptionCase{"clear", pc::Search{st::Clear{}}, button("Clear search", "maps.search.clear")},
        DescriptionCase{"result", pc::Search{st::Result{1}}, button("Open Beta", "maps.search-result:p:beta")},
        DescriptionCase{"result_past_end", pc::Search{st::Result{4}},
                        button("Search result 5", "maps.search-result:4")},
        DescriptionCase{"collapse", pc::CollapsePanel{},
                        stated("Collapse panel", "maps.panel-collapse", role::toggle_button, false)},
        DescriptionCase{"back", pc::BackToPlaces{}, button("Back to places", "maps.panel.back")},
        DescriptionCase{"mode_transit", pc::TravelMode{TravelMode::Transit},
                        stated("Travel by Transit", "maps.mode:transit", role::radio_button, true)},
        DescriptionCase{"mode_car", pc::TravelMode{TravelMode::Car},
                        stated("Travel by Drive", "maps.mode:drive", role::radio_button, false)},
        DescriptionCase{"mode_bike", pc::TravelMode{TravelMode::Bike},
                        stated("Travel by Cycle", "maps.mode:cycle", role::radio_button, false)},
        DescriptionCase{"open_unknown_place", pc::OpenPlace{"gone"}, button("Open place", "maps.place:gone")},
        DescriptionCase{"open_poi", pc::OpenPoi{"poi:7"}, button("Open Kiosk", "maps.poi:poi:7")},
        DescriptionCase{"open_unlisted_poi", pc::OpenPoi{"poi:8"}, button("Open nearby place", "maps.poi:poi:8")},
        DescriptionCase{"close_poi", pc::ClosePoi{}, button("Close place details", "maps.poi.close")},
        DescriptionCase{"poi_directions", pc::PoiDirections{},
                        button("Directions to this place", "maps.poi.directions")},
        DescriptionCase{"recent", pc::Recent{"cafe"}, button("Search again for cafe", "maps.recent:cafe")},
        DescriptionCase{"clear_recents", pc::ClearRecents{}, button("Clear search history", "maps.recent.clear")},
        DescriptionCase{"navigation", pc::ToggleNavigation{},
                        stated("Close map navigation", "maps.navigation", role::toggle_button, true)},
        DescriptionCase{"directions", pc::Directions{}, button("Directions", "maps.directions")},
        DescriptionCase{"transit", pc::Transit{}, button("Transit", "maps.transit")},
        DescriptionCase{"save", pc::ToggleSaved{},
                        stated("Save or unsave place", "maps.save", role::toggle_button, true)},
        DescriptionCase{"clear_route", pc::ClearRoute{}, button("Clear route", "maps.route.clear")},
        DescriptionCase{"location", pc::UseLocation{}, button("Use my location", "maps.location")},
        DescriptionCase{"arrive", pc::TimeMode{true},
                        stated("Arrive by", "maps.transit-time:arrive", role::radio_button, true)},
        DescriptionCase{"depart", pc::TimeMode{false},
                        stated("Leave at", "maps.transit-time:depart", role::radio_button, false)},
        DescriptionCase{"earlier", pc::ShiftTime{-15}, button("Earlier", "maps.transit-time:delta:-15")},
        DescriptionCase{"later", pc::ShiftTime{15}, button("Later", "maps.transit-time:delta:15")},
        DescriptionCase{"now", pc::LeaveNow{}, button("Leave now", "maps.transit-time:now")},
        DescriptionCase{"journey", pc::Journey{1},
                        stated("Journey option 2", "maps.journey:1", role::radio_button, true)},
        DescriptionCase{"other_journey", pc::Journey{0},
                        stated("Journey option 1", "maps.journey:0", role::radio_button, false)},
        DescriptionCase{"overflow", pc::Overflow{},
                        stated("More map options", "maps.overflow", role::toggle_button, false)}),
    [](const auto& info) { return std::string(info.param.name); });

// The app, state, clock and click_at all come from ShellFixture.
class PanelCommandTest : public ShellFixture {};

// Both an empty selection and a selection id that matches no place make the save toggle report
// false rather than true.
TEST_F(PanelCommandTest, SaveToggleIsOffWithNothingSelected) {
  app.model.selected.reset();
  EXPECT_EQ(app.describe_panel_command(pc::ToggleSaved{})->state, false);
  app.model.selected = "not-a-place";
  EXPECT_EQ(app.describe_panel_command(pc::ToggleSaved{})->state, false);
}

// Flipping the flags flips both the label and the state, while the id stays the same: a collapsed
// panel reads "Expand panel" and is on, and closed navigation reads "Open map navigation" and is
// off.
TEST_F(PanelCommandTest, ToggledLabelsFollowTheirFlags) {
  app.panel_collapsed = true;
  app.map_navigation_open = false;
  EXPECT_EQ(app.describe_panel_command(pc::CollapsePanel{}),
            stated("Expand panel", "maps.panel-collapse", role::toggle_button, true));
  EXPECT_EQ(app.describe_panel_command(pc::ToggleNavigation{}),
            stated("Open map navigation", "maps.navigation", role::toggle_button, false));
}

// A result index past the end of a two-item list changes nothing. The whole model is compared
// against a copy, and the dropdown keeps its rows and stays open.
TEST_F(PanelCommandTest, ResultPastTheEndChangesNothing) {
  app.search_box.results = {app.model.places.at(0), app.model.places.at(1)};
  app.search_box.open = true;
  app.model.query = "caf";
  const auto before_model = app.model;
  app.run_panel_command(pc::Search{st::Result{4}}, state);
  EXPECT_EQ(app.model, before_model);
  EXPECT_EQ(app.search_box.results.size(), 2u);
  EXPECT_TRUE(app.search_box.open);
}

TEST_F(PanelCommandTest, ChosenResultClosesTheDropdownAndTakesItsName) {
  app.search_box.results = {app.model.places.at(0), app.model.places.at(1)};
  app.search_box.open = true;
  // Copied before the run, because the command empties search_box.results.
  const Place chosen = app.model.places.at(1);
  // Choosing a result closes the dropdown and clears its rows. It also writes the place's name
  // into the query, selects the place by id and puts the name at the front of recents.
  app.run_panel_command(pc::Search{st::Result{1}}, state);
  EXPECT_FALSE(app.search_box.open);
  EXPECT_TRUE(app.search_box.results.empty());
  EXPECT_EQ(app.model.query, chosen.name);
  EXPECT_EQ(app.model.selected, chosen.id);
  EXPECT_EQ(app.model.recents.front(), chosen.name);
}

TEST_F(PanelCommandTest, ClearEmptiesQueryAndBothResultLists) {
  app.search_box.results = app.model.places;
  // Arms the pending remote search, so the test can check that Clear cancels it.
  app.search_box.deadline = clock;
  app.model.results = app.model.places;
  app.model.query = "museum";
  // Clear empties both the dropdown's rows and the model's results, and it also empties the query.
  app.run_panel_command(pc::Search{st::Clear{}}, state);
  EXPECT_TRUE(app.search_box.results.empty());
  EXPECT_FALSE(app.search_box.deadline.has_value());
  EXPECT_TRUE(app.model.results.empty());
  EXPECT_TRUE(app.model.query.empty());
}

// The commands run one after another on shared state. ToggleNavigation first closes the
// navigation, which shows that the fixture starts with it open.
TEST_F(PanelCommandTest, FlagsAndViewCommands) {
  app.run_panel_command(pc::Search{st::Field{}}, state);
  EXPECT_TRUE(app.search_box.open);
  app.run_panel_command(pc::CollapsePanel{}, state);
  EXPECT_TRUE(app.panel_collapsed);
  app.run_panel_command(pc::ToggleNavigation{}, state);
  EXPECT_FALSE(app.map_navigation_open);
  // Reopens the navigation so that CloseNavigation has something to close.
  app.run_panel_command(pc::ToggleNavigation{}, state);
  app.run_panel_command(pc::CloseNavigation{}, state);
  EXPECT_FALSE(app.map_navigation_open);

  app.model.panel = PanelMode::Directions;
  app.panel_scroll = 120.0;
  app.endpoint_editor.active = EndpointField::Origin;
  // BackToPlaces returns the panel to Explore, resets the scroll to 0 and ends any endpoint
  // editing.
  app.run_panel_command(pc::BackToPlaces{}, state);
  EXPECT_EQ(app.model.panel, PanelMode::Explore);
  EXPECT_EQ(app.panel_scroll, 0.0);
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::None);

  app.opened_poi = "poi:1";
  // ClosePoi clears the opened POI.
  app.run_panel_command(pc::ClosePoi{}, state);
  EXPECT_FALSE(app.opened_poi.has_value());
}

// An id missing from view_pois leaves both the opened POI and the navigation flag untouched. A
// listed id opens it, centres the map on its coordinates and opens the navigation.
TEST_F(PanelCommandTest, OpenPoiCentresOnAListedPoiOnly) {
  app.view_pois = {testing::poi("poi:3", 48.14, 11.58, "Kiosk")};
  app.map_navigation_open = false;
  app.run_panel_command(pc::OpenPoi{"poi:4"}, state);
  EXPECT_FALSE(app.opened_poi.has_value());
  EXPECT_FALSE(app.map_navigation_open);
  app.run_panel_command(pc::OpenPoi{"poi:3"}, state);
  EXPECT_EQ(app.opened_poi, "poi:3");
  EXPECT_EQ(app.model.center, (LatLon{48.14, 11.58}));
  EXPECT_TRUE(app.map_navigation_open);
}

// Choosing the current mode again leaves the panel in Explore, while a different mode switches it
// to Directions.
TEST_F(PanelCommandTest, SameTravelModeDoesNothing) {
  app.model.panel = PanelMode::Explore;
  app.run_panel_command(pc::TravelMode{app.model.mode}, state);
  EXPECT_EQ(app.model.panel, PanelMode::Explore);
  app.run_panel_command(pc::TravelMode{TravelMode::Foot}, state);
  EXPECT_EQ(app.model.panel, PanelMode::Directions);
}

TEST_F(PanelCommandTest, JourneyChoiceIsTaken) {
  // The index is stored as given.
  app.run_panel_command(pc::Journey{2}, state);
  EXPECT_EQ(app.model.transit_choice, 2u);
}

// The menu's far corner is expected 16 left of x = 1280 and 16 + 30 + 6 = 52 above y = 800. While
// the menu is open the Overflow toggle reads true, and a second Overflow closes it.
TEST_F(PanelCommandTest, OverflowOpensLeftOfAndAboveTheCornerAndClosesAgain) {
  app.run_panel_command(pc::Overflow{}, state);
  ASSERT_TRUE(app.context_menu.is_open());
  const Rect menu = app.context_menu.rect();
  EXPECT_DOUBLE_EQ(menu.x1, 1280.0 - 16.0);
  EXPECT_DOUBLE_EQ(menu.y1, 800.0 - 16.0 - 30.0 - 6.0);
  EXPECT_EQ(app.describe_panel_command(pc::Overflow{})->state, true);
  app.run_panel_command(pc::Overflow{}, state);
  EXPECT_FALSE(app.context_menu.is_open());
}

// The rectangles overlap at (160, 160). Only the later ToggleNavigation runs there: the navigation
// closes and the panel stays expanded. (120, 120) lies only inside the first rectangle, so that
// click collapses the panel.
TEST_F(PanelCommandTest, ControlsAreTestedFromTheLastRecorded) {
  app.controls.push_back({{100.0, 100.0, 300.0, 300.0}, pc::CollapsePanel{}});
  app.controls.push_back({{150.0, 150.0, 200.0, 200.0}, pc::ToggleNavigation{}});
  click_at(160.0, 160.0);
  EXPECT_FALSE(app.panel_collapsed);
  EXPECT_FALSE(app.map_navigation_open);
  click_at(120.0, 120.0);
  EXPECT_TRUE(app.panel_collapsed);
}

// Result{9} is handled even though it is past any list. It leaves the dropdown open but ends
// endpoint editing. Absorb, by contrast, closes the dropdown.
TEST_F(PanelCommandTest, PressedControlClosesTheDropdownUnlessItIsAResultOrClear) {
  app.search_box.open = true;
  app.endpoint_editor.active = EndpointField::Destination;
  app.controls.push_back({{0.0, 0.0, 50.0, 50.0}, pc::Search{st::Result{9}}});
  app.controls.push_back({{60.0, 0.0, 110.0, 50.0}, pc::Absorb{}});
  EXPECT_TRUE(click_at(10.0, 10.0).handled);
  EXPECT_TRUE(app.search_box.open);
  EXPECT_EQ(app.endpoint_editor.active, EndpointField::None);
  EXPECT_TRUE(click_at(70.0, 10.0).handled);
  EXPECT_FALSE(app.search_box.open);
}

TEST_F(PanelCommandTest, SearchFieldControlFocusesTheInput) {
  // The Field control both opens the dropdown and gives the text input focus.
  app.controls.push_back({{0.0, 0.0, 300.0, 48.0}, pc::Search{st::Field{}}});
  click_at(20.0, 20.0);
  EXPECT_TRUE(app.search_box.open);
  EXPECT_TRUE(app.search_box.input.focused);
}

}  // namespace
}  // namespace maps::app
