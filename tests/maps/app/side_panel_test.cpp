// The side panel and the directions panel, read back from the controls and hits they record
// and the texts they draw.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "app/canvas/canvas.h"
#include "app/object/maps_app.h"
#include "geo/geo.h"
#include "kavra_ui/text/text_renderer.h"
#include "model/model.h"
#include "sample/sample_basemap.h"

namespace maps::app {
namespace {

namespace pc = panel_command;

// 1500 s is 25 minutes over 2400 m. The 0.5 m and 0 m steps exist for the sub-metre distance
// check, and from and to are copied from the geometry's two ends.
Route short_route() {
  Route route;
  route.mode = TravelMode::Car;
  route.distance_m = 2400.0;
  route.duration_s = 1500.0;  // 25 minutes
  route.geometry = {{48.13, 11.56}, {48.14, 11.57}};
  route.steps = {{"Head north on Sendlinger Straße", 120.0, Maneuver::Depart},
                 {"Turn right", 0.5, Maneuver::Right},
                 {"Arrive at Marienplatz", 0.0, Maneuver::Arrive}};
  route.from = route.geometry.front();
  route.to = route.geometry.back();
  return route;
}

// Only mode, line, destination stop, realtime and agency vary. Headsign, origin stop, 09:04–09:12,
// 8 minutes and 3 stops are the same for every leg.
TransitLeg leg(TransitMode mode, std::string line, std::string to, bool realtime = false, std::string agency = {}) {
  TransitLeg l;
  l.mode = mode;
  l.line = std::move(line);
  l.headsign = "Messestadt";
  l.from_name = "Sendlinger Tor";
  l.to_name = std::move(to);
  l.dep = "09:04";
  l.arr = "09:12";
  l.duration_min = 8;
  l.num_stops = 3;
  l.realtime = realtime;
  l.agency = std::move(agency);
  return l;
}

// Every journey runs 09:02–09:20 over 18 minutes, so only the transfer count and the legs tell
// them apart.
TransitJourney journey(std::uint32_t transfers, std::vector<TransitLeg> legs) {
  return TransitJourney{
      .dep = "09:02", .arr = "09:20", .duration_min = 18, .transfers = transfers, .legs = std::move(legs)};
}

class SidePanel : public testing::Test {
 protected:
  // The tile layer has no worker, and the viewport is set to 1280 x 800 before any test draws.
  SidePanel() : app(maps_app_from_parts(default_model(), SampleBasemap{}, tile_layer_without_worker(), true, false)) {
    app.viewport = {0, 0, 1280, 800};
  }

  // Clears the scene and app.controls first, so each read afterwards reflects only this draw; the
  // side panel records its controls into app.controls while drawing.
  void draw() {
    scene.reset();
    app.controls.clear();
    const auto presence = kavra_ui::widget::PresenceCtx::empty();
    const auto permissions = kavra_ui::widget::PermissionContext::permissive();
    kavra_ui::app::DrawContext ctx{.scene = scene,
                                   .transform = kavra_ui::scene::Affine::identity(),
                                   .text = text,
                                   .theme = theme,
                                   .presence = presence,
                                   .permissions = permissions};
    app.draw_side_panel(ctx, map_palette(theme));
  }

  // Collects the text of every text op in drawing order. shows needs an exact whole-string match,
  // while shows_prefix checks only the start.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& element : scene.elements()) {
      if (const auto* op = std::get_if<kavra_ui::scene::TextOp>(&element)) out.push_back(op->text->text());
    }
    return out;
  }
  bool shows(std::string_view text) const { return std::ranges::count(texts(), std::string(text)) > 0; }
  bool shows_prefix(std::string_view prefix) const {
    return std::ranges::any_of(texts(), [&](const std::string& t) { return t.starts_with(prefix); });
  }

  // Copies each recorded control's command in order. records looks for an equal command, and
  // count_of counts the controls whose command holds alternative T.
  std::vector<PanelCommand> commands() const {
    std::vector<PanelCommand> out;
    for (const Control& c : app.controls) out.push_back(c.command);
    return out;
  }
  bool records(const PanelCommand& command) const { return std::ranges::count(commands(), command) > 0; }
  template <class T>
  std::size_t count_of() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(app.controls, [](const Control& c) { return std::holds_alternative<T>(c.command); }));
  }

  void directions_with_route() {
    app.model.panel = PanelMode::Directions;
    app.model.route = short_route();
  }

  MapsApp app;
  kavra_ui::scene::Scene scene;
  kavra_ui::text::TextRenderer text;
  kavra_ui::theme::Theme theme = kavra_ui::theme::Theme::light();
};

// A fill or stroke read back by its kind, solid colour and bounds.
struct Mark {
  bool stroke;
  kavra_ui::scene::Color colour;
  std::optional<Rect> bounds;
  bool operator==(const Mark&) const = default;
};

// Keeps only fills and strokes whose brush is a solid Color, in drawing order, so a run of
// expected marks can be searched for as a contiguous sequence.
std::vector<Mark> marks(const kavra_ui::scene::Scene& scene) {
  std::vector<Mark> out;
  const auto add = [&](bool stroke, const auto& op) {
    if (const auto* colour = std::get_if<kavra_ui::scene::Color>(&op.brush)) {
      out.push_back({stroke, *colour, kavra_ui::scene::shape_bounds(op.shape)});
    }
  };
  for (const auto& element : scene.elements()) {
    if (const auto* fill = std::get_if<kavra_ui::scene::FillOp>(&element)) add(false, *fill);
    if (const auto* stroke = std::get_if<kavra_ui::scene::StrokeOp>(&element)) add(true, *stroke);
  }
  return out;
}

// A 150 px high viewport leaves no room for the panel, so nothing is drawn and no control is
// recorded.
TEST_F(SidePanel, PanelLessThan80HighShowsNothing) {
  app.viewport = {0, 0, 1280, 150};
  draw();
  EXPECT_TRUE(scene.empty());
  EXPECT_TRUE(app.controls.empty());
}

// When collapsed, the rail records only Absorb followed by CollapsePanel and keeps the "Places"
// title while hiding the recents. Scroll and content height are reset to 0.
TEST_F(SidePanel, CollapsedRailHoldsOnlyTheExpandButton) {
  app.panel_collapsed = true;
  app.panel_scroll = 40.0;
  app.model.recents = {"Marienplatz"};
  draw();
  EXPECT_EQ(commands(), (std::vector<PanelCommand>{pc::Absorb{}, pc::CollapsePanel{}}));
  EXPECT_TRUE(shows("Places"));
  EXPECT_FALSE(shows("Marienplatz"));
  EXPECT_EQ(app.panel_scroll, 0.0);
  EXPECT_EQ(app.panel_content_height, 0.0);
}

// At 600 px wide there is no collapse button and the collapsed flag has no effect, so the empty
// state is drawn.
TEST_F(SidePanel, NarrowWindowHasNoCollapseButtonAndIgnoresTheCollapsedFlag) {
  app.viewport = {0, 0, 600, 800};
  app.panel_collapsed = true;
  draw();
  EXPECT_EQ(commands(), (std::vector<PanelCommand>{pc::Absorb{}}));
  EXPECT_TRUE(shows("Find your way"));
}

// The empty state shows until something can be listed; a single recent replaces it with a Recent
// row and a ClearRecents control.
TEST_F(SidePanel, EmptyStateUntilThereIsSomethingToList) {
  draw();
  EXPECT_EQ(commands(), (std::vector<PanelCommand>{pc::Absorb{}, pc::CollapsePanel{}}));
  EXPECT_TRUE(shows("Find your way"));
  EXPECT_TRUE(shows("Search for a place or address"));
  EXPECT_TRUE(shows("to route and plan transit."));

  app.model.recents = {"Viktualienmarkt"};
  draw();
  EXPECT_FALSE(shows("Find your way"));
  EXPECT_TRUE(shows("RECENT SEARCHES"));
  EXPECT_TRUE(records(pc::Recent{"Viktualienmarkt"}));
  EXPECT_TRUE(records(pc::ClearRecents{}));
}

// The selected saved place shows "Saved ✓" instead of "Save", and its subtitle reads category ·
// address. The SAVED list holds only saved places, so "other" gets no OpenPlace row.
TEST_F(SidePanel, SelectedSavedPlaceShowsSavedInItsDetailsAndAHeartInItsRow) {
  Place place = new_place("hofgarten", "Hofgarten", PlaceCategory::Park, "Hofgartenstraße", 48.1427, 11.5794);
  place.saved = true;
  app.model.places = {place, new_place("other", "Other", PlaceCategory::Cafe, "Somewhere", 48.14, 11.58)};
  app.model.selected = "hofgarten";
  draw();
  EXPECT_TRUE(shows("Saved ✓"));
  EXPECT_FALSE(shows("Save"));
  EXPECT_TRUE(shows("SAVED"));
  EXPECT_TRUE(shows("♥"));
  EXPECT_TRUE(shows("Park · Hofgartenstraße"));
  for (const PanelCommand& c : {PanelCommand{pc::Directions{}}, PanelCommand{pc::Transit{}},
                                PanelCommand{pc::ToggleSaved{}}, PanelCommand{pc::OpenPlace{"hofgarten"}}}) {
    EXPECT_TRUE(records(c));
  }
  EXPECT_FALSE(records(pc::OpenPlace{"other"}));
}

// Each result's row records OpenPlace with its id; an empty address still gives a row.
TEST_F(SidePanel, ResultsAreListedByPlaceId) {
  app.model.results = {new_place("a", "Alpha", PlaceCategory::Shop, "", 48.1, 11.5),
                       new_place("b", "Beta", PlaceCategory::Bar, "Street 1", 48.1, 11.5)};
  draw();
  EXPECT_TRUE(shows("RESULTS"));
  EXPECT_TRUE(records(pc::OpenPlace{"a"}));
  EXPECT_TRUE(records(pc::OpenPlace{"b"}));
  EXPECT_FALSE(shows("Find your way"));
}

struct MarkerCase {
  const char* name;
  PlaceCategory category;
  bool nearby;
};

class RowMarker : public SidePanel, public testing::WithParamInterface<MarkerCase> {};

// Place and nearby rows carry the category's icon on a tinted disc left of the name.
TEST_P(RowMarker, ShowsTheCategoryIconOnATintedDisc) {
  // Builds the expected marker in a separate scene with the same helpers. The centre is 18 px
  // right of the row's left edge at its vertical middle, the radius is 11, and the disc is the
  // accent mixed with the background at 0.78. ranges::search then requires these marks to appear
  // in that exact order somewhere among the drawn marks.
  const auto& c = GetParam();
  if (c.nearby) {
    Poi poi;
    poi.id = "n1";
    poi.name = "Nearby";
    poi.category = c.category;
    poi.lat = 48.137;
    poi.lon = 11.575;
    app.view_pois = {poi};
  } else {
    app.model.results = {new_place("r1", "Result", c.category, "Street 1", 48.1, 11.5)};
  }
  draw();
  const PanelCommand wanted = c.nearby ? PanelCommand{pc::OpenPoi{"n1"}} : PanelCommand{pc::OpenPlace{"r1"}};
  const auto row = std::ranges::find(app.controls, wanted, &Control::command);
  ASSERT_NE(row, app.controls.end());
  const Point centre{row->rect.x0 + 18.0, (row->rect.y0 + row->rect.y1) / 2.0};

  kavra_ui::scene::Scene expected_scene;
  const auto identity = kavra_ui::scene::Affine::identity();
  const Colour disc = mix_colour(theme.accent, theme.background, 0.78f);
  fill_dot(expected_scene, identity, {.centre = centre, .radius = 11.0, .colour = disc});
  draw_category_icon(expected_scene, identity, c.category, category_colour(theme, c.category), disc, centre, 11.0);
  const auto expected = marks(expected_scene);
  const auto drawn = marks(scene);
  EXPECT_FALSE(std::ranges::search(drawn, expected).empty()) << "no " << c.name << " icon on the row's marker";
}

INSTANTIATE_TEST_SUITE_P(Categories, RowMarker,
                         testing::Values(MarkerCase{"result_cafe", PlaceCategory::Cafe, false},
                                         MarkerCase{"result_hospital", PlaceCategory::Hospital, false},
                                         MarkerCase{"result_other", PlaceCategory::Other, false},
                                         MarkerCase{"nearby_museum", PlaceCategory::Museum, true},
                                         MarkerCase{"nearby_transit", PlaceCategory::Transit, true},
                                         MarkerCase{"nearby_park", PlaceCategory::Park, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With 12 rows and a 200 px scroll, r0 is scrolled away while r5 is still recorded. Every recorded
// control lies within the panel's top and bottom, and the content is taller than the visible area.
TEST_F(SidePanel, RowsScrolledOutOfViewRecordNothing) {
  for (int i = 0; i < 12; ++i) {
    app.model.results.push_back(new_place(fmt::format("r{}", i), "Row", PlaceCategory::Other, "", 48.1, 11.5));
  }
  app.panel_scroll = 200.0;
  draw();
  EXPECT_FALSE(records(pc::OpenPlace{"r0"}));
  EXPECT_TRUE(records(pc::OpenPlace{"r5"}));
  const Rect panel = app.side_panel_rect();
  for (const Control& c : app.controls) {
    EXPECT_GE(c.rect.y0, panel.y0);
    EXPECT_LE(c.rect.y1, panel.y1);
  }
  EXPECT_GT(app.panel_content_height, app.panel_visible_height);
}

// Directions mode records neither result nor recent rows even though both lists are filled. The
// endpoint editor records three hits in this order: origin field, destination field, swap. Its
// field rects equal the first two hits. The second draw still yields 3 hits, so hits are replaced
// on each draw, not appended.
TEST_F(SidePanel, DirectionsModePaintsNoListsWhateverTheResults) {
  app.model.results = {new_place("a", "Alpha", PlaceCategory::Shop, "", 48.1, 11.5)};
  app.model.recents = {"Alpha"};
  directions_with_route();
  draw();
  EXPECT_FALSE(records(pc::OpenPlace{"a"}));
  EXPECT_FALSE(records(pc::Recent{"Alpha"}));
  EXPECT_TRUE(shows("Directions"));
  for (const PanelCommand& c :
       {PanelCommand{pc::BackToPlaces{}}, PanelCommand{pc::CollapsePanel{}}, PanelCommand{pc::UseLocation{}},
        PanelCommand{pc::TravelMode{TravelMode::Car}}, PanelCommand{pc::TravelMode{TravelMode::Transit}},
        PanelCommand{pc::TravelMode{TravelMode::Bike}}, PanelCommand{pc::TravelMode{TravelMode::Foot}},
        PanelCommand{pc::TimeMode{false}}, PanelCommand{pc::TimeMode{true}}, PanelCommand{pc::ShiftTime{-15}},
        PanelCommand{pc::ShiftTime{15}}, PanelCommand{pc::ClearRoute{}}}) {
    EXPECT_TRUE(records(c));
  }
  const auto& hits = app.endpoint_editor.hits;
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].kind, EndpointHitKind::Field);
  EXPECT_EQ(hits[0].field, 0);
  EXPECT_EQ(hits[1].kind, EndpointHitKind::Field);
  EXPECT_EQ(hits[1].field, 1);
  EXPECT_EQ(hits[2].kind, EndpointHitKind::Swap);
  EXPECT_EQ(app.endpoint_editor.origin_rect, hits[0].rect);
  EXPECT_EQ(app.endpoint_editor.destination_rect, hits[1].rect);

  draw();
  EXPECT_EQ(app.endpoint_editor.hits.size(), 3u);
}

// Inactive fields show origin_name and the selected place's name. Once a destination edit begins,
// that field shows its typed text and has focus. The origin field shows empty text after the
// origin is reset.
TEST_F(SidePanel, InactiveFieldsShowTheChosenNamesAndTheActiveOneItsOwnText) {
  directions_with_route();
  app.model.origin = LatLon{48.13, 11.56};
  app.model.origin_name = "Sendlinger Tor";
  app.model.places = {new_place("m", "Marienplatz", PlaceCategory::Landmark, "", 48.137, 11.575)};
  app.model.selected = "m";
  draw();
  EXPECT_EQ(app.endpoint_editor.origin_input.text(), "Sendlinger Tor");
  EXPECT_EQ(app.endpoint_editor.destination_input.text(), "Marienplatz");

  begin_endpoint_edit(app.endpoint_editor, EndpointField::Destination);
  app.endpoint_editor.destination_text = "Od";
  app.model.origin.reset();
  draw();
  EXPECT_EQ(app.endpoint_editor.origin_input.text(), "");
  EXPECT_EQ(app.endpoint_editor.destination_input.text(), "Od");
  EXPECT_TRUE(app.endpoint_editor.destination_input.focused);
  EXPECT_FALSE(app.endpoint_editor.origin_input.focused);
}

// Departing now shows "Now" and no reset control. The scenario clock reads 09:00, so arrival is
// 09:00 plus 25 minutes, 09:25, and no Leave time is shown.
TEST_F(SidePanel, DepartNowShowsNowAndOnlyTheArrival) {
  directions_with_route();
  draw();
  EXPECT_TRUE(shows("Now"));
  EXPECT_FALSE(records(pc::LeaveNow{}));
  EXPECT_TRUE(shows("Arrive 09:25"));
  EXPECT_FALSE(shows_prefix("Leave "));
  EXPECT_TRUE(shows("25 min"));
}

// Arrive mode with offset 0 fixes the arrival at 09:00, and the departure is 25 minutes earlier,
// 08:35.
TEST_F(SidePanel, ArriveModeShowsTheClockTheResetButtonAndBothTimes) {
  directions_with_route();
  app.model.transit_time = TransitTime{.mode = TransitTimeMode::Arrive, .offset_min = 0};
  draw();
  EXPECT_FALSE(shows("Now"));
  EXPECT_TRUE(shows("09:00"));
  EXPECT_TRUE(records(pc::LeaveNow{}));
  EXPECT_TRUE(shows("Reset to now"));
  EXPECT_TRUE(shows("Leave 08:35"));
  EXPECT_TRUE(shows("Arrive 09:00"));
}

// An offset of 45 gives a departure of 09:00 + 45 = 09:45 and an arrival 25 minutes later, 10:10.
TEST_F(SidePanel, ShiftedDepartureShowsTheShiftedClock) {
  directions_with_route();
  app.model.transit_time = TransitTime{.mode = TransitTimeMode::Depart, .offset_min = 45};
  draw();
  EXPECT_TRUE(shows("09:45"));
  EXPECT_TRUE(shows("Leave 09:45"));
  EXPECT_TRUE(shows("Arrive 10:10"));
}

// The live clock moves on while the window waits: the panel is drawn again when the first of
// its times (the departure 45 minutes ahead, and the arrival 25½ minutes after it) turns.
TEST_F(SidePanel, ALiveClockIsDrawnAgainWhenTheFirstOfItsTimesTurns) {
  using namespace std::chrono;
  directions_with_route();
  // 1530 s is 25½ minutes, so the arrival's minute turns 30 s apart from the departure's, and
  // either can be the first to turn.
  app.model.route->duration_s = 1530.0;
  app.model.transit_time = TransitTime{.mode = TransitTimeMode::Depart, .offset_min = 45};
  const Instant t0 = Clock::now();
  app.now = [t0] { return t0; };
  draw();
  EXPECT_EQ(app.redraw_at, std::nullopt);  // the scenario's clock stands still

  app.live_services = true;
  // For the departure shown 2700 s ahead and the arrival 4230 s ahead, takes the time left until
  // each one's next whole minute and returns the smaller, capped at one minute. Example: at system
  // 12:00:10, the departure 12:45:10 turns in 50 s and the arrival 13:10:40 in 20 s, so the result
  // is 20 s.
  const auto first_turn = [](system_clock::time_point at) {
    system_clock::duration first = minutes(1);
    for (const seconds shift : {seconds(2700), seconds(2700 + 1530)}) {
      const auto shown = at + shift;
      first = std::min(first, floor<minutes>(shown) + minutes(1) - shown);
    }
    return first;
  };
  // Drawn again if a minute turned while it was drawn.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto before = system_clock::now();
    draw();
    const auto after = system_clock::now();
    // The time left only shrinks as time passes, so a larger value after the draw means a minute
    // boundary was crossed during it.
    if (first_turn(after) > first_turn(before)) continue;
    ASSERT_TRUE(app.redraw_at.has_value());
    EXPECT_LE(*app.redraw_at - t0, first_turn(before));
    EXPECT_GE(*app.redraw_at - t0, first_turn(after));
    return;
  }
  FAIL() << "a minute turned during each of three draws";
}

// A 1e300 s duration and a 1440-minute offset must still produce Leave and Arrive labels; only
// their prefixes are checked.
TEST_F(SidePanel, AbsurdRouteDurationStillPaints) {
  directions_with_route();
  app.model.route->duration_s = 1e300;
  app.model.transit_time = TransitTime{.mode = TransitTimeMode::Arrive, .offset_min = 1440};
  draw();
  EXPECT_TRUE(shows_prefix("Leave "));
  EXPECT_TRUE(shows_prefix("Arrive "));
}

// The 120 m step shows its distance, while the 0.5 m and 0 m steps show none.
TEST_F(SidePanel, StepsShorterThanAMetreShowNoDistance) {
  directions_with_route();
  draw();
  EXPECT_TRUE(shows("Head north on Sendlinger Straße"));
  EXPECT_TRUE(shows(format_distance(120.0)));
  EXPECT_FALSE(shows(format_distance(0.5)));
  EXPECT_FALSE(shows(format_distance(0.0)));
}

// Without a route, the panel asks for a place and records no ClearRoute control.
TEST_F(SidePanel, NoRouteAsksForAPlace) {
  app.model.panel = PanelMode::Directions;
  draw();
  EXPECT_TRUE(shows("Select a place, then tap Directions."));
  EXPECT_FALSE(records(pc::ClearRoute{}));
}

struct EmptyTransitCase {
  std::uint32_t in_flight;
  bool destination;
  std::string message;
};

class EmptyTransit : public SidePanel, public testing::WithParamInterface<EmptyTransitCase> {};

// With in_flight at 1 the panel reports that it is searching. At 0 it asks for a destination when
// none is set, and otherwise says no itineraries were found. The heading uses dest_name when set
// and "destination" otherwise.
TEST_P(EmptyTransit, SaysWhyThereAreNoJourneys) {
  app.model.panel = PanelMode::Directions;
  app.model.mode = TravelMode::Transit;
  app.in_flight = GetParam().in_flight;
  if (GetParam().destination) {
    app.model.dest = LatLon{48.14, 11.58};
    app.model.dest_name = "Odeonsplatz";
  }
  draw();
  EXPECT_TRUE(shows(GetParam().destination ? "Departures to Odeonsplatz" : "Departures to destination"));
  EXPECT_TRUE(shows(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyTransit,
                         testing::Values(EmptyTransitCase{1, false, "Finding departures…"},
                                         EmptyTransitCase{0, false, "Choose a destination to see departures."},
                                         EmptyTransitCase{0, true, "No public-transport itineraries found."}));

// Transfers 0, 1 and 2 read "direct", "1 change" and "2 changes", and each journey records one
// Journey control, with indices 0 to 2. Chips are drawn for every journey, so "U3" and "walk 8m"
// from journey 1 show while journey 0 is chosen. Leg details such as the stop line appear only for
// the chosen journey. One realtime leg with an agency adds "Live times" and the agency to the
// footer.
TEST_F(SidePanel, JourneysReadTransfersChipsAndLegs) {
  app.model.panel = PanelMode::Directions;
  app.model.mode = TravelMode::Transit;
  app.model.dest_name = "Messe";
  app.model.transit = {
      journey(0, {leg(TransitMode::Bus, "", "Marienplatz")}),
      journey(1, {leg(TransitMode::Subway, "U3", "Odeonsplatz", true, "MVG"), leg(TransitMode::Walk, "", "Hofgarten")}),
      journey(2, {leg(TransitMode::Tram, "19", "Isartor")}),
  };
  app.model.transit_choice = 0;
  draw();
  EXPECT_TRUE(shows("direct"));
  EXPECT_TRUE(shows("1 change"));
  EXPECT_TRUE(shows("2 changes"));
  EXPECT_EQ(count_of<pc::Journey>(), 3u);
  EXPECT_TRUE(records(pc::Journey{2}));
  // The highlighted journey's leg without a line: its mode label in the chip and "to" in the list.
  EXPECT_TRUE(shows("Bus"));
  EXPECT_TRUE(shows("to Marienplatz"));
  // The separate chip check reads "Bus" for this same leg.
  EXPECT_TRUE(shows("Bus  Messestadt"));  // the empty line leaves two spaces inside
  EXPECT_TRUE(shows("U3"));
  EXPECT_TRUE(shows("walk 8m"));
  EXPECT_FALSE(shows("Sendlinger Tor → alight Odeonsplatz · 3 stops"));
  EXPECT_TRUE(shows("Live times · via Transitous (MOTIS) · MVG"));

  app.model.transit_choice = 1;
  draw();
  EXPECT_TRUE(shows("Metro U3 Messestadt"));
  EXPECT_TRUE(shows("Sendlinger Tor → alight Odeonsplatz · 3 stops"));
  EXPECT_TRUE(shows("live"));
  EXPECT_TRUE(shows("Walk · 8 min"));
}

// Without a realtime leg or an agency, the footer says "Scheduled times" and ends after the source
// name.
TEST_F(SidePanel, FooterWithoutAgencyOrRealtime) {
  app.model.panel = PanelMode::Directions;
  app.model.mode = TravelMode::Transit;
  app.model.transit = {journey(0, {leg(TransitMode::Rail, "S1", "Freising")})};
  draw();
  EXPECT_TRUE(shows("Scheduled times · via Transitous (MOTIS)"));
}

}  // namespace
}  // namespace maps::app
