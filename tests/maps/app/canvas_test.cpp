// The map canvas painters and the floating navigation surface, read back from the scene.
#include <gtest/gtest.h>

#include "app/canvas/canvas.h"
#include "app/object/maps_app.h"
#include "kavra_ui/widget/contexts.h"
#include "maps/app/scene_probe.h"
#include "sample/sample_basemap.h"
#include "sample/sample_data.h"

namespace maps::app {
namespace {

using kavra_ui::scene::Affine;
using kavra_ui::scene::StrokeOp;

// One light theme for every test, built on the first call and reused afterwards.
const Theme& light() {
  static const Theme theme = Theme::light();
  return theme;
}

// One text renderer shared by every test. A test that changes its text scale sets it back to 1.0,
// so later measurements are not affected.
TextRenderer& renderer() {
  static TextRenderer text;
  return text;
}

// A 400 by 300 view at one fixed centre; only the zoom differs between tests.
MapView view_at(double zoom) { return map_view_new(48.137, 11.575, zoom, {400, 300}); }

// The inverse projection, so a test can put a feature at an exact pixel of the view instead of
// working out coordinates.
LatLon at_screen(const MapView& view, double x, double y) { return map_view_to_lat_lon(view, {x, y}); }

// Of the three streets, only the primary one yields a traffic segment. The counts array is per
// level and must hold exactly that one segment.
TEST(SampleTraffic, HashesTheSegmentsFirstPoint) {
  SampleBasemap basemap;
  basemap.streets.push_back({{{48.137, 11.575}, {48.138, 11.576}}, StreetClass::Primary});
  basemap.streets.push_back({{{48.1, 11.5}, {48.2, 11.6}}, StreetClass::Lane});
  basemap.streets.push_back({{{48.1, 11.5}}, StreetClass::Local});
  const TrafficOverlay overlay = sample_traffic(basemap);
  ASSERT_EQ(overlay.segments.size(), 1u);                     // the lane and the one-point street give none
  EXPECT_EQ(overlay.segments[0].level, TrafficLevel::Heavy);  // w = 3733928 mod 100 = 28
  EXPECT_EQ(overlay.source, "sample data");
  EXPECT_EQ(traffic_level_counts(overlay), (std::array<std::size_t, 4>{0, 0, 1, 0}));
}

// A route or traffic segment needs at least two points to make a line, so one-point geometry
// leaves the scene empty.
TEST(CanvasPainters, OnePointRoutesAndTrafficDrawNothing) {
  Scene scene;
  const MapView view = view_at(15);
  const MapPalette palette = map_palette(light());
  Route route;
  route.geometry = {{48.137, 11.575}};
  draw_route(scene, Affine::identity(), view, route, palette);
  TrafficOverlay overlay;
  overlay.segments.push_back({{{48.137, 11.575}}, TrafficLevel::Heavy});
  draw_traffic(scene, Affine::identity(), view, overlay, palette);
  EXPECT_TRUE(scene.empty());
}

// The street runs 100 px along the top of the view. Casings are counted as strokes painted in the
// palette's road_casing colour, expecting one for a lane and none for a local street.
TEST(CanvasPainters, LaneGetsACasingLocalDoesNot) {
  const MapView view = view_at(15);
  const MapPalette palette = map_palette(light());
  for (const auto& [cls, casings] : {std::pair{StreetClass::Lane, 1u}, std::pair{StreetClass::Local, 0u}}) {
    SampleBasemap basemap;
    basemap.streets.push_back({{at_screen(view, 0, 0), at_screen(view, 100, 0)}, cls});
    Scene scene;
    draw_sample_basemap(scene, Affine::identity(), {0, 0, 800, 600}, view, basemap, palette);
    std::size_t n = 0;
    for (const auto& e : scene.elements()) {
      const auto* s = std::get_if<StrokeOp>(&e);
      n += s && test::has_colour(s->brush, palette.road_casing) ? 1 : 0;
    }
    EXPECT_EQ(n, casings);
  }
}

// The walking leg is 25 px long, starting at screen x 100; the bus leg has a single point.
TEST(CanvasPainters, WalkingLegDashesAndOnePointStops) {
  const MapView view = view_at(15);
  TransitJourney journey;
  TransitLeg walk;
  walk.mode = TransitMode::Walk;
  walk.geometry = {at_screen(view, 100, 100), at_screen(view, 125, 100)};
  TransitLeg bus;
  bus.mode = TransitMode::Bus;
  bus.geometry = {at_screen(view, 200, 200)};
  journey.legs = {walk, bus};
  Scene scene;
  draw_transit_journey(scene, Affine::identity(), view, journey, light(), map_palette(light()), {0, 0, 800, 600});
  std::vector<std::pair<double, double>> dashes;
  std::size_t rings = 0;
  for (const auto& e : scene.elements()) {
    const auto* s = std::get_if<StrokeOp>(&e);
    if (!s) continue;
    if (const auto* line = std::get_if<kavra_ui::scene::Line>(&s->shape)) {
      // Subtracting 100 measures each dash from the start of the walking leg.
      dashes.emplace_back(line->p0.x - 100, line->p1.x - 100);
    }
    rings += std::holds_alternative<kavra_ui::scene::Circle>(s->shape) ? 1 : 0;
  }
  // A 6 px dash then a 5 px gap, repeated: 0..6 and 11..17, then the third dash, which would run
  // 22..28, is cut at the leg's end at 25.
  const std::vector<std::pair<double, double>> expected{{0, 6}, {11, 17}, {22, 25}};
  ASSERT_EQ(dashes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(dashes[i].first, expected[i].first, 1e-6);
    EXPECT_NEAR(dashes[i].second, expected[i].second, 1e-6);
  }
  EXPECT_EQ(rings, 2u);  // the one-point bus leg's stop, twice
}

// Two categories, an optional opened id, the pixel gap between the markers and the indices
// expected to survive.
struct DeclutterCase {
  const char* name;
  PlaceCategory first;
  PlaceCategory second;
  std::optional<std::string> opened;
  double gap;
  std::vector<std::size_t> kept;
};

class Declutter : public testing::TestWithParam<DeclutterCase> {};

// Both markers sit on one screen row, gap px apart, with a declutter distance of 26. In the
// far_apart case the gap equals that distance exactly and both are kept, so only a smaller gap
// counts as a clash.
TEST_P(Declutter, KeepsTheStrongerOfTwoCloseMarkers) {
  const auto& c = GetParam();
  const MapView view = view_at(16);
  std::vector<Poi> pois(2);
  pois[0].id = "a";
  pois[0].category = c.first;
  pois[1].id = "b";
  pois[1].category = c.second;
  const LatLon p0 = at_screen(view, 300, 300), p1 = at_screen(view, 300 + c.gap, 300);
  pois[0].lat = p0.lat;
  pois[0].lon = p0.lon;
  pois[1].lat = p1.lat;
  pois[1].lon = p1.lon;
  EXPECT_EQ(visible_poi_indices(view, pois, c.opened, 26.0), c.kept);
}

// The cases expect Museum kept over Shop, the first of two equal-priority markers kept, and the
// opened "b" kept over a Landmark. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Declutter,
    testing::Values(DeclutterCase{"higher_priority", PlaceCategory::Shop, PlaceCategory::Museum, {}, 10, {1}},
                    DeclutterCase{"equal_priority", PlaceCategory::Cafe, PlaceCategory::Bar, {}, 10, {0}},
                    DeclutterCase{"opened_wins", PlaceCategory::Landmark, PlaceCategory::Shop, "b", 10, {1}},
                    DeclutterCase{"far_apart", PlaceCategory::Shop, PlaceCategory::Museum, {}, 26, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The zoom, whether the name label should be drawn, and the expected radius of the category disc.
struct ZoomCase {
  double zoom;
  bool label;
  double radius;
};

class PoiZoom : public testing::TestWithParam<ZoomCase> {};

// One Cafe point is drawn. The label must appear exactly when c.label is set, and a filled circle
// in the Cafe colour with the expected radius must exist.
TEST_P(PoiZoom, IconsFrom16LabelsFrom16AndAHalf) {
  const auto& c = GetParam();
  const MapView view = view_at(c.zoom);
  Poi poi;
  poi.id = "p";
  poi.name = "Corner Café";
  poi.category = PlaceCategory::Cafe;
  const LatLon p = at_screen(view, 300, 300);
  poi.lat = p.lat;
  poi.lon = p.lon;
  const std::vector<Poi> pois{poi};
  const std::vector<std::size_t> indices{0};
  Scene scene;
  draw_pois(scene, Affine::identity(), renderer(), view, pois, indices, std::nullopt, light(), map_palette(light()),
            {0, 0, 800, 600});
  EXPECT_EQ(test::text_index(scene, "Corner Café") >= 0, c.label);
  const auto disc = test::find_element(scene, [&](const auto& e) {
    const auto* f = std::get_if<kavra_ui::scene::FillOp>(&e);
    const auto* circle = f ? std::get_if<kavra_ui::scene::Circle>(&f->shape) : nullptr;
    return circle && test::has_colour(f->brush, category_colour(light(), PlaceCategory::Cafe)) &&
           std::abs(circle->radius - c.radius) < 1e-9;
  });
  EXPECT_GE(disc, 0);
}

// At 15.9 only the 4.5 px disc; at 16.2 the full 9 px disc still without a label; from 16.5 the
// label too.
INSTANTIATE_TEST_SUITE_P(Zooms, PoiZoom,
                         testing::Values(ZoomCase{15.9, false, 4.5}, ZoomCase{16.2, false, 9.0},
                                         ZoomCase{16.5, true, 9.0}));

// The clip spans 100..400. The marker at x 390 leaves no room for its label on the right, and the
// one at y 103 crowds the top edge. No text survives, but more than four elements show the markers
// themselves are still drawn.
TEST(CanvasPainters, LabelsCrossingTheClipEdgeAreDroppedMarkersStay) {
  Scene scene;
  Poi poi;
  poi.name = "A rather long name";
  const Rect clip{100, 100, 400, 400};
  // Right edge, then top edge.
  for (const Point p : {Point{390, 200}, Point{200, 103}}) {
    draw_poi_marker(scene, Affine::identity(), renderer(), poi, p, false, true, true, light(), map_palette(light()),
                    clip);
  }
  EXPECT_TRUE(test::texts(scene).empty());
  EXPECT_GT(scene.elements().size(), 4u);
}

// The tip is at (50, 100) and the path starts and ends there. The middle of the 33 lines, point
// 17, must lie straight above the tip at y 100 - 22 - 8 = 70.
TEST(CanvasPainters, PinPathSweepsOverTheHeadsTop) {
  const Path path = pin_path({50, 100}, 8, 22);
  ASSERT_EQ(path.verbs().size(), 36u);  // move, 33 lines round the head, back to the tip, close
  EXPECT_EQ(path.points().front(), (Point{50, 100}));
  EXPECT_EQ(path.points().back(), (Point{50, 100}));
  const Point top = path.points()[17];  // halfway round the sweep
  EXPECT_NEAR(top.x, 50, 1e-9);
  EXPECT_NEAR(top.y, 100 - 22 - 8, 1e-9);
}

// The sample model with a 1280 by 800 viewport. The tests below read or reset its route, and the
// card rects come from this viewport.
MapsApp routed_app() {
  auto app = maps_app_from_parts(sample_model(), sample_basemap(), tile_layer_without_worker(), true, false);
  app.viewport = {0, 0, 1280, 800};
  return app;
}

// Paints the floating surface into a fresh scene. The paint also updates the app's card and End
// button rects and its hover flag, which the text-scale test reads back.
kavra_ui::scene::Scene paint_card(MapsApp& app) {
  Scene scene;
  const auto presence = kavra_ui::widget::PresenceCtx::empty();
  const auto permissions = kavra_ui::widget::PermissionContext::permissive();
  kavra_ui::app::DrawContext ctx{scene, Affine::identity(), renderer(), light(), presence, permissions};
  app.draw_floating_surface(ctx);
  return scene;
}

// Even detached and with attachment flag 1, a missing route leaves no specs, no ids and no
// surface. A reattach request does not reattach, and nothing is painted.
TEST(FloatingSurface, WithoutARouteThereIsNoSurface) {
  auto app = routed_app();
  app.model.route.reset();
  app.floating.detach_to_desktop({820, 120, 1180, 276});
  app.floating_attachment = 1;
  EXPECT_TRUE(app.floating_surface_specs().empty());
  EXPECT_TRUE(app.floating_surface_ids().empty());
  EXPECT_FALSE(app.navigation_surface(app.viewport).has_value());
  app.handle_floating_event(
      {kavra_ui::floating_surface::SurfaceEventKind::ReattachRequested, "maps.active-navigation", {}, 0});
  EXPECT_FALSE(app.floating.is_attached());
  EXPECT_TRUE(paint_card(app).empty());
}

// Attached by default, there are no specs but the id is still reported. Detached, the 360 by 156
// card sits at 820..1180 by 120..276, and its grip extends 8 px on every side. Events for another
// id are ignored. A reattach keeps the surface in use until adoption is confirmed.
TEST(FloatingSurface, DetachedSurfaceIsReportedAndAnswersItsOwnEventsOnly) {
  auto app = routed_app();
  EXPECT_TRUE(app.floating_surface_specs().empty());  // attached, flag 0
  EXPECT_EQ(app.floating_surface_ids(), std::vector<std::string>{"maps.active-navigation"});
  app.place_floating_navigation("detached");
  const auto specs = app.floating_surface_specs();
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].rect, (Rect{820, 120, 1180, 276}));
  EXPECT_EQ(specs[0].grip_rect, (Rect{812, 112, 1188, 284}));
  EXPECT_EQ(specs[0].attached, 1);
  const auto surface = app.navigation_surface(app.viewport);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->title, "Active navigation");
  EXPECT_EQ(surface->preferred_size, (Point{360, 156}));
  EXPECT_EQ(surface->placement_kind, 2);

  app.handle_floating_event({kavra_ui::floating_surface::SurfaceEventKind::ReattachRequested, "other", {}, 0});
  EXPECT_FALSE(app.floating.is_attached());
  app.handle_floating_event(
      {kavra_ui::floating_surface::SurfaceEventKind::ReattachRequested, "maps.active-navigation", {}, 0});
  EXPECT_TRUE(app.floating.is_attached());
  EXPECT_TRUE(app.floating.is_in_use());
  app.handle_floating_event(
      {kavra_ui::floating_surface::SurfaceEventKind::AdoptionConfirmed, "maps.active-navigation", {}, 0});
  EXPECT_FALSE(app.floating.is_in_use());
}

// "returning" starts a drag. A Moved rect whose far corner lies before its near one is ignored,
// leaving the card rect and attachment flag 1 unchanged, while "returned" ends with flag 0.
TEST(FloatingSurface, ReturnedStateTakesTheHostsDropAndAMalformedRectIsIgnored) {
  auto app = routed_app();
  app.place_floating_navigation("returning");
  EXPECT_TRUE(app.floating.is_dragging());
  const Rect before = app.navigation_card_rect();
  app.handle_floating_event(
      {kavra_ui::floating_surface::SurfaceEventKind::Moved, "maps.active-navigation", {10, 10, 5, 5}, 0});
  EXPECT_EQ(app.navigation_card_rect(), before);
  EXPECT_EQ(app.floating_attachment, 1);
  auto returned = routed_app();
  returned.place_floating_navigation("returned");
  EXPECT_EQ(returned.floating_attachment, 0);
}

// With no steps the card falls back to the generic instruction and draws six texts in all.
TEST(NavigationCard, RouteWithoutStepsSaysContinue) {
  auto app = routed_app();
  app.place_floating_navigation("detached");
  app.model.route->steps.clear();
  const auto scene = paint_card(app);
  const auto texts = test::texts(scene);
  EXPECT_GE(test::text_index(scene, "Continue on the route"), 0);
  EXPECT_EQ(texts.size(), 6u);  // title, End, glyph, instruction, duration, remaining
}

// The first paint, at scale 1, sets the hover that the "hover" placement gives. Painting again at
// scale 2 clears the hover and builds a taller End rect. The scale goes back to 1 before the
// checks because the renderer is shared. The End button starts at the card's right edge.
TEST(NavigationCard, TextScaleChangeClearsHoverAndRecomputesHits) {
  auto app = routed_app();
  app.place_floating_navigation("hover");
  renderer().set_text_scale(1.0f);
  paint_card(app);
  EXPECT_TRUE(app.nav_end_hover);
  const Rect end = app.nav_end_rect;
  EXPECT_GT(end.width(), 0);
  renderer().set_text_scale(2.0f);
  paint_card(app);
  renderer().set_text_scale(1.0f);
  EXPECT_FALSE(app.nav_end_hover);
  EXPECT_GT(app.nav_end_rect.height(), end.height());
  EXPECT_EQ(app.nav_card_rect.x1, app.nav_end_rect.x0);
}

}  // namespace
}  // namespace maps::app
