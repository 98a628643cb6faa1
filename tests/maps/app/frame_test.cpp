// The window's layout rules, the layout operations and the order in which a frame is painted.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/panels/floating_navigation.h"
#include "app_harness.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/widget/contexts.h"
#include "maps/app/scene_probe.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"
#include "tiles/tile_grid.h"

namespace maps::app {
namespace {

using kavra_ui::scene::FillOp;
using kavra_ui::widget::layout::LayoutTree;

using testing::scenario_app;

// Lays the app out in a window of w × h through the layout operations.
void lay_out(MapsApp& app, double w, double h, const kavra_ui::theme::Theme& theme = kavra_ui::theme::Theme::light()) {
  // build_layout gives the app's node, a fixed w × h root holds it so the computation has a
  // definite size, and apply_layout places it at the origin; that is why later tests see a
  // viewport of {0, 0, w, h}.
  LayoutTree tree;
  const auto node = app.build_layout(tree, theme);
  ASSERT_TRUE(node);
  auto root = tree.new_with_children(kavra_ui::widget::layout::Style::fixed(w, h), {*node});
  ASSERT_TRUE(root);
  ASSERT_TRUE(kavra_ui::widget::layout::compute_widget_layout(tree, *root, {w, h}));
  app.apply_layout(tree, *node, {0, 0});
}

// Drawing fills this scene; tests look its elements up by index, so a lower index means painted
// earlier.
struct Painted {
  kavra_ui::scene::Scene scene;
};

Painted paint(MapsApp& app, const kavra_ui::theme::Theme& theme = kavra_ui::theme::Theme::light()) {
  // One renderer serves every paint call, so its text scale is set again each time from the app
  // being drawn.
  static kavra_ui::text::TextRenderer text;
  text.set_text_scale(app.text_scale);
  Painted out;
  // An empty presence and a permissive permission context let everything be drawn without a peer
  // or a denied right changing the scene.
  const auto presence = kavra_ui::widget::PresenceCtx::empty();
  const auto permissions = kavra_ui::widget::PermissionContext::permissive();
  kavra_ui::app::DrawContext ctx{out.scene, kavra_ui::scene::Affine::identity(), text, theme, presence, permissions};
  app.draw(ctx);
  return out;
}

// One window width and text scale, whether that width counts as narrow, and the panel width
// expected for them.
struct PanelCase {
  double width;
  float scale;
  bool narrow;
  double panel_width;
};

class SidePanelWidth : public ::testing::TestWithParam<PanelCase> {};

// The panel always starts 16 in and 76 down, 12 below the search bar's bottom edge at 64, and ends
// 16 above the 800 window's bottom at 784.
TEST_P(SidePanelWidth, FollowsTheNarrowOrWideRule) {
  const auto& c = GetParam();
  auto app = scenario_app();
  app.viewport = {0, 0, c.width, 800};
  app.text_scale = c.scale;
  EXPECT_EQ(app.is_narrow(), c.narrow);
  EXPECT_NEAR(app.side_panel_width(), c.panel_width, 1e-9);
  EXPECT_EQ(app.menu_button_rect().has_value(), c.narrow);
  const Rect panel = app.side_panel_rect();
  EXPECT_EQ(panel, (Rect{16, 76, 16 + c.panel_width, 784}));
}

// Wide windows (720 and up) give the largest of 300 s and 0.42 W, capped by 384 s and by 0.6 W: at
// 1280 with s = 2, 600 beats 537.6 and stays under 768. Narrow windows take 384 s or the width
// less two 16 margins, whichever is less; a scale that is NaN or below 1 counts as 1.
INSTANTIATE_TEST_SUITE_P(Widths, SidePanelWidth,
                         ::testing::Values(PanelCase{719, 1.0f, true, 384.0},    // narrow: the full 384 fits
                                           PanelCase{720, 1.0f, false, 302.4},   // wide: 0.42 W wins over 300
                                           PanelCase{1280, 1.0f, false, 384.0},  // capped at 384 s
                                           PanelCase{1280, 2.0f, false, 600.0},  // 300 s under the 0.6 W cap
                                           PanelCase{1280, 0.5f, false, 384.0},  // the scale never drops below 1
                                           PanelCase{400, 1.0f, true, 368.0},  // narrow: all the width but the margins
                                           PanelCase{400, 3.0f, true, 368.0}, PanelCase{100, 1.0f, true, 68.0},
                                           PanelCase{1280, std::numeric_limits<float>::quiet_NaN(), false, 384.0}));

// In a narrow window the search bar starts at 68, 12 past the menu button's right edge at 56. In a
// wide one it has exactly the panel's width, 302.4 at 720, and the panel stays docked only while
// it is not collapsed.
TEST(FrameLayout, SearchBarAndMenuButtonInNarrowAndWideWindows) {
  auto app = scenario_app();
  app.viewport = {0, 0, 719, 800};
  EXPECT_EQ(app.search_bar_rect(), (Rect{68, 16, 651, 64}));
  EXPECT_EQ(app.menu_button_rect(), (Rect{16, 16, 56, 64}));
  EXPECT_FALSE(app.side_panel_docked());
  app.viewport = {0, 0, 150, 800};
  EXPECT_EQ(app.search_bar_rect(), (Rect{68, 16, 188, 64}));  // never narrower than 120
  app.viewport = {0, 0, 720, 800};
  EXPECT_EQ(app.search_bar_rect(), (Rect{16, 16, 16 + 302.4, 64}));
  EXPECT_TRUE(app.side_panel_docked());
  app.panel_collapsed = true;
  EXPECT_FALSE(app.side_panel_docked());
}

// The card needs a route; a 700 wide window with the navigation open has no room for it until that
// navigation closes, and a card detached to the desktop is no longer in the window.
TEST(FrameLayout, NavigationCardInWindowNeedsARouteAnAttachedCardAndRoom) {
  auto app = scenario_app();
  app.model.route.reset();
  app.viewport = {0, 0, 1280, 800};
  EXPECT_FALSE(app.navigation_card_in_window());
  app.model.route = sample_route();
  EXPECT_TRUE(app.navigation_card_in_window());
  app.viewport = {0, 0, 700, 800};
  EXPECT_FALSE(app.navigation_card_in_window());  // narrow with the navigation open
  app.map_navigation_open = false;
  EXPECT_TRUE(app.navigation_card_in_window());
  app.floating.detach_to_desktop({800, 100, 1160, 256});
  EXPECT_FALSE(app.navigation_card_in_window());
}

// A floating rectangle with no width, such as {10, 10, 10, 500}, is ignored; one with area is used
// even when it is larger than the viewport.
TEST(FrameLayout, SurfaceRectFallsBackToTheViewport) {
  auto app = scenario_app();
  app.viewport = {0, 0, 1280, 800};
  EXPECT_EQ(app.surface_rect(), app.viewport);
  app.floating_rect = {10, 10, 10, 500};
  EXPECT_EQ(app.surface_rect(), app.viewport);
  app.floating_rect = {0, 0, 2560, 1440};
  EXPECT_EQ(app.surface_rect(), app.floating_rect);
}

// At scale 1 the card is 360 by 156, that is 31 of insets and 125 of lines; at scale 2 the width
// and the lines double, giving 720 by 31 + 250.
TEST(FrameLayout, BuildLayoutGivesOneFillingNodeAndTheCardSize) {
  auto app = scenario_app();
  lay_out(app, 1024, 640);
  EXPECT_TRUE(app.layout_node.has_value());
  EXPECT_EQ(app.viewport, (Rect{0, 0, 1024, 640}));
  EXPECT_EQ(app.floating.card_size(), (Point{360, 156}));
  auto scaled = kavra_ui::theme::Theme::light();
  scaled.text_scale = 2.0f;
  lay_out(app, 1024, 640, scaled);
  EXPECT_EQ(app.floating.card_size(), (Point{720, 31 + 250}));  // the insets stay, the lines grow
  EXPECT_EQ(app.nav_card_width, 720);
}

// One first-layout setup: window width, whether live services are on, the zoom, whether an earlier
// query box exists, and whether a deadline should be armed.
struct ArmCase {
  const char* name;
  double width;
  bool live;
  double zoom;
  bool has_query_box;
  bool armed;
};

class FirstPoiLoad : public ::testing::TestWithParam<ArmCase> {};

TEST_P(FirstPoiLoad, ArmsOnlyForTheFirstSettledView) {
  const auto& c = GetParam();
  auto app = scenario_app();
  // A fixed clock makes the armed deadline an exact instant, t0 plus 450 ms.
  const Instant t0 = Instant{} + std::chrono::hours(5);
  app.now = [t0] { return t0; };
  app.live_services = c.live;
  app.model.zoom = c.zoom;
  if (c.has_query_box) app.poi_query_box = LatLonBox{{1, 2}, {3, 4}};
  lay_out(app, c.width, 600);
  EXPECT_EQ(app.poi_deadline.has_value(), c.armed);
  if (c.armed) {
    EXPECT_EQ(*app.poi_deadline, t0 + std::chrono::milliseconds(450));
  }
}

// Only the first row arms: it needs live services, a zoom of at least 14 (13.99 is too far out),
// more than one pixel of width and no box already queried.
INSTANTIATE_TEST_SUITE_P(Cases, FirstPoiLoad,
                         ::testing::Values(ArmCase{"live", 800, true, 14.0, false, true},
                                           ArmCase{"offline", 800, false, 15.0, false, false},
                                           ArmCase{"one_pixel_wide", 1.0, true, 15.0, false, false},
                                           ArmCase{"zoomed_out", 800, true, 13.99, false, false},
                                           ArmCase{"already_queried", 800, true, 15.0, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// build_layout alone takes the text scale, the margin from spacing[4] and the card width from
// metrics[6], so no computation or apply step is needed before they show.
TEST(FrameLayout, BuildLayoutTakesTheFramesThemeMeasuresAtOnce) {
  auto app = scenario_app();
  auto theme = kavra_ui::theme::Theme::light();
  theme.text_scale = 2.0f;
  theme.spacing[4] = 20.0f;
  theme.metrics[6] = 400.0f;
  LayoutTree tree;
  ASSERT_TRUE(app.build_layout(tree, theme));
  EXPECT_EQ(app.text_scale, 2.0f);
  EXPECT_EQ(app.margin(), 20.0);
  EXPECT_EQ(app.nav_card_width, navigation_card_size(400.0, 2.0f).x) << "the card is sized in this frame";
  EXPECT_EQ(app.nav_card_height, navigation_card_size(400.0, 2.0f).y);
}

// A tree that was never computed gives the node an empty rectangle, and an empty view arms no
// point-of-interest load even with live services.
TEST(FrameLayout, ApplyLayoutBeforeAnyWidthArmsNothing) {
  auto app = scenario_app();
  app.live_services = true;
  LayoutTree tree;
  const auto node = app.build_layout(tree, kavra_ui::theme::Theme::light());
  ASSERT_TRUE(node);
  app.apply_layout(tree, *node, {0, 0});  // never computed: an empty rectangle
  EXPECT_FALSE(app.poi_deadline.has_value());
}

TEST(FrameLayout, PoiMarkersUseTheWiderSpacingFromZoom16) {
  auto app = scenario_app();
  app.viewport = {0, 0, 1280, 800};
  const LatLon c = app.model.center;
  // 20 px apart on screen at either zoom: kept apart at 15 px, merged at 26 px.
  for (const double zoom : {15.5, 16.0}) {
    app.model.zoom = zoom;
    // The projection is taken again at each zoom, so the second marker is placed 20 screen pixels
    // east of the centre at that zoom.
    const MapView view = app.project_to_screen();
    const LatLon east = map_view_to_lat_lon(view, {640 + 20, 400});
    app.view_pois = {sample_poi("a", "A", PlaceCategory::Cafe, 0, 0), sample_poi("b", "B", PlaceCategory::Cafe, 0, 0)};
    app.view_pois[0].lat = c.lat;
    app.view_pois[0].lon = c.lon;
    app.view_pois[1].lat = east.lat;
    app.view_pois[1].lon = east.lon;
    EXPECT_EQ(app.poi_markers().size(), zoom >= 16.0 ? 1u : 2u) << zoom;
  }
}

// One window size and the control area expected once a route shows the navigation card.
struct ControlAreaCase {
  double width;
  double height;
  Rect area;
};

class MapControlArea : public ::testing::TestWithParam<ControlAreaCase> {};

TEST_P(MapControlArea, GivesWayToTheNavigationCard) {
  const auto& c = GetParam();
  auto app = scenario_app();
  app.model.route = sample_route();
  lay_out(app, c.width, c.height);
  // The control area is set while drawing, so a layout alone would leave it stale.
  paint(app);
  EXPECT_EQ(app.map_control_area, c.area);
}

// The 360 wide card sits at the window's right edge with a 12 gap: 1280 - 360 - 12 = 908 and 800 -
// 360 - 12 = 428.
INSTANTIATE_TEST_SUITE_P(Windows, MapControlArea,
                         // Below the card, which is as high as its content.
                         ::testing::Values(ControlAreaCase{1280, 800, {0, 135, 1280, 800}},
                                           ControlAreaCase{1280, 400, {0, 0, 908, 400}},  // too short: left of it
                                           ControlAreaCase{800, 400, {0, 0, 428, 400}},
                                           ControlAreaCase{760, 400, {0, 0, 760, 400}}));  // no room beside the panel

TEST(FrameDrawing, WithoutARouteTheControlAreaIsTheViewport) {
  auto app = scenario_app();
  app.model.route.reset();
  lay_out(app, 1280, 400);
  paint(app);
  EXPECT_EQ(app.map_control_area, app.viewport);
}

TEST(FrameDrawing, NarrowWindowWithNavigationOpenPaintsAScrimThatClosesIt) {
  auto app = scenario_app();
  lay_out(app, 600, 800);
  // An Absorb control pushed by hand before painting shows that drawing clears the previous
  // frame's controls first.
  app.controls.push_back({{1, 1, 2, 2}, panel_command::Absorb{}});
  const auto painted = paint(app);
  const auto scrim = test::find_element(painted.scene, [&](const auto& e) {
    const auto* f = std::get_if<FillOp>(&e);
    return f && std::holds_alternative<Rect>(f->shape) && std::get<Rect>(f->shape) == app.viewport &&
           test::has_colour(f->brush, {0, 0, 0, 0.5f});
  });
  // The scrim is a half-opaque black fill over the whole viewport.
  EXPECT_GE(scrim, 0);
  ASSERT_FALSE(app.controls.empty());
  EXPECT_EQ(app.controls.front().rect, app.viewport);  // last frame's controls are gone
  EXPECT_TRUE(std::holds_alternative<panel_command::CloseNavigation>(app.controls.front().command));

  app.map_navigation_open = false;
  const auto closed = paint(app);
  // Once the navigation is closed no scrim control is registered, so the first control, if any, is
  // something else.
  EXPECT_TRUE(app.controls.empty() ||
              !std::holds_alternative<panel_command::CloseNavigation>(app.controls.front().command));
}

TEST(FrameDrawing, LabelsStayRightOfANarrowWindowsOpenPanel) {
  auto app = scenario_app();
  lay_out(app, 600, 800);
  const auto painted = paint(app);
  // The label area starts 12 past the panel's right edge, capped at the 600 window width so it
  // never begins beyond the window.
  const Rect expected{std::min(app.side_panel_rect().x1 + 12, 600.0), 0, 600, 800};
  // The points of interest and the place markers clip to the label area.
  const auto clip = test::find_element(painted.scene, [&](const auto& e) {
    const auto* layer = std::get_if<kavra_ui::scene::PushLayer>(&e);
    return layer && std::holds_alternative<Rect>(layer->clip) && std::get<Rect>(layer->clip) == expected;
  });
  EXPECT_GE(clip, 0);
}

TEST(FrameDrawing, CanvasComesFirstThenScaleBar) {
  auto app = scenario_app();
  app.model.route = sample_route();
  lay_out(app, 1280, 800);
  const auto painted = paint(app);
  const MapPalette palette = map_palette(kavra_ui::theme::Theme::light());
  // Scene indices give the paint order: land fill first, then the route casing, then the scale bar
  // label ending in " m".
  const auto ground = test::find_element(painted.scene, [&](const auto& e) {
    const auto* f = std::get_if<FillOp>(&e);
    return f && std::holds_alternative<Rect>(f->shape) && std::get<Rect>(f->shape) == app.viewport &&
           test::has_colour(f->brush, palette.land);
  });
  EXPECT_GE(ground, 0);
  const auto route = test::find_element(painted.scene, [&](const auto& e) {
    const auto* s = std::get_if<kavra_ui::scene::StrokeOp>(&e);
    return s && test::has_colour(s->brush, palette.route_casing);
  });
  const auto scale_label = test::find_element(painted.scene, [&](const auto& e) {
    const auto* t = std::get_if<kavra_ui::scene::TextOp>(&e);
    return t && t->text->text().ends_with(" m");
  });
  EXPECT_GT(route, ground);
  EXPECT_GT(scale_label, route);
}

// Each row sets up one tile state; the width decides whether a narrow window's open panel covers
// the map.
struct ChipCase {
  const char* name;
  bool sample;       // the sample basemap is painted
  bool loaded_tile;  // one visible tile is in memory
  bool failed;       // the layer holds a failed tile
  bool pending;      // and one tile is asked for
  double width;
  const char* chip;  // nullptr: no chip
};

class TileStatusChip : public ::testing::TestWithParam<ChipCase> {};

TEST_P(TileStatusChip, SaysWhyTheMapIsEmpty) {
  const auto& c = GetParam();
  // An empty SampleBasemap leaves no sample city, so only tiles can fill the map.
  auto app = scenario_app(c.sample ? sample_basemap() : SampleBasemap{});
  lay_out(app, c.width, 800);
  const auto cells = visible_tiles(app.model.center, app.model.zoom, app.viewport_center(), app.viewport);
  // At least two cells are needed so the loaded or pending tile and the failed one can be
  // different tiles.
  ASSERT_GE(cells.size(), 2u);
  if (c.loaded_tile) {
    app.tiles.tiles.emplace(cells[0].key,
                            *kavra_ui::Image::from_rgba(256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 200)));
    app.tiles.lru.push_back(cells[0].key);
  }
  // The retry time lies an hour ahead, so the failure stays active during this paint.
  if (c.failed) app.tiles.failures[cells[1].key] = {TileClock::now() + std::chrono::hours(1), std::chrono::seconds(2)};
  if (c.pending) app.tiles.pending.insert(cells[0].key);
  const auto painted = paint(app);
  for (const char* text : {"Loading map…", "Map imagery unavailable offline"}) {
    const bool expected = c.chip != nullptr && std::string(c.chip) == text;
    EXPECT_EQ(test::text_index(painted.scene, text) >= 0, expected) << text;
  }
}

// A pending tile wins over failures and shows the loading chip; any loaded tile or the sample city
// hides every chip, and so does the open panel of a 600 wide window.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileStatusChip,
    ::testing::Values(ChipCase{"nothing_yet", false, false, false, false, 1280, "Loading map…"},
                      ChipCase{"only_failures", false, false, true, false, 1280, "Map imagery unavailable offline"},
                      ChipCase{"failures_while_loading", false, false, true, true, 1280, "Loading map…"},
                      ChipCase{"a_loaded_tile", false, true, true, false, 1280, nullptr},
                      ChipCase{"sample_city", true, false, false, false, 1280, nullptr},
                      ChipCase{"under_an_open_narrow_panel", false, false, false, false, 600, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDrawing, StatusChipCentresOnTheFreeMapRightOfTheDockedPanel) {
  auto app = scenario_app(SampleBasemap{});
  lay_out(app, 1280, 800);
  const auto painted = paint(app);
  // An empty sample basemap with no tiles shows the loading chip.
  const auto at = test::text_index(painted.scene, "Loading map…");
  ASSERT_GE(at, 0);
  const auto& text = std::get<kavra_ui::scene::TextOp>(painted.scene.elements()[at]);
  const double left = app.side_panel_rect().x1 + 12;
  // The chip centres between the panel's right edge plus 12 and the window's right edge at 1280,
  // is 44 wider than its text, and the text starts 30 in from the chip's left edge.
  const double chip_x0 = (left + 1280) / 2 - (text.text->width() + 44) / 2;
  EXPECT_NEAR(text.transform.x0, chip_x0 + 30, 1e-6);
}

// A failed tile in view wakes the waiting window when its back-off ends, and that frame asks
// for it again; one out of view, or one the worker answered, keeps nobody awake.
TEST(MapsAppTicking, AFailedTileInViewWakesTheWindowWhenItsBackOffEnds) {
  using namespace std::chrono_literals;
  auto app = scenario_app(SampleBasemap{});
  // The app sends its tile requests into this channel; the receiver is drained after each paint to
  // see which tiles were asked for.
  auto [request_tx, request_rx] = kavra_ui::sync::channel<TileRequest>();
  app.tiles.requests.emplace(std::move(request_tx));
  Instant clock = Clock::now();
  app.now = [&clock] { return clock; };
  app.tiles.now = [&clock] { return clock; };
  app.document_loaded = true;
  lay_out(app, 1280, 800);
  const auto cells = visible_tiles(app.model.center, app.model.zoom, app.viewport_center(), app.viewport);
  ASSERT_GE(cells.size(), 2u);
  // A key 100 rows below the first visible cell is out of view, so its shorter back-off must not
  // wake the window.
  const TileKey away{cells[0].key.z, cells[0].key.x, cells[0].key.y + 100};
  app.tiles.failures[cells[1].key] = {clock + 4s, 4s};
  app.tiles.failures[away] = {clock + 1s, 2s};
  const auto asked = [&] {
    std::vector<TileKey> keys;
    for (auto next = request_rx.try_recv(); std::holds_alternative<TileRequest>(next); next = request_rx.try_recv()) {
      keys.push_back(std::get<TileRequest::Fetch>(std::get<TileRequest>(next).value).key);
    }
    return keys;
  };

  paint(app);
  // The first paint asks for every visible cell except the failed one that is still backing off.
  EXPECT_EQ(asked().size(), cells.size() - 1);
  EXPECT_TRUE(app.is_animating());
  // The next wake-up is the in-view failure's retry at 4 s, not the out-of-view one at 1 s.
  EXPECT_EQ(app.next_tick_at(), clock + 4s);
  for (const Instant at : {clock + 1s, clock + 4s - 1ms}) {
    clock = at;
    paint(app);
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(app.next_tick_at(), app.tiles.failures.at(cells[1].key).retry_at);
  }
  // Exactly at the retry time the failed tile is asked for again, and nothing further is scheduled
  // because the answer will come over the channel.
  clock += 1ms;
  paint(app);
  EXPECT_EQ(asked(), std::vector<TileKey>{cells[1].key});
  EXPECT_EQ(app.redraw_at, std::nullopt);
  EXPECT_EQ(app.next_tick_at(), Instant::max());  // the tiles asked for answer on their channel
}

TEST(FrameDrawing, DarkThemeSwitchesTheBasemapStyle) {
  auto app = scenario_app();
  lay_out(app, 800, 600);
  // The basemap style follows the theme passed to each paint, and it switches back when a light
  // theme is given again.
  paint(app, kavra_ui::theme::Theme::dark());
  EXPECT_TRUE(app.tiles.dark);
  paint(app, kavra_ui::theme::Theme::light());
  EXPECT_FALSE(app.tiles.dark);
}

}  // namespace
}  // namespace maps::app
