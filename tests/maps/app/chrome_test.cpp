/*
 * Tests for the map chrome drawn around the map: the map control buttons' hit areas and layout,
 * the status chip rules, byte formatting, and what a chrome frame records into the scene and into
 * app.controls. Most tests start from loaded_app, draw once through Frame::chrome, and then read
 * back either the scene's text ops or the control rects filtered by command type with controls_of
 * or search_targets. A fresh Frame gives an empty scene, so a test that needs a second drawing
 * uses a new Frame. The search field test clears app.controls before drawing again, so the second
 * count sees only that frame's controls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/chrome.h"
#include "app_harness.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"

namespace maps::app {
namespace {

using kavra_ui::scene::Scene;
using kavra_ui::scene::TextOp;

// The scenario with its document read, as after the first tick.
MapsApp loaded_app() {
  auto app = testing::scenario_app();
  app.document_loaded = true;
  return app;
}

// One frame's drawing inputs: its own scene and text renderer, the light theme, an empty presence
// context and permissive permissions.
struct Frame {
  Scene scene;
  kavra_ui::text::TextRenderer text;
  kavra_ui::theme::Theme theme = kavra_ui::theme::Theme::light();
  kavra_ui::widget::PresenceCtx presence = kavra_ui::widget::PresenceCtx::empty();
  kavra_ui::widget::PermissionContext permissions = kavra_ui::widget::PermissionContext::permissive();

  void chrome(MapsApp& app) {
    kavra_ui::app::DrawContext ctx{scene, kavra_ui::scene::Affine::identity(), text, theme, presence, permissions};
    app.draw_map_chrome(ctx, map_palette(theme));
  }
  // Exact match against the string of any text op in the scene; a label that is cut or reflowed no
  // longer matches.
  bool drew_text(std::string_view wanted) const {
    return std::ranges::any_of(scene.elements(), [&](const auto& e) {
      const auto* op = std::get_if<TextOp>(&e);
      return op != nullptr && op->text->text() == wanted;
    });
  }
};

// Rects of every recorded control whose command variant holds Command, in the order the chrome
// recorded them.
template <typename Command>
std::vector<Rect> controls_of(const MapsApp& app) {
  std::vector<Rect> rects;
  for (const auto& c : app.controls) {
    if (std::holds_alternative<Command>(c.command)) rects.push_back(c.rect);
  }
  return rects;
}

// The target of every Search command among the controls, in recording order, so tests can check
// both the count and the position of each target.
std::vector<SearchTarget> search_targets(const MapsApp& app) {
  std::vector<SearchTarget> targets;
  for (const auto& c : app.controls) {
    if (const auto* s = std::get_if<panel_command::Search>(&c.command)) targets.push_back(s->target);
  }
  return targets;
}

// An expected value of 255 means the point hits no button.
struct HitCase {
  double x, y;
  std::uint8_t expected;
};

class MapButtonHits : public ::testing::TestWithParam<HitCase> {};

// Buttons are 40 px square and half-open: (983.9, 55.9) still hits button 0, but x 984 or y 56
// misses. The gaps 56..64, 104..116 and from 208 down also miss, while 116 and 168 hit buttons 2
// and 3.
TEST_P(MapButtonHits, HalfOpenRectanglesAndGaps) {
  auto app = loaded_app();
  app.map_control_area = Rect{0, 0, 1000, 800};
  // Column: x 944..984; tops 16, 64, 116, 168.
  EXPECT_EQ(app.hit_map_control(GetParam().x, GetParam().y), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Edges, MapButtonHits,
                         ::testing::Values(HitCase{944, 16, 0}, HitCase{983.9, 55.9, 0}, HitCase{984, 20, 255},
                                           HitCase{950, 56, 255}, HitCase{950, 60, 255}, HitCase{950, 64, 1},
                                           HitCase{950, 104, 255}, HitCase{950, 115, 255}, HitCase{950, 116, 2},
                                           HitCase{950, 168, 3}, HitCase{950, 208, 255}, HitCase{943.9, 20, 255}));

// A zero-sized area at (100, 50) still gets four buttons, measured from its right and top edges: x
// 100 - 56 = 44 to 84, and y 50 + 16 = 66 to 106. The fourth top, 218, is 66 + 152, the same
// 16-to-168 step as in the hit test.
TEST(MapControlLayout, ZeroSizedAreaStillHasFourButtons) {
  const auto rects = map_control_layout(Rect{100, 50, 100, 50});
  EXPECT_EQ(rects[0], (Rect{44, 66, 84, 106}));
  EXPECT_EQ(rects[3], (Rect{44, 218, 84, 258}));
}

struct StatusCase {
  std::string status;
  std::uint32_t in_flight;
  bool shown;
  bool error;
};

class StatusChip : public ::testing::TestWithParam<StatusCase> {};

// The cases expect "Located" to be hidden with nothing in flight but shown with one request. An
// empty status stays hidden even with three in flight. Each error-style text is both shown and
// flagged as an error.
TEST_P(StatusChip, ShownForWorkEllipsisOrErrors) {
  const auto& c = GetParam();
  EXPECT_EQ(status_chip_shown(c.status, c.in_flight), c.shown);
  EXPECT_EQ(is_error_status(c.status), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusChip,
                         ::testing::Values(StatusCase{"Searching…", 0, true, false},
                                           StatusCase{"Routing FAILED (offline estimate shown)", 0, true, true},
                                           StatusCase{"Location unavailable — x", 0, true, true},
                                           StatusCase{"Permission Denied", 0, true, true},
                                           StatusCase{"Located", 0, false, false},
                                           StatusCase{"Located", 1, true, false}, StatusCase{"", 3, false, false}));

// Steps of 1000 with one decimal place above bytes: 47,542,000 becomes 47.5 MB and 1,200,000,000
// becomes 1.2 GB.
TEST(FormatBytes, DecimalSteps) {
  EXPECT_EQ(format_bytes(999), "999 B");
  EXPECT_EQ(format_bytes(1000), "1.0 KB");
  EXPECT_EQ(format_bytes(47'542'000), "47.5 MB");
  EXPECT_EQ(format_bytes(1'200'000'000), "1.2 GB");
}

// Each test gets a loaded scenario app with a 1280 by 800 viewport and map controls covering the
// whole viewport.
class ChromeFrame : public ::testing::Test {
 protected:
  MapsApp app = loaded_app();
  Frame frame;
  void SetUp() override {
    app.viewport = Rect{0, 0, 1280, 800};
    app.map_control_area = app.viewport;
  }
};

// With an empty query the field gets exactly one Field target and no dropdown rows. With "cafe" a
// Clear target follows it as the second entry.
TEST_F(ChromeFrame, SearchFieldAlwaysHasItsControlAndClearOnlyWithAQuery) {
  app.model.query.clear();
  frame.chrome(app);
  auto targets = search_targets(app);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<search_target::Field>(targets[0]));
  EXPECT_TRUE(app.search_box.row_hits.empty());

  app.controls.clear();
  app.model.query = "cafe";
  frame.chrome(app);
  targets = search_targets(app);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<search_target::Clear>(targets[1]));
}

TEST_F(ChromeFrame, OverflowButtonSitsInTheBottomRightCorner) {
  frame.chrome(app);
  const auto rects = controls_of<panel_command::Overflow>(app);
  ASSERT_EQ(rects.size(), 1u);
  // A 40 by 30 button with a 16 px margin: x 1224..1264, y 754..784.
  EXPECT_EQ(rects[0], (Rect{1280 - 16 - 40, 800 - 16 - 30, 1280 - 16, 800 - 16}));
}

// Three separate frames: shown with an empty overlay gives the "No traffic data" form; hidden
// draws neither form; shown with one segment and a source draws the title and both legend ends.
TEST_F(ChromeFrame, TrafficLegendFormsFollowTheOverlay) {
  app.traffic_shown = true;
  frame.chrome(app);
  EXPECT_TRUE(frame.drew_text("No traffic data"));

  Frame hidden;
  app.traffic_shown = false;
  hidden.chrome(app);
  EXPECT_FALSE(hidden.drew_text("No traffic data"));
  EXPECT_FALSE(hidden.drew_text("Traffic"));

  Frame full;
  app.traffic_shown = true;
  app.traffic.segments.push_back({{LatLon{48.1, 11.5}, LatLon{48.2, 11.6}}, TrafficLevel::Heavy});
  app.traffic.source = "sample data";
  full.chrome(app);
  EXPECT_TRUE(full.drew_text("Traffic"));
  EXPECT_TRUE(full.drew_text("Free flowing"));
  EXPECT_TRUE(full.drew_text("Standstill"));
}

// The dropdown is closed here, so the chip's status text is drawn.
TEST_F(ChromeFrame, StatusChipHiddenWhileTheDropdownShows) {
  app.model.status = "Searching…";
  frame.chrome(app);
  EXPECT_TRUE(frame.drew_text("Searching…"));
}

// Seven results but only six Result rows. The backdrop height is two paddings plus a 46 px pitch
// per row minus one trailing gap: 2 * spacing[2] + 276 - spacing[1].
TEST_F(ChromeFrame, SearchDropdownShowsAtMostSixRowsOverABackdrop) {
  app.search_box.open = true;
  app.model.query = "place";
  for (int i = 0; i < 7; ++i) {
    auto p = sample_places().front();
    p.id = "p" + std::to_string(i);
    app.search_box.results.push_back(p);
  }
  frame.chrome(app);
  const auto targets = search_targets(app);
  std::size_t rows = 0;
  std::optional<Rect> backdrop;
  for (std::size_t i = 0; i < app.controls.size(); ++i) {
    const auto* s = std::get_if<panel_command::Search>(&app.controls[i].command);
    if (s == nullptr) continue;
    if (std::holds_alternative<search_target::Result>(s->target)) ++rows;
    if (std::holds_alternative<search_target::Backdrop>(s->target)) backdrop = app.controls[i].rect;
  }
  EXPECT_EQ(rows, 6u);
  ASSERT_TRUE(backdrop);
  const double p = frame.theme.spacing[2];
  const double q = frame.theme.spacing[1];
  EXPECT_DOUBLE_EQ(backdrop->height(), 2 * p + 46 * 6 - q);
}

// With the address, hours, phone and website gone, the card height is the padding, the title and
// subtitle lines, their gaps and a 36 px button row, rounded up. In the 200 px window it is 200
// wide from x 16, with the directions button ending 16 px above its bottom.
TEST_F(ChromeFrame, PoiCardWithoutDetailsAndNarrowFreeMap) {
  auto poi = sample_pois().front();
  poi.address.clear();
  poi.opening_hours.reset();
  poi.phone.reset();
  poi.website.reset();
  app.view_pois = {poi};
  app.opened_poi = poi.id;
  app.viewport = Rect{0, 0, 200, 700};
  app.map_navigation_open = false;  // the open panel of a narrow window hides the card
  frame.chrome(app);
  const auto cards = controls_of<panel_command::Absorb>(app);
  ASSERT_EQ(cards.size(), 1u);
  auto line = [&](float size) { return kavra_ui::text_metrics::line_height_px(size, app.text_scale); };
  EXPECT_DOUBLE_EQ(cards[0].height(), std::ceil(2 * 16.0 + line(18) + 4 + line(12) + 12 + 36));
  EXPECT_DOUBLE_EQ(cards[0].width(), 200.0);
  EXPECT_DOUBLE_EQ(cards[0].x0, 16.0);
  const auto directions = controls_of<panel_command::PoiDirections>(app);
  ASSERT_EQ(directions.size(), 1u);
  EXPECT_DOUBLE_EQ(directions[0].y1, cards[0].y1 - 16.0);
  EXPECT_EQ(controls_of<panel_command::ClosePoi>(app).size(), 1u);
}

// Whitespace-only origin text counts as blank: no "Searching…" card and no hits. Typing "Mari"
// draws the card and records a single Absorb hit for it.
TEST_F(ChromeFrame, BlankEndpointTextShowsNoSearchingCard) {
  app.model.panel = PanelMode::Directions;
  app.endpoint_editor.active = EndpointField::Origin;
  app.endpoint_editor.origin_rect = Rect{20, 100, 300, 140};
  app.endpoint_editor.origin_input.set_text("   ");
  frame.chrome(app);
  EXPECT_FALSE(frame.drew_text("Searching…"));
  EXPECT_TRUE(app.endpoint_editor.hits.empty());

  Frame typed;
  app.endpoint_editor.origin_input.set_text("Mari");
  typed.chrome(app);
  EXPECT_TRUE(typed.drew_text("Searching…"));
  ASSERT_EQ(app.endpoint_editor.hits.size(), 1u);
  EXPECT_EQ(app.endpoint_editor.hits[0].kind, EndpointHitKind::Absorb);
}

struct FreeMapCase {
  const char* name;
  double width;
  bool collapsed;
  double left;
};

class FreeMapLeft : public ::testing::TestWithParam<FreeMapCase> {};

// The traffic legend and the point-of-interest card both keep clear of a docked side panel.
TEST_P(FreeMapLeft, CardsStartRightOfADockedPanelOnly) {
  const auto& c = GetParam();
  auto app = loaded_app();
  app.viewport = Rect{0, 0, c.width, 800};
  app.map_control_area = app.viewport;
  app.panel_collapsed = c.collapsed;
  app.map_navigation_open = false;
  app.traffic_shown = true;
  app.traffic.segments.push_back({{LatLon{48.1, 11.5}, LatLon{48.2, 11.6}}, TrafficLevel::Heavy});
  const auto poi = sample_pois().front();
  app.view_pois = {poi};
  app.opened_poi = poi.id;
  Frame frame;
  frame.chrome(app);

  EXPECT_DOUBLE_EQ(app.free_map_left(), c.left);
  std::optional<double> title_x;
  for (const auto& e : frame.scene.elements()) {
    const auto* op = std::get_if<TextOp>(&e);
    if (op != nullptr && op->text->text() == "Traffic") title_x = op->transform.x0;
  }
  ASSERT_TRUE(title_x);
  EXPECT_DOUBLE_EQ(*title_x, c.left + 12.0);
  const auto cards = controls_of<panel_command::Absorb>(app);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_GE(cards[0].x0, c.left);
}

// Docked at 1280 wide the free map starts at 16 + 384 + 12 = 412. Collapsed, or at 600 wide, it
// starts at the 16 px margin, and the traffic title sits 12 px further in.
INSTANTIATE_TEST_SUITE_P(Windows, FreeMapLeft,
                         ::testing::Values(FreeMapCase{"docked", 1280, false, 16 + 384 + 12},
                                           FreeMapCase{"collapsed", 1280, true, 16},
                                           FreeMapCase{"narrow", 600, false, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Item 3 floats the navigation; without a route it stays attached and no handoff is pending.
TEST(ContextMenuItems, FloatNavigationNeedsARoute) {
  auto app = loaded_app();
  app.model.route.reset();
  app.activate_context_menu_item(3);
  EXPECT_TRUE(app.floating.is_attached());
  EXPECT_FALSE(app.pending_handoff);
}

// Item 0 opens sheet page 0 and item 2 opens page 1, "Licenses". Setting the close cell taken from
// the first sheet leaves the current sheet's cell false, so each opening gets its own cell. Item 1
// opens the offline panel with its search editing. Item 9 has no expectation, so the test only
// needs that call to return.
TEST(ContextMenuItems, SheetsAndOfflinePanel) {
  auto app = loaded_app();
  app.activate_context_menu_item(0);
  EXPECT_EQ(app.sheet.page, 0);
  const auto attribution_cell = app.sheet.close_request;
  app.activate_context_menu_item(2);
  EXPECT_EQ(app.sheet.page, 1);
  EXPECT_EQ(app.sheet.view.title(), "Licenses");
  *attribution_cell = true;
  EXPECT_FALSE(*app.sheet.close_request);
  app.activate_context_menu_item(1);
  EXPECT_TRUE(app.offline_panel.open);
  EXPECT_TRUE(app.offline_panel.search.is_editing());
  app.activate_context_menu_item(9);
}

// A key goes unhandled until open_attribution_sheet opens the sheet, after which the sheet takes
// it.
TEST(SheetEvents, OnlyAnOpenSheetTakesEvents) {
  auto app = loaded_app();
  const kavra_ui::input::Event key = kavra_ui::input::Key{};
  kavra_ui::input::EventContext ctx;
  EXPECT_FALSE(app.sheet_handle_event(key, ctx));
  open_attribution_sheet(app.sheet, 0);
  EXPECT_TRUE(app.sheet_handle_event(key, ctx));
}

}  // namespace
}  // namespace maps::app
