/*
 * Drives MapsApp through the event calls a window makes and checks the map state, panels and
 * fitting that result. ShellFixture supplies the app, its state, a settable clock and helpers that
 * send keys, wheel steps and pointer moves and return results carrying handled and shortcut flags.
 * Open overlays such as the attribution sheet and the offline panel take events before the map
 * does, and Escape closes layers one at a time. Pans and zooms each restart a 450 ms
 * point-of-interest deadline, and the fit methods centre points in the map left free beside the
 * panel and the navigation card.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/object/attribution_sheet.h"
#include "kavra_ui/input/shortcut_text.h"
#include "shell_fixture.h"

namespace maps::app {
namespace {

using kavra_ui::input::NamedKey;
using kavra_ui::input::Wheel;
using kavra_ui::input::WheelUnit;
using testing::ShellFixture;

class InputTest : public ShellFixture {};

// While the sheet is open, a zoom key and a wheel step are both reported handled, yet neither
// reaches the map.
TEST_F(InputTest, OpenSheetTakesEveryEventAndTheMapStays) {
  open_attribution_sheet(app.sheet, 0);
  const double zoom = app.model.zoom;
  EXPECT_TRUE(key("+").handled);
  EXPECT_TRUE(send(Wheel{0.0, 3.0, WheelUnit::Lines}).handled);
  EXPECT_EQ(app.model.zoom, zoom);
  EXPECT_TRUE(app.sheet.is_open());
}

TEST_F(InputTest, SheetClosesWhenItsCloseRequestIsSet) {
  // Setting the shared close flag by hand stands in for the sheet's own close button; the next
  // event closes the sheet and clears the flag.
  open_attribution_sheet(app.sheet, 1);
  *app.sheet.close_request = true;
  EXPECT_TRUE(move_to(10.0, 10.0).handled);
  EXPECT_FALSE(app.sheet.is_open());
  EXPECT_FALSE(*app.sheet.close_request);
}

struct DragCase {
  double dx;
  double dy;
  bool pans;
};

// Each row is a move after a press and whether it pans; a move that pans must shift the centre by
// the opposite of the move.
class DragJitterTest : public ShellFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragJitterTest, OnlyMovesAboveHalfAPixelPan) {
  const auto [dx, dy, pans] = GetParam();
  const Point start = empty_map_point();
  move_to(start.x, start.y);
  press();
  const WorldPx before = centre_px();
  move_to(start.x + dx, start.y + dy);
  const WorldPx after = centre_px();
  if (pans) {
    EXPECT_NEAR(after.x, before.x - dx, 1e-6);
    EXPECT_NEAR(after.y, before.y - dy, 1e-6);
    EXPECT_TRUE(app.poi_deadline.has_value());
  } else {
    EXPECT_EQ(app.model.center, sample_model().center);
  }
  release();
  EXPECT_FALSE(app.pressed);
  EXPECT_FALSE(app.drag_armed);
  move_to(start.x + 40.0, start.y);
  // Moving 40 pixels after the release checks that the press and drag state were really cleared.
  EXPECT_NEAR(centre_px().x, after.x, 1e-6) << "a released map no longer pans";
}

// The threshold applies to each axis on its own: 0.4 by 0.4 is about 0.57 pixels long yet does not
// pan, while 0.6 or 0.51 along one axis does.
INSTANTIATE_TEST_SUITE_P(Moves, DragJitterTest,
                         ::testing::Values(DragCase{0.5, 0.0, false}, DragCase{0.0, -0.5, false},
                                           DragCase{0.4, 0.4, false}, DragCase{0.6, 0.0, true},
                                           DragCase{-30.0, 12.0, true}, DragCase{0.0, 0.51, true}));

// Clicking empty map closes an opened point of interest without panning, since a click carries no
// drag.
TEST_F(InputTest, PressOnEmptyMapClosesTheOpenedPoiWithoutADrag) {
  app.opened_poi = "poi:x";
  const Point p = empty_map_point();
  EXPECT_TRUE(click_at(p.x, p.y).handled);
  EXPECT_FALSE(app.opened_poi.has_value());
  EXPECT_EQ(app.model.center, sample_model().center);
}

TEST_F(InputTest, PointerPositionIsInLogicalPixels) {
  kavra_ui::input::EventContext ctx;
  ctx.scale = 2.0;
  // A window scale of 2 halves the physical position 300, 500 to the logical 150, 250.
  app.handle_event(kavra_ui::input::PointerMove{300.0, 500.0}, ctx, state);
  EXPECT_EQ(app.pointer, (Point{150.0, 250.0}));
}

struct WheelCase {
  double start_zoom;
  Wheel wheel;
  double zoom;
};

// Each row is a starting zoom, one wheel event and the zoom expected after it.
class WheelZoomTest : public ShellFixture, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelZoomTest, KeepsThePositionUnderThePointerAndTheZoomInRange) {
  const auto& c = GetParam();
  app.model.zoom = c.start_zoom;
  const Point at = empty_map_point();
  move_to(at.x, at.y);
  const LatLon under = map_view_to_lat_lon(app.project_to_screen(), at);
  EXPECT_TRUE(send(c.wheel).handled);
  EXPECT_NEAR(app.model.zoom, c.zoom, 1e-9);
  const LatLon after = map_view_to_lat_lon(app.project_to_screen(), at);
  // The position under the pointer stays where it was because the zoom is anchored at the pointer,
  // not at the viewport centre.
  EXPECT_NEAR(after.lat, under.lat, 1e-9);
  EXPECT_NEAR(after.lon, under.lon, 1e-9);
  EXPECT_TRUE(app.poi_deadline.has_value());
}

// One line is 0.35 zoom and 80 pixels count as two lines: 14 + 0.35 = 14.35, 14 - 0.7 = 13.3, 14 +
// 0.7 = 14.7. The result is held between 3 and 19, so 18.9 + 1.05 stops at 19 and 3.2 - 1.75 stops
// at 3.
INSTANTIATE_TEST_SUITE_P(Steps, WheelZoomTest,
                         ::testing::Values(WheelCase{14.0, {0.0, 1.0, WheelUnit::Lines}, 14.35},
                                           WheelCase{14.0, {0.0, -2.0, WheelUnit::Lines}, 13.3},
                                           WheelCase{14.0, {0.0, 80.0, WheelUnit::Pixels}, 14.7},
                                           WheelCase{18.9, {0.0, 3.0, WheelUnit::Lines}, 19.0},
                                           WheelCase{3.2, {0.0, -5.0, WheelUnit::Lines}, 3.0}));

TEST_F(InputTest, PoiRefreshIsDueFourHundredFiftyMillisecondsAfterAChange) {
  // Each change moves the deadline to 450 ms after that change, so a run of changes delays the
  // load until they stop.
  app.pan_view(10.0, 0.0);
  ASSERT_TRUE(app.poi_deadline.has_value());
  EXPECT_EQ(*app.poi_deadline, clock + std::chrono::milliseconds(450));
  clock += std::chrono::milliseconds(100);
  app.zoom_view_at(0.5, 640.0, 400.0);
  EXPECT_EQ(*app.poi_deadline, clock + std::chrono::milliseconds(450));
}

struct KeyZoomCase {
  const char* key;
  double dz;
};

class KeyZoomTest : public ShellFixture, public ::testing::WithParamInterface<KeyZoomCase> {};

TEST_P(KeyZoomTest, ZoomsByOneAboutTheViewportCentre) {
  const double zoom = app.model.zoom;
  EXPECT_TRUE(key(GetParam().key).handled);
  EXPECT_NEAR(app.model.zoom, zoom + GetParam().dz, 1e-9);
}

// Both characters on each key, + and = or - and _, work, so the keys behave the same with or
// without Shift.
INSTANTIATE_TEST_SUITE_P(Keys, KeyZoomTest,
                         ::testing::Values(KeyZoomCase{"+", 1.0}, KeyZoomCase{"=", 1.0}, KeyZoomCase{"-", -1.0},
                                           KeyZoomCase{"_", -1.0}));

struct ArrowCase {
  NamedKey key;
  double dx;
  double dy;
};

class ArrowPanTest : public ShellFixture, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowPanTest, PansAsADragOfEightyPixels) {
  const WorldPx before = centre_px();
  EXPECT_TRUE(named(GetParam().key).handled);
  const WorldPx after = centre_px();
  EXPECT_NEAR(after.x, before.x - GetParam().dx, 1e-6);
  EXPECT_NEAR(after.y, before.y - GetParam().dy, 1e-6);
}

// Each arrow acts like a drag of 80 pixels in its direction, following the sign rule of the drag
// test.
INSTANTIATE_TEST_SUITE_P(Arrows, ArrowPanTest,
                         ::testing::Values(ArrowCase{NamedKey::ArrowDown, 0.0, 80.0},
                                           ArrowCase{NamedKey::ArrowUp, 0.0, -80.0},
                                           ArrowCase{NamedKey::ArrowLeft, -80.0, 0.0},
                                           ArrowCase{NamedKey::ArrowRight, 80.0, 0.0}));

TEST_F(InputTest, KeyReleasesAndUnknownKeysAreLeftAlone) {
  const double zoom = app.model.zoom;
  kavra_ui::input::Key release_plus;
  release_plus.character = "+";
  release_plus.pressed = false;
  // Only key presses count: a release, keys with no binding, Tab and a Text event for the same
  // character are all left unhandled.
  EXPECT_FALSE(send(release_plus).handled);
  EXPECT_FALSE(key("q").handled);
  EXPECT_FALSE(named(NamedKey::Tab).handled);
  EXPECT_FALSE(send(kavra_ui::input::Text{"+"}).handled) << "typed text is no shortcut";
  EXPECT_EQ(app.model.zoom, zoom);
}

TEST_F(InputTest, SlashOpensTheSearchAndEscapeClosesIt) {
  EXPECT_TRUE(key("/").handled);
  EXPECT_TRUE(app.search_box.open);
  app.search_box.results = app.model.places;
  EXPECT_TRUE(named(NamedKey::Escape).handled);
  EXPECT_FALSE(app.search_box.open);
  // Escape empties the search results along with closing the box.
  EXPECT_TRUE(app.search_box.results.empty());
}

// The keystrokes of typing "/caf" as the window delivers them: each key press, then its text.
TEST_F(InputTest, SlashOpensTheSearchWithoutTypingItself) {
  // The filter drops the Text event after a key press that was claimed as a shortcut, so the slash
  // that opens the box is not typed into it.
  kavra_ui::input::ShortcutTextFilter filter;
  const auto deliver = [&](const kavra_ui::input::Event& event) {
    if (!filter.admits(event)) return;
    filter.seen(event, send(event));
  };
  for (const std::string typed : {"/", "c", "a", "f"}) {
    kavra_ui::input::Key press;
    press.character = typed;
    deliver(press);
    deliver(kavra_ui::input::Text{typed});
  }
  EXPECT_TRUE(app.search_box.open);
  EXPECT_EQ(app.search_box.input.text(), "caf");
  // The typed letters reach the model's query as well as the box.
  EXPECT_EQ(app.model.query, "caf");
}

// The shortcut flag tells the filter to drop the following text; once the search box is open,
// typed letters are plain input, not shortcuts.
TEST_F(InputTest, OnlyMapShortcutsClaimTheirKeystrokesText) {
  EXPECT_TRUE(key("+").shortcut);
  EXPECT_FALSE(key("q").shortcut);
  key("/");
  EXPECT_FALSE(key("c").shortcut) << "a key typed into the open search box";
}

TEST_F(InputTest, LettersMatchInEitherCase) {
  EXPECT_TRUE(key("M").handled);
  // An upper-case M opens the offline panel as m does, with its search field already taking input.
  EXPECT_TRUE(app.offline_panel.open);
  EXPECT_TRUE(app.offline_panel.search.is_editing());
  EXPECT_TRUE(named(NamedKey::Escape).handled);
  EXPECT_FALSE(app.offline_panel.open);
}

// s alone is a map shortcut, but s with Control or Super is left for the window to use.
TEST_F(InputTest, SaveShortcutGivesWayToControlAndSuper) {
  EXPECT_FALSE(key("s", {.control = true}).handled);
  EXPECT_FALSE(key("S", {.super = true}).handled);
  EXPECT_TRUE(key("s").handled);
}

TEST_F(InputTest, OpenOfflinePanelTakesKeysBeforeTheMap) {
  key("m");
  const double zoom = app.model.zoom;
  // The open offline panel takes text and the + key, so its query grows and its search deadline is
  // armed while the zoom stays unchanged.
  EXPECT_TRUE(send(kavra_ui::input::Text{"Ber"}).handled);
  EXPECT_TRUE(key("+").handled);
  EXPECT_EQ(app.model.zoom, zoom);
  EXPECT_EQ(app.offline_panel.query, "Ber");
  EXPECT_TRUE(app.offline_panel.deadline.has_value());
}

// Each Escape closes one layer: first the opened point of interest, then the navigation of the
// narrow window, then the selected place.
TEST_F(InputTest, EscapeClosesThePoiThenTheNarrowNavigationThenTheSelection) {
  app.viewport = {0.0, 0.0, 700.0, 800.0};
  app.opened_poi = "poi:1";
  app.map_navigation_open = true;
  app.model.selected = app.model.places.front().id;
  named(NamedKey::Escape);
  EXPECT_FALSE(app.opened_poi.has_value());
  EXPECT_TRUE(app.map_navigation_open);
  named(NamedKey::Escape);
  EXPECT_FALSE(app.map_navigation_open);
  EXPECT_TRUE(app.model.selected.has_value());
  named(NamedKey::Escape);
  EXPECT_FALSE(app.model.selected.has_value());
}

// The panel content (2000) is taller than its visible height (400), yet with the navigation closed
// the wheel zooms out by one line and the panel does not scroll.
TEST_F(InputTest, NarrowWindowWithNavigationClosedAlwaysZooms) {
  app.viewport = {0.0, 0.0, 700.0, 800.0};
  app.map_navigation_open = false;
  app.panel_content_height = 2000.0;
  app.panel_visible_height = 400.0;
  const Rect panel = app.side_panel_rect();
  move_to((panel.x0 + panel.x1) / 2.0, panel.y0 + 200.0);
  const double zoom = app.model.zoom;
  send(Wheel{0.0, -1.0, WheelUnit::Lines});
  EXPECT_NEAR(app.model.zoom, zoom - 0.35, 1e-9);
  EXPECT_EQ(app.panel_scroll, 0.0);
}

TEST_F(InputTest, ReleaseEndsAFloatingDragAsHandled) {
  // A release with no drag in progress is not handled.
  EXPECT_FALSE(release().handled);
  app.floating.begin_drag(app.viewport, app.surface_rect(), {100.0, 100.0});
  ASSERT_TRUE(app.floating.is_dragging());
  EXPECT_TRUE(move_to(120.0, 110.0).handled);
  EXPECT_TRUE(release().handled);
  EXPECT_FALSE(app.floating.is_dragging());
}

TEST_F(InputTest, EndButtonHoverFollowsThePointerOnlyWithARoute) {
  app.nav_end_rect = {100.0, 100.0, 140.0, 120.0};
  // An empty Route is enough to enable hovering the end button.
  app.model.route = Route{};
  EXPECT_TRUE(move_to(110.0, 110.0).handled);
  EXPECT_TRUE(app.nav_end_hover);
  move_to(300.0, 300.0);
  EXPECT_FALSE(app.nav_end_hover);
  // Without a route the hover flag is cleared on the next move even if it was set.
  app.nav_end_hover = true;
  app.model.route.reset();
  EXPECT_TRUE(move_to(110.0, 110.0).handled);
  EXPECT_FALSE(app.nav_end_hover);
}

TEST_F(InputTest, MoreTooltipWaitsForTheDelay) {
  move_to(1280.0 - 16.0 - 20.0, 800.0 - 16.0 - 15.0);
  EXPECT_TRUE(app.tooltip_host.is_pending());
  // The tooltip stays pending until 600 ms have passed and the host is ticked with the new time;
  // any key press hides it.
  clock += std::chrono::milliseconds(600);
  app.tooltip_host.tick(clock);
  EXPECT_EQ(app.tooltip_host.text(), "More");
  key("q");
  EXPECT_FALSE(app.tooltip_host.is_showing());
}

// Two points a few metres apart would fit a very close zoom, but the fit stops at 16.5; points
// spread wide give a zoom below that and not below 3.
TEST_F(InputTest, FitNeverZoomsCloserThanSixteenAndAHalf) {
  const LatLon a{48.1371, 11.5754};
  const LatLon b{48.1372, 11.5756};
  const std::vector<LatLon> close{a, b};
  app.fit_view_to_points(close);
  EXPECT_EQ(app.model.zoom, 16.5);
  EXPECT_NEAR(app.model.center.lat, (a.lat + b.lat) / 2.0, 1e-4);

  const std::vector<LatLon> wide{{48.0, 11.3}, {48.3, 11.8}};
  app.fit_view_to_points(wide);
  EXPECT_LT(app.model.zoom, 16.5);
  EXPECT_GE(app.model.zoom, 3.0);
}

TEST_F(InputTest, FitActivePlanFallsBackToTheEndpoints) {
  // With neither a route nor transit, fitting falls back to the origin and destination.
  app.model.route.reset();
  app.model.transit.clear();
  app.model.origin = LatLon{48.10, 11.50};
  app.model.dest = LatLon{48.20, 11.60};
  app.fit_active_plan();
  EXPECT_NEAR(app.model.center.lat, 48.15, 0.02);
  // Centred in the map beside the docked panel, not under it.
  const MapView view = app.project_to_screen();
  const Point from = map_view_to_screen(view, *app.model.origin);
  const Point to = map_view_to_screen(view, *app.model.dest);
  const double free_left = app.side_panel_rect().x1 + 12.0;
  const double free_right = app.viewport.x1 - app.margin();
  // The midpoint of the two endpoints lands within a pixel of the centre of the free map, which
  // runs from 12 past the panel's right edge to the viewport's right edge less the margin.
  EXPECT_NEAR((from.x + to.x) / 2.0, (free_left + free_right) / 2.0, 1.0);
  EXPECT_GT(std::min(from.x, to.x), free_left);
  EXPECT_LT(std::max(from.x, to.x), free_right);
  app.model.center = {0.0, 0.0};
  // With only one endpoint left there is nothing to fit, so the centre set just before stays as it
  // was.
  app.model.dest.reset();
  app.fit_active_plan();
  EXPECT_EQ(app.model.center, (LatLon{0.0, 0.0})) << "one endpoint alone fits nothing";
}

struct FitCase {
  double width;
  double height;
};

// Each row is a window size; the route is fitted in every size, narrow ones included.
class FitRouteTest : public ShellFixture, public ::testing::WithParamInterface<FitCase> {};

// A route from south-west to north-east, fitted: every point of it lies on the map that the
// docked panel and the navigation card in its corner leave free, not under either.
TEST_P(FitRouteTest, ARouteLiesBesideThePanelAndTheNavigationCard) {
  const auto [width, height] = GetParam();
  app.viewport = {0.0, 0.0, width, height};
  // Closing the navigation keeps the card in the window, which the assertion below requires for
  // each route.
  app.map_navigation_open = false;  // a narrow window's open panel would take the card's place
  // Routes longer than high, as long as high and higher than long.
  for (const LatLon to : {LatLon{48.13, 11.62}, LatLon{48.16, 11.62}, LatLon{48.20, 11.53}}) {
    app.model.route = estimate_route({48.10, 11.50}, to, TravelMode::Car);
    ASSERT_TRUE(app.navigation_card_in_window());
    app.fit_route();
    const Rect card = app.navigation_card_rect();
    const MapView view = app.project_to_screen();
    for (const LatLon& at : app.model.route->geometry) {
      const Point p = map_view_to_screen(view, at);
      SCOPED_TRACE(::testing::Message() << "to " << to.lat << "," << to.lon << ": point at " << p.x << "," << p.y);
      EXPECT_TRUE(p.x >= 0.0 && p.x < width && p.y >= 0.0 && p.y < height);
      EXPECT_FALSE(p.x >= card.x0 && p.x < card.x1 && p.y >= card.y0 && p.y < card.y1) << "under the card";
      if (app.side_panel_docked()) {
        EXPECT_GT(p.x, app.side_panel_rect().x1) << "under the panel";
      }
    }
  }
}

// At 480 wide the panel is not docked, so only the window and card checks apply there.
INSTANTIATE_TEST_SUITE_P(WindowSizes, FitRouteTest,
                         ::testing::Values(FitCase{1280.0, 800.0}, FitCase{1024.0, 768.0}, FitCase{800.0, 600.0},
                                           FitCase{480.0, 800.0}));

// The south-west corner must be the minimum and the north-east the maximum, so the box is not
// inverted.
TEST_F(InputTest, VisibleBoxHasSouthWestBelowNorthEast) {
  const LatLonBox box = app.visible_bbox();
  EXPECT_LT(box.min.lat, box.max.lat);
  EXPECT_LT(box.min.lon, box.max.lon);
}

TEST_F(InputTest, TrafficFollowsTheSampleStreetsAndStaysWhenHidden) {
  // Turning traffic on builds the overlay from the sample streets; hiding it again through map
  // control 3 keeps the built overlay.
  app.set_traffic(true);
  EXPECT_TRUE(app.traffic_shown);
  const TrafficOverlay shown = app.traffic;
  app.activate_map_control(3);
  EXPECT_FALSE(app.traffic_shown);
  EXPECT_EQ(app.traffic, shown);
  // With an empty sample basemap, turning traffic on again resets the overlay to empty, which
  // drops the segment added by hand.
  app.sample_basemap = SampleBasemap{};
  app.traffic.segments.push_back({});
  app.set_traffic(true);
  EXPECT_EQ(app.traffic, TrafficOverlay{});
}

}  // namespace
}  // namespace maps::app
