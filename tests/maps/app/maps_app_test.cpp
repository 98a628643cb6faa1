/*
 * Checks MapsApp as a whole: the state its parts start in, when it asks to be ticked or animated,
 * which overlay takes input, and how the attribution sheet swaps its close request. next_tick_at
 * reads the earliest pending deadline through the injected app.now clock. It returns Instant::max
 * when only self-waking work is pending, and nullopt when the app should tick at once or every
 * frame. The tests set fields directly and read the decisions back, without running a tick.
 */
#include "app/object/maps_app.h"

#include <gtest/gtest.h>

#include "app_harness.h"

namespace maps::app {
namespace {

using testing::scenario_app;

// A scenario app has offline detail 2, map navigation open, live services off, no hovered control
// and four context-menu items.
TEST(MapsAppConstruction, PartsStartAsDescribed) {
  auto app = scenario_app();
  EXPECT_EQ(app.search_box.input.placeholder(), "Search places, addresses…");
  EXPECT_EQ(app.endpoint_editor.origin_input.placeholder(), "Choose starting point");
  EXPECT_EQ(app.endpoint_editor.destination_input.placeholder(), "Choose destination");
  ASSERT_EQ(app.context_menu.items().size(), 4u);
  EXPECT_EQ(app.context_menu.items()[3].label, "Float navigation");
  EXPECT_FALSE(app.sheet.is_open());
  EXPECT_EQ(app.offline_panel.search.id(), "maps_download_search");
  EXPECT_EQ(app.offline_panel.detail, 2);
  EXPECT_TRUE(app.floating.is_attached());
  EXPECT_TRUE(app.map_navigation_open);
  EXPECT_FALSE(app.live_services);
  EXPECT_EQ(app.hovered_control, kNoControl);
}

// An unloaded document forces ticks. Once loaded, the app is idle until a request is in flight,
// which both needs ticks and counts as animating.
TEST(MapsAppTicking, UnloadedDocumentKeepsTickingUntilLoaded) {
  auto app = scenario_app();
  EXPECT_TRUE(app.needs_tick());
  app.document_loaded = true;
  EXPECT_FALSE(app.needs_tick());
  EXPECT_FALSE(app.is_animating());
  app.in_flight = 1;
  EXPECT_TRUE(app.needs_tick());
  EXPECT_TRUE(app.is_animating());
}

// An open search box or an active endpoint field counts as animating, yet the open search box does
// not demand a tick. A tile download needs ticks only while download_done is below download_total.
TEST(MapsAppTicking, TimersAndEditingAnimateButDoNotAllNeedTicks) {
  auto app = scenario_app();
  app.document_loaded = true;
  app.search_box.open = true;
  EXPECT_TRUE(app.is_animating());
  EXPECT_FALSE(app.needs_tick());
  app.search_box.open = false;
  app.endpoint_editor.active = EndpointField::Destination;
  EXPECT_TRUE(app.is_animating());
  app.endpoint_editor.active = EndpointField::None;
  // The area search of the offline panel waits for its deadline without any input.
  app.offline_panel.deadline = Instant{};
  EXPECT_TRUE(app.is_animating());
  app.offline_panel.deadline.reset();
  EXPECT_FALSE(app.is_animating());
  app.tiles.download_total = 4;
  app.tiles.download_done = 4;
  EXPECT_FALSE(app.needs_tick());
  app.tiles.download_done = 3;
  EXPECT_TRUE(app.needs_tick());
  EXPECT_TRUE(app.is_animating());
}

// Between ticks the launcher sleeps until the earliest timer; replies, tiles and fixes wake it
// on their own. Only the floating card's movement needs every frame.
TEST(MapsAppTicking, TheNextTickIsTheEarliestTimerUnlessTheFloatingCardMoves) {
  // The fixed clock makes every deadline below an exact offset from t0.
  auto app = scenario_app();
  const Instant t0 = Clock::now();
  app.now = [t0] { return t0; };
  EXPECT_EQ(app.next_tick_at(), std::nullopt);  // the first tick loads the document
  app.document_loaded = true;
  app.in_flight = 2;
  app.search_box.open = true;
  app.tiles.pending.insert(TileKey{14, 1, 2});
  // Replies, open fields and pending tiles wake the launcher on their own, so no timer is set.
  EXPECT_EQ(app.next_tick_at(), Instant::max());

  using std::chrono::milliseconds;
  app.poi_deadline = t0 + milliseconds(450);
  app.search_box.deadline = t0 + milliseconds(280);
  // The earlier of 450 ms and 280 ms.
  EXPECT_EQ(app.next_tick_at(), t0 + milliseconds(280));
  app.endpoint_editor.deadline = t0 + milliseconds(90);
  app.offline_panel.deadline = t0 + milliseconds(120);
  EXPECT_EQ(app.next_tick_at(), t0 + milliseconds(90));
  app.endpoint_editor.deadline.reset();
  EXPECT_EQ(app.next_tick_at(), t0 + milliseconds(120));
  app.offline_panel.deadline.reset();
  // The tooltip adds t0 + delay. The result stays at 280 ms, so the tooltip delay ends after 280
  // ms, and it only surfaces once the other deadlines are cleared.
  app.tooltip_host.on_pointer(kavra_ui::widget::TooltipRequest{"Zoom in", {0, 0, 10, 10}}, t0);
  EXPECT_EQ(app.next_tick_at(), t0 + milliseconds(280));
  app.search_box.deadline.reset();
  app.poi_deadline.reset();
  EXPECT_EQ(app.next_tick_at(), t0 + kavra_ui::widget::TooltipHost::delay);

  // A desktop handoff animation asks for every frame. Freezing animations drops that request, but
  // a drag still asks for every frame while animations are frozen.
  app.floating.detach_to_desktop({0, 0, 200, 80}, t0);
  ASSERT_TRUE(app.floating.is_handoff_animating(t0));
  EXPECT_EQ(app.next_tick_at(), std::nullopt);
  app.animations_frozen = true;
  EXPECT_EQ(app.next_tick_at(), t0 + kavra_ui::widget::TooltipHost::delay);
  app.floating.begin_drag({0, 0, 800, 600}, {0, 0, 800, 600}, {10, 10});
  ASSERT_TRUE(app.floating.is_dragging());
  EXPECT_EQ(app.next_tick_at(), std::nullopt);
}

// An open offline panel takes input only after it has recorded hits, and then over the rect of its
// first hit. An open sheet takes precedence over the panel.
TEST(MapsAppOverlay, SheetWinsOverOfflinePanel) {
  auto app = scenario_app();
  EXPECT_EQ(app.overlay_rect(), std::nullopt);
  app.offline_panel.open = true;
  EXPECT_EQ(app.overlay_rect(), std::nullopt);
  app.offline_panel.offline_panel_hits.push_back({Rect{0, 0, 800, 600}, offline_hit::None{}});
  app.offline_panel.offline_panel_hits.push_back({Rect{10, 10, 20, 20}, offline_hit::Close{}});
  EXPECT_EQ(app.overlay_rect(), (Rect{0, 0, 800, 600}));
  open_attribution_sheet(app.sheet, 0);
  EXPECT_EQ(app.overlay_rect(), app.sheet.view.rect());
}

// A new sheet starts on page 2. Reopening gives it a new close_request cell, so setting the old
// cell leaves the new request false.
TEST(AttributionSheet, ReopeningReplacesTheCloseRequest) {
  auto sheet = new_attribution_sheet();
  EXPECT_EQ(sheet.page, 2);
  open_attribution_sheet(sheet, 0);
  EXPECT_EQ(sheet.view.title(), "Attribution");
  auto old_cell = sheet.close_request;
  open_attribution_sheet(sheet, 1);
  EXPECT_EQ(sheet.view.title(), "Licenses");
  EXPECT_EQ(sheet.view.body(),
            "OpenStreetMap data — Open Database License (ODbL)\nCARTO basemaps — under CARTO's basemap terms\n"
            "© OpenStreetMap contributors · © CARTO");
  *old_cell = true;
  EXPECT_FALSE(*sheet.close_request);
}

}  // namespace
}  // namespace maps::app
