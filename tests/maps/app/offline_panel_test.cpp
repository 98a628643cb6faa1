/*
 * Checks the offline-maps panel: the zoom levels and box of a download, the tiles a saved area
 * covers, how the card is laid out, and how the panel acts, paints and takes input. The layout and
 * area tests call pure functions with fixed inputs. OfflinePanelTest opens the panel on a scenario
 * app whose tile cache is a temporary directory, writes real tile files there, and reads back
 * status text, cache sizes, painted text and recorded hits. Painting fills offline_panel_hits and
 * layout, which the overlay, clicks and offline_panel_targets then read, so tests that press or
 * inspect targets draw first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "kavra_ui/format/bytes.h"
#include "kavra_ui/scene/shaped_text.h"
#include "kavra_ui/text/text_renderer.h"
#include "kavra_ui/theme/theme.h"
#include "kavra_ui/widget/contexts.h"
#include "app/panels/offline_layout.h"
#include "offline_panel/offline_panel.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"
#include "tiles/tile_worker.h"

namespace maps::app {
namespace {

using kavra_ui::input::NamedKey;
using testing::ShellFixture;

// Only the box matters for a download; the position is simply its minimum corner.
SearchHit hit(std::string name, LatLonBox box) {
  return {.name = std::move(name), .detail = "Bavaria", .pos = box.min, .bbox = box};
}

// The id doubles as the display name, so a region is found and shown under one string.
DownloadedRegion region(std::string id, LatLon min, LatLon max, std::uint8_t z0, std::uint8_t z1) {
  DownloadedRegion r;
  r.name = id;
  r.id = std::move(id);
  r.min = min;
  r.max = max;
  r.z0 = z0;
  r.z1 = z1;
  return r;
}

// zoom is the map zoom; z0 and z1 are the first and last levels expected for the download.
struct AreaCase {
  const char* name;
  std::optional<SearchHit> selected;
  std::uint8_t zoom;
  std::uint8_t detail;
  std::uint8_t z0;
  std::uint8_t z1;
};

class AreaAndZoomTest : public ::testing::TestWithParam<AreaCase> {};

// Without a selection the download covers the view box and has no name. With one, the box takes
// the hit's name, and its corners come back ordered even when the hit lists them swapped.
TEST_P(AreaAndZoomTest, GivesTheLevelsOfTheDownload) {
  const auto& c = GetParam();
  OfflinePanel panel = new_offline_panel(0);
  panel.selected = c.selected;
  panel.detail = c.detail;
  const LatLonBox view{{48.10, 11.50}, {48.17, 11.65}};
  const OfflineArea area = area_and_zoom(panel, view, c.zoom, {0.0, 0.0, 1280.0, 800.0});
  EXPECT_EQ(area.z0, c.z0);
  EXPECT_EQ(area.z1, c.z1);
  if (c.selected) {
    EXPECT_EQ(area.name, c.selected->name);
    EXPECT_LE(area.box.min.lat, area.box.max.lat);
    EXPECT_LE(area.box.min.lon, area.box.max.lon);
  } else {
    EXPECT_EQ(area.box, view);
    EXPECT_FALSE(area.name.has_value());
  }
}

// For the view, z0 is the map zoom and z1 is z0 plus detail, capped at 19: 15 + 2 gives z15–z17,
// 15 + 6 gives z15–z19, and 19 + 0 gives z19–z19. For a chosen area, z0 ignores the map zoom and
// follows the box's size instead. The world starts at z3, with z5 at detail 2 or z4 at detail 1,
// and the town starts at z16 although the map is at zoom 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreaAndZoomTest,
    ::testing::Values(AreaCase{"view", std::nullopt, 15, 2, 15, 17},
                      AreaCase{"view_capped", std::nullopt, 15, 6, 15, 19},
                      AreaCase{"view_top", std::nullopt, 19, 0, 19, 19},
                      AreaCase{"world", hit("World", {{-85.0, -180.0}, {85.0, 180.0}}), 14, 2, 3, 5},
                      AreaCase{"corners_swapped", hit("World", {{85.0, 180.0}, {-85.0, -180.0}}), 14, 1, 3, 4},
                      AreaCase{"city", hit("Town", {{48.13, 11.56}, {48.14, 11.58}}), 10, 2, 16, 18}),
    [](const auto& info) { return std::string(info.param.name); });

// The tiles come out the same whichever corner is stored as min, and equal tiles_in_box over the
// ordered box.
TEST(RegionTileKeys, CornersInEitherOrderGiveTheSameTiles) {
  DownloadedRegion r = region("r", {48.10, 11.50}, {48.15, 11.60}, 12, 13);
  const auto keys = region_tile_keys(r);
  EXPECT_EQ(keys, tiles_in_box({{48.10, 11.50}, {48.15, 11.60}}, 12, 13));
  std::swap(r.min, r.max);
  EXPECT_EQ(region_tile_keys(r), keys);
  EXPECT_FALSE(keys.empty());
}

struct LayoutCase {
  const char* name;
  Rect viewport;
  std::size_t areas;
  std::size_t rows;  // the saved areas that get a row
  bool foot_line;    // "+N more", or the note that there are none
};

class OfflineLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Whatever gets a place lies whole on the card above its foot, which stays inside the window;
// in a short window the areas that do not fit lose their rows, not the foot its buttons.
TEST_P(OfflineLayoutTest, PlacesOnlyWhatFitsAboveTheFoot) {
  const auto& c = GetParam();
  const OfflinePanelLayout layout = offline_panel_layout(
      {.viewport = c.viewport, .spacing = Spacing{}, .text_scale = 1.0f, .areas = c.areas, .download_label = 150.0,
       .clear_label = 60.0});
  // Inclusive on every edge, so a rect that shares an edge with its container still counts as
  // inside.
  const auto inside = [](Rect inner, Rect outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
  };
  EXPECT_EQ(layout.scrim, c.viewport);
  EXPECT_TRUE(inside(layout.card, c.viewport));
  EXPECT_TRUE(inside(layout.download, layout.card));
  EXPECT_TRUE(inside(layout.clear, layout.card));
  // The download button ends left of the clear button, and the body ends above both.
  EXPECT_LT(layout.download.x1, layout.clear.x0);
  EXPECT_LT(layout.body.y1, layout.download.y0);
  EXPECT_TRUE(inside(layout.close, layout.card));
  EXPECT_EQ(layout.areas.size(), c.rows);
  for (const OfflineAreaRow& row : layout.areas) {
    EXPECT_TRUE(inside(row.row, layout.body));
    EXPECT_TRUE(inside(row.remove, row.row));
  }
  EXPECT_EQ(layout.areas_foot_top.has_value(), c.foot_line);
  if (layout.progress) {
    EXPECT_TRUE(inside(*layout.progress, layout.body));
  }
}

// At 800 px the card holds at most four rows, and a fifth area turns into a "+N more" line. With
// no areas a note takes the foot line. A 460 px window leaves one row, and at 300 px even the foot
// line goes while the buttons stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineLayoutTest,
    ::testing::Values(LayoutCase{"none", {0.0, 0.0, 1280.0, 800.0}, 0, 0, true},
                      LayoutCase{"three", {0.0, 0.0, 1280.0, 800.0}, 3, 3, false},
                      LayoutCase{"four", {0.0, 0.0, 1280.0, 800.0}, 4, 4, false},
                      LayoutCase{"six", {0.0, 0.0, 1280.0, 800.0}, 6, 4, true},
                      LayoutCase{"narrow", {0.0, 0.0, 360.0, 640.0}, 6, 4, true},
                      LayoutCase{"short", {0.0, 0.0, 1280.0, 460.0}, 6, 1, true},
                      LayoutCase{"shorter", {0.0, 0.0, 1280.0, 300.0}, 6, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel on a scenario app whose tile cache is a fresh directory.
class OfflinePanelTest : public ShellFixture {
 protected:
  // Tiles are read from and written under the temporary directory, so sizes and deletions touch
  // only this test's files.
  OfflinePanelTest() {
    app.tiles.cache_root = cache.path();
    app.tiles.style_dir = cache.path() / "light";
    open_offline_panel(app.offline_panel, 0);
  }

  // Writes `size` bytes for every tile of the region.
  void write_tiles(const DownloadedRegion& region, std::size_t size) {
    // The files are laid out as tile_relative_path places them under style_dir, where deletion and
    // tile_cache_size look for them.
    for (const TileKey key : region_tile_keys(region)) {
      const auto path = *app.tiles.style_dir / tile_relative_path(key);
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
  }
  bool tile_on_disk(TileKey key) const {
    return std::filesystem::exists(*app.tiles.style_dir / tile_relative_path(key));
  }

  // Paints the panel into a throwaway scene and returns every text run in paint order; as a side
  // effect it fills offline_panel_hits and layout.
  std::vector<std::string> draw_texts() {
    kavra_ui::scene::Scene scene;
    kavra_ui::text::TextRenderer text;
    const auto theme = kavra_ui::theme::Theme::light();
    const auto presence = kavra_ui::widget::PresenceCtx::empty();
    const auto permissions = kavra_ui::widget::PermissionContext::permissive();
    kavra_ui::app::DrawContext ctx{scene, kavra_ui::scene::Affine::identity(), text, theme, presence, permissions};
    app.draw_offline_panel(ctx);
    std::vector<std::string> texts;
    for (const auto& element : scene.elements()) {
      if (const auto* op = std::get_if<kavra_ui::scene::TextOp>(&element)) texts.push_back(op->text->text());
    }
    return texts;
  }

  support::TempDir cache{"kavra-offline-panel"};
};

// The Detail action clamps to 0–6 instead of stepping past either end.
TEST_F(OfflinePanelTest, DetailStaysWithinZeroToSix) {
  app.offline_panel.detail = 6;
  app.run_offline_action(offline_hit::Detail{+1}, state);
  EXPECT_EQ(app.offline_panel.detail, 6);
  app.offline_panel.detail = 0;
  app.run_offline_action(offline_hit::Detail{-1}, state);
  EXPECT_EQ(app.offline_panel.detail, 0);
  app.run_offline_action(offline_hit::Detail{+1}, state);
  EXPECT_EQ(app.offline_panel.detail, 1);
}

// The two asserts ensure West has tiles of its own and tiles it shares with East, so the test
// exercises the shared case. Deleting West removes only the tiles East lacks and reports only_west
// × 100 bytes freed. cache_bytes is then recounted from disk, leaving East's 100 bytes per tile.
TEST_F(OfflinePanelTest, DeletingOneOfTwoOverlappingRegionsKeepsTheSharedTiles) {
  const DownloadedRegion west = region("West", {48.10, 11.50}, {48.15, 11.58}, 13, 14);
  const DownloadedRegion east = region("East", {48.10, 11.55}, {48.15, 11.63}, 13, 14);
  write_tiles(west, 100);
  write_tiles(east, 100);
  app.model.regions = {west, east};
  const auto west_keys = region_tile_keys(west);
  const auto east_keys = region_tile_keys(east);
  std::size_t only_west = 0;
  for (const TileKey key : west_keys) {
    only_west += std::find(east_keys.begin(), east_keys.end(), key) == east_keys.end() ? 1 : 0;
  }
  ASSERT_GT(only_west, 0u);
  ASSERT_LT(only_west, west_keys.size()) << "the regions must share tiles";

  app.run_offline_action(offline_hit::Region{"West"}, state);
  for (const TileKey key : east_keys) EXPECT_TRUE(tile_on_disk(key));
  for (const TileKey key : west_keys) {
    if (std::find(east_keys.begin(), east_keys.end(), key) == east_keys.end()) {
      EXPECT_FALSE(tile_on_disk(key));
    }
  }
  EXPECT_EQ(app.model.status, "Removed “West” · " + kavra_ui::format::bytes(only_west * 100) + " freed");
  EXPECT_EQ(app.offline_panel.cache_bytes, app.tiles.tile_cache_size());
  EXPECT_EQ(app.offline_panel.cache_bytes, east_keys.size() * 100);
}

// An unknown region id leaves both the status and cache_bytes as they were.
TEST_F(OfflinePanelTest, DeletingAGoneRegionDoesNothing) {
  app.model.status = "before";
  app.offline_panel.cache_bytes = 77;
  app.run_offline_action(offline_hit::Region{"gone"}, state);
  EXPECT_EQ(app.model.status, "before");
  EXPECT_EQ(app.offline_panel.cache_bytes, 77u);
}

// Clearing reports even when there is nothing to delete, and resets cache_bytes from 5 to 0.
TEST_F(OfflinePanelTest, ClearAllOnAnEmptyCacheStillReports) {
  app.offline_panel.cache_bytes = 5;
  app.run_offline_action(offline_hit::ClearAll{}, state);
  EXPECT_EQ(app.model.status, "Cleared 0 B of offline tiles");
  EXPECT_EQ(app.offline_panel.cache_bytes, 0u);
}

TEST_F(OfflinePanelTest, ClearAllRemovesTheCache) {
  const DownloadedRegion r = region("r", {48.10, 11.50}, {48.12, 11.52}, 14, 14);
  write_tiles(r, 1500);
  const auto count = region_tile_keys(r).size();
  app.run_offline_action(offline_hit::ClearAll{}, state);
  EXPECT_EQ(app.model.status, "Cleared " + kavra_ui::format::bytes(count * 1500) + " of offline tiles");
  EXPECT_EQ(app.tiles.tile_cache_size(), 0u);
}

// Zoom 14.5 rounds to 15, and detail 6 gives 21, capped at 19. The box is read before the action
// so the expected count covers the same view.
TEST_F(OfflinePanelTest, DownloadOfTheViewRoundsTheZoom) {
  app.model.zoom = 14.5;
  app.offline_panel.detail = 6;
  const LatLonBox box = app.visible_bbox();
  app.run_offline_action(offline_hit::Download{}, state);
  const std::uint32_t expected = count_region_tiles(box, 15, 19);
  EXPECT_EQ(app.tiles.download_total, expected);
  EXPECT_EQ(app.model.status, fmt::format("Downloading {} tiles for offline use…", expected));
}

// A chosen area puts its name in the status instead of "offline use".
TEST_F(OfflinePanelTest, DownloadOfAChosenAreaNamesIt) {
  app.offline_panel.selected = hit("Town", {{48.13, 11.56}, {48.14, 11.58}});
  app.run_offline_action(offline_hit::Download{}, state);
  EXPECT_EQ(app.model.status, fmt::format("Downloading {} tiles for Town…", app.tiles.download_total));
}

// Five regions overflow the four rows, which leaves "+1 more". Zoom 14.4 rounds to 14, and the
// default detail 2 gives z14–z16. Nothing was written to the cache, hence 0 B.
TEST_F(OfflinePanelTest, PaintRecordsTheScrimFirstAndFourRowsOfFive) {
  for (int i = 0; i < 5; ++i) {
    app.model.regions.push_back(region(fmt::format("r{}", i), {48.1, 11.5}, {48.2, 11.6}, 12, 14));
  }
  app.model.zoom = 14.4;
  const auto texts = draw_texts();
  const auto& hits = app.offline_panel.offline_panel_hits;
  ASSERT_GE(hits.size(), 3u);
  // The first hit is the whole-window scrim, which closes, and the second is the card, which does
  // nothing; this first hit is also the overlay rect.
  EXPECT_EQ(hits[0].rect, app.viewport);
  EXPECT_TRUE(std::holds_alternative<offline_hit::Close>(hits[0].kind));
  EXPECT_TRUE(std::holds_alternative<offline_hit::None>(hits[1].kind));
  EXPECT_EQ(app.overlay_rect(), app.viewport);
  std::size_t rows = 0;
  for (const auto& h : hits) rows += std::holds_alternative<offline_hit::Region>(h.kind) ? 1 : 0;
  EXPECT_EQ(rows, 4u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "+1 more"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "z14–z16"), texts.end()) << "the view at zoom 14.4 with detail 2";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Cached on disk: 0 B"), texts.end());
  ASSERT_TRUE(app.offline_panel.layout.has_value());

  const auto targets = offline_panel_targets(app.offline_panel);
  std::vector<std::string> ids;
  for (const auto& t : targets) ids.push_back(t.control_id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "maps.offline.search", "maps.offline.close", "maps.offline.zoom-out", "maps.offline.zoom-in",
                     "maps.offline.region:r0:delete", "maps.offline.region:r1:delete", "maps.offline.region:r2:delete",
                     "maps.offline.region:r3:delete", "maps.offline.download", "maps.offline.clear"}));
  EXPECT_EQ(targets[1].label, "Close offline maps");
  // The close target is the small ✕ from the layout, although the scrim's hit also closes.
  EXPECT_LT(targets[1].rect.width(), 60.0) << "the ✕, not the scrim";
  // What is painted, pressed and described is one place.
  const OfflinePanelLayout& layout = *app.offline_panel.layout;
  EXPECT_EQ(targets[0].rect, layout.field);
  EXPECT_EQ(targets[1].rect, layout.close);
  EXPECT_EQ(targets[4].rect, layout.areas[0].remove);
  EXPECT_EQ(targets[9].rect, layout.clear);
}

// The card's hit, recorded after the scrim's, absorbs a press near its corner. A press outside the
// card lands on the scrim, closes the panel and empties its hits.
TEST_F(OfflinePanelTest, PressOnTheScrimClosesButTheCardShieldsIt) {
  draw_texts();
  const Rect card = app.offline_panel.offline_panel_hits[1].rect;
  EXPECT_TRUE(click_at(card.x0 + 3.0, card.y1 - 3.0).handled);
  EXPECT_TRUE(app.offline_panel.open);
  EXPECT_TRUE(click_at(5.0, 5.0).handled);
  EXPECT_FALSE(app.offline_panel.open);
  EXPECT_TRUE(app.offline_panel.offline_panel_hits.empty());
}

// The area is recorded when its download starts; a run that ends before the last tile leaves
// fewer tiles in the cache than the area lists.
TEST_F(OfflinePanelTest, AnAreaCutShortIsToldFromACompleteOneWhenThePanelOpens) {
  DownloadedRegion whole = region("Whole", {48.10, 11.50}, {48.12, 11.53}, 13, 14);
  DownloadedRegion cut = region("Cut", {48.20, 11.60}, {48.22, 11.63}, 13, 14);
  whole.tiles = static_cast<std::uint32_t>(region_tile_keys(whole).size());
  cut.tiles = static_cast<std::uint32_t>(region_tile_keys(cut).size());
  ASSERT_GT(cut.tiles, 2u);
  write_tiles(whole, 100);
  write_tiles(cut, 100);
  const auto cut_keys = region_tile_keys(cut);
  // Keeps only the first two tiles of Cut, leaving fewer on disk than its recorded count.
  for (std::size_t i = 2; i < cut_keys.size(); ++i) {
    std::filesystem::remove(*app.tiles.style_dir / tile_relative_path(cut_keys[i]));
  }
  app.model.regions = {whole, cut};
  // Closing and reopening with the "m" key makes the panel look at the cache again when it opens,
  // which is when an area cut short is told from a complete one.
  close_offline_panel(app.offline_panel);
  key("m");
  ASSERT_TRUE(app.offline_panel.open);
  const auto texts = draw_texts();
  const auto shown = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(shown(fmt::format("z13–z14 · {} tiles", whole.tiles)));
  EXPECT_TRUE(shown(fmt::format("z13–z14 · 2 of {} tiles · incomplete", cut.tiles)));
}

// With no saved areas the note fills the list. With download_done equal to download_total, the
// finished download is reported with its failures.
TEST_F(OfflinePanelTest, NoRegionsSaysSo) {
  app.tiles.download_total = 10;
  app.tiles.download_done = 10;
  app.tiles.download_failed = 2;
  const auto texts = draw_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "No saved areas yet — search a place above to download it."),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Downloaded 10 tiles (2 failed)"), texts.end());
}

// Typing schedules the area search 280 ms after the fixture clock. Two backspaces clear the two
// characters of "Mü", and an empty query drops the pending search, its results and the open
// suggestions.
TEST_F(OfflinePanelTest, TypingAndDeletingCancelsTheSearch) {
  send(kavra_ui::input::Text{"Mü"});
  EXPECT_EQ(app.offline_panel.query, "Mü");
  ASSERT_TRUE(app.offline_panel.deadline.has_value());
  EXPECT_EQ(*app.offline_panel.deadline, clock + std::chrono::milliseconds(280));
  app.offline_panel.results = sample_area_hits();
  app.offline_panel.search.set_suggestions_open(area_results_to_suggestions(app.offline_panel.results));
  named(NamedKey::Backspace);
  named(NamedKey::Backspace);
  EXPECT_EQ(app.offline_panel.query, "");
  EXPECT_FALSE(app.offline_panel.deadline.has_value());
  EXPECT_TRUE(app.offline_panel.results.empty());
  EXPECT_TRUE(app.offline_panel.search.suggestions().empty());
}

// ArrowDown then Enter picks the first suggestion. It is matched to the result of the same name,
// which becomes the selection and the field text, and the pending search and editing end.
TEST_F(OfflinePanelTest, ChosenSuggestionSelectsTheMatchingResult) {
  send(kavra_ui::input::Text{"Mün"});
  app.offline_panel.results = sample_area_hits();
  ASSERT_FALSE(app.offline_panel.results.empty());
  app.offline_panel.search.set_suggestions_open(area_results_to_suggestions(app.offline_panel.results));
  named(NamedKey::ArrowDown);
  named(NamedKey::Enter);
  ASSERT_TRUE(app.offline_panel.selected.has_value());
  EXPECT_EQ(app.offline_panel.selected->name, app.offline_panel.results.front().name);
  EXPECT_EQ(app.offline_panel.query, app.offline_panel.results.front().name);
  EXPECT_EQ(app.offline_panel.search.text(), app.offline_panel.results.front().name);
  EXPECT_FALSE(app.offline_panel.deadline.has_value());
  EXPECT_FALSE(app.offline_panel.search.is_editing());
}

// A chosen suggestion with no result of its name selects nothing, but still closes the field and
// drops the pending search.
TEST_F(OfflinePanelTest, ChosenSuggestionWithoutAMatchingResultOnlyCloses) {
  send(kavra_ui::input::Text{"Mün"});
  app.offline_panel.search.set_suggestions_open({{"Elsewhere", std::nullopt}});
  app.offline_panel.results = sample_area_hits();
  named(NamedKey::ArrowDown);
  named(NamedKey::Enter);
  EXPECT_FALSE(app.offline_panel.selected.has_value());
  EXPECT_FALSE(app.offline_panel.search.is_editing());
  EXPECT_FALSE(app.offline_panel.deadline.has_value());
}

// Drawing first gives the layout a field rect to press, and the press reopens editing without
// closing the panel.
TEST_F(OfflinePanelTest, PressInTheFieldStartsEditingAgain) {
  draw_texts();
  app.offline_panel.search.close();
  const Rect field = app.offline_panel.layout->field;
  click_at(field.x0 + 20.0, (field.y0 + field.y1) / 2.0);
  EXPECT_TRUE(app.offline_panel.search.is_editing());
  EXPECT_TRUE(app.offline_panel.open);
}

}  // namespace
}  // namespace maps::app
