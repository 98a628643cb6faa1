// The offline-maps panel on the application: its field's events, its actions (downloads and
// the tile cache through the tile layer, the saved areas through actions) and its painting.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "app/object/maps_app.h"
#include "app/paint/primitives.h"
#include "app/panels/offline_layout.h"
#include "geo/geo.h"
#include "kavra_ui/format/bytes.h"
#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/button.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps::app {

namespace {

using kavra_ui::widget::contains;

// Each edit that leaves a non-empty query pushes panel.deadline this far past the current time.
constexpr auto kAreaSearchDelay = std::chrono::milliseconds(280);
// Upper clamp for panel.detail in Detail actions; the lower clamp is 0.
constexpr std::int64_t kMaxDetail = 6;
constexpr std::int64_t kMaxOfflineZoom = 19;
// What one cached tile takes on disk, roughly, for the size estimate before a download.
constexpr std::uint64_t kBytesPerTile = 18000;

// The map's zoom is rounded and kept in 0–19, so a zoom rounding to 21 gives 19 and a negative one
// gives 0.
std::uint8_t zoom_level(double zoom) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(rounded_i64(zoom), 0, kMaxOfflineZoom));
}

// Both edges are inclusive, so a point on the box's border counts as inside.
bool box_holds(const LatLonBox& box, LatLon p) {
  return p.lat >= box.min.lat && p.lat <= box.max.lat && p.lon >= box.min.lon && p.lon <= box.max.lon;
}

// An area whose download was cut short says so, with what the cache holds of it.
std::string region_tiles_text(const DownloadedRegion& region,
                              const std::unordered_map<std::string, std::uint32_t>& cached) {
  // Regions with no cache count, or with at least their planned tiles cached, show the plain text.
  // 120 of 200 cached shows "z10–z14 · 120 of 200 tiles · incomplete".
  const auto found = cached.find(region.id);
  if (found != cached.end() && found->second < region.tiles) {
    return fmt::format("z{}–z{} · {} of {} tiles · incomplete", region.z0, region.z1, found->second, region.tiles);
  }
  return fmt::format("z{}–z{} · {} tiles", region.z0, region.z1, region.tiles);
}

// Uses the area's own name, else the first search result positioned inside the box, else the box's
// centre to three decimals.
std::string area_name(const MapModel& model, const OfflineArea& area) {
  if (area.name) return *area.name;
  for (const auto& place : model.results) {
    if (box_holds(area.box, place.pos)) return place.name;
  }
  return fmt::format("{:.3f}, {:.3f}", (area.box.min.lat + area.box.max.lat) / 2.0,
                     (area.box.min.lon + area.box.max.lon) / 2.0);
}

struct ButtonLook {
  double radius = 7.0;
  float label_size = 14.0f;
  std::uint8_t style = kavra_ui::widget::button::style_ordinary;
};

// A fresh Button is built and painted on each call; nothing about it outlives the frame.
void paint_button(kavra_ui::app::DrawContext& ctx, Rect rect, std::string label, std::optional<std::string> tooltip,
                  ButtonLook look) {
  kavra_ui::widget::Button b;
  b.radius = look.radius;
  b.label = std::move(label);
  b.tooltip = std::move(tooltip);
  b.rect = rect;
  b.label_size = look.label_size;
  b.style = look.style;
  b.paint(ctx.scene, ctx.transform, ctx.text, ctx.theme);
}

// Small fills on the panel's card are cards of the background colour.
Theme inset_theme(const Theme& theme) {
  // Cards painted with this theme fill with the background colour rather than the surface colour.
  Theme inset = theme;
  inset.surface = theme.background;
  return inset;
}

constexpr std::string_view kClearAll = "Clear all";

// The foot's labels are measured in the semibold the buttons draw them in.
double semibold_width(TextRenderer& text, std::string_view label) {
  return text.measure(label, 13, std::nullopt, kavra_ui::text::weight::semibold).width;
}

// done < total is checked first, so a running download always shows progress. total 0 means
// nothing has started: an estimate of 500 tiles reports 500 × 18000 = 9,000,000 bytes.
std::string download_status(const TileLayer& tiles, const OfflineArea& area) {
  const std::uint32_t total = tiles.download_total;
  const std::uint32_t done = tiles.download_done;
  if (done < total) return fmt::format("Downloading {}/{} tiles…", done, total);
  if (total == 0) {
    const std::uint32_t estimate = count_region_tiles(area.box, area.z0, area.z1);
    return fmt::format("≈ {} tiles ({})", estimate, kavra_ui::format::bytes(std::uint64_t{estimate} * kBytesPerTile));
  }
  const std::uint32_t failed = tiles.download_failed;
  return fmt::format("Downloaded {} tiles{}", total, failed > 0 ? fmt::format(" ({} failed)", failed) : "");
}

// The scrim over the map and the card on it.
void paint_card(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout) {
  // A black scrim at 45% alpha covers the whole viewport before the card is drawn on it.
  fill_solid_rect(ctx.scene, ctx.transform, layout.scrim, Colour{0.0f, 0.0f, 0.0f, 0.45f});
  shadow_card(ctx.scene, ctx.transform, layout.card, ctx.theme, 16.0);
}

// The title, its close glyph and the search field's label.
void paint_heading(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout) {
  Scene& scene = ctx.scene;
  const Theme& theme = ctx.theme;
  draw_text_weighted_at(scene, ctx.text, ctx.transform, "Offline maps", theme.ink, layout.left, layout.title_top, 18,
                        kavra_ui::text::weight::bold);
  draw_text_centred(scene, ctx.text, ctx.transform, "✕", theme.ink_muted, layout.close.x0, layout.close.x1,
                    layout.close_glyph_top, 14);
  draw_text_weighted_at(scene, ctx.text, ctx.transform, "Area to download", theme.ink, layout.left,
                        layout.field_label_top, 13, kavra_ui::text::weight::semibold);
}

// The chosen area's name and detail, or a hint while none is chosen.
void paint_chosen_area(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout,
                       const std::optional<SearchHit>& selected) {
  // The layout leaves chosen_top unset when the line does not fit above the foot.
  if (!layout.chosen_top) return;
  Scene& scene = ctx.scene;
  TextRenderer& text = ctx.text;
  const double width = layout.right - layout.left;
  const double top = *layout.chosen_top;
  if (!selected) {
    draw_text_fitted(scene, text, ctx.transform, "Search a city or place above, or download the current view.",
                     ctx.theme.ink_muted, layout.left, top, 11.5, width);
    return;
  }
  // The detail starts 10 px after the name and gets at least 20 px of width even when the name
  // fills the line.
  const double name_w = text.measure(selected->name, 13, std::nullopt, kavra_ui::text::weight::semibold).width;
  draw_text_weighted_at(scene, text, ctx.transform, selected->name, ctx.theme.accent, layout.left, top, 13,
                        kavra_ui::text::weight::semibold);
  draw_text_fitted(scene, text, ctx.transform, selected->detail, ctx.theme.ink_muted, layout.left + name_w + 10.0, top,
                   11.5, std::max(width - name_w - 10.0, 20.0));
}

// The zoom levels the download covers, between the buttons that change them.
void paint_detail(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout, const OfflineArea& area) {
  if (!layout.detail) return;
  const OfflineDetailRow& row = *layout.detail;
  draw_text_weighted_at(ctx.scene, ctx.text, ctx.transform, "Detail (zoom levels)", ctx.theme.ink, layout.left,
                        row.label_top, 13, kavra_ui::text::weight::semibold);
  paint_button(ctx, row.less, "–", "Less detail", {.radius = 7.0, .label_size = 18.0f});
  paint_button(ctx, row.more, "+", "More detail", {.radius = 7.0, .label_size = 18.0f});
  draw_text_centred(ctx.scene, ctx.text, ctx.transform, fmt::format("z{}–z{}", area.z0, area.z1), ctx.theme.accent,
                    row.levels.x0, row.levels.x1, row.label_top, 13);
}

struct Progress {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
};

// The download's status line, its progress bar and the size of the tile cache.
void paint_download_state(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout, std::string_view status,
                          std::uint64_t cache_bytes, Progress progress) {
  Scene& scene = ctx.scene;
  const Affine& tf = ctx.transform;
  if (layout.status_top) {
    draw_text_at(scene, ctx.text, tf, status, ctx.theme.ink_muted, layout.left, *layout.status_top, 12);
  }
  if (layout.progress) {
    const Rect bar = *layout.progress;
    kavra_ui::surface::card(scene, tf, bar, inset_theme(ctx.theme), 4.0);
    if (progress.total > 0) {
      // Once any tile is done the fill is at least 4 px wide. 3 of 400 on a 392-px bar gives about
      // 2.9 px, drawn as 4.
      const double f = static_cast<double>(progress.done) / static_cast<double>(progress.total);
      if (f > 0.0) {
        fill_rounded_box(scene, tf, {bar.x0, bar.y0, bar.x0 + std::max(f * bar.width(), 4.0), bar.y1}, ctx.theme.accent,
                         4.0);
      }
    }
  }
  if (layout.cache_top) {
    draw_text_at(scene, ctx.text, tf, fmt::format("Cached on disk: {}", kavra_ui::format::bytes(cache_bytes)),
                 ctx.theme.ink, layout.left, *layout.cache_top, 12);
  }
}

// A bin: its lid, its handle, its sides and its bottom.
void paint_bin(kavra_ui::app::DrawContext& ctx, Point centre) {
  // Five strokes around the remove button's centre, drawn over a button whose label is empty.
  const double c = centre.x;
  const double cy = centre.y;
  const Colour ink = ctx.theme.danger;
  Scene& scene = ctx.scene;
  const Affine& tf = ctx.transform;
  stroke_segment(scene, tf, {.from = {c - 5.0, cy - 4.0}, .to = {c + 5.0, cy - 4.0}, .width = 1.6, .colour = ink});
  stroke_segment(scene, tf, {.from = {c - 2.0, cy - 6.5}, .to = {c + 2.0, cy - 6.5}, .width = 1.6, .colour = ink});
  stroke_segment(scene, tf, {.from = {c - 3.6, cy - 3.0}, .to = {c - 2.8, cy + 5.0}, .width = 1.6, .colour = ink});
  stroke_segment(scene, tf, {.from = {c + 3.6, cy - 3.0}, .to = {c + 2.8, cy + 5.0}, .width = 1.6, .colour = ink});
  stroke_segment(scene, tf, {.from = {c - 2.8, cy + 5.0}, .to = {c + 2.8, cy + 5.0}, .width = 1.6, .colour = ink});
}

// The saved areas that have a row, then how many more there are or that there are none.
void paint_saved_areas(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout,
                       const std::vector<DownloadedRegion>& regions,
                       const std::unordered_map<std::string, std::uint32_t>& cached) {
  Scene& scene = ctx.scene;
  TextRenderer& text = ctx.text;
  const Affine& tf = ctx.transform;
  const Theme& theme = ctx.theme;
  if (layout.areas_title_top) {
    draw_text_weighted_at(scene, text, tf, "Downloaded areas", theme.ink, layout.left, *layout.areas_title_top, 13,
                          kavra_ui::text::weight::semibold);
  }
  // Row i shows regions[i], so rows follow model.regions' order. Regions past the rows the layout
  // could fit are only counted below.
  for (std::size_t i = 0; i < layout.areas.size() && i < regions.size(); ++i) {
    const OfflineAreaRow& row = layout.areas[i];
    kavra_ui::surface::card(scene, tf, row.row, inset_theme(theme), 8.0);
    draw_text_fitted(scene, text, tf, regions[i].name, theme.ink, row.text_x, row.name_top, 13, row.text_width);
    draw_text_fitted(scene, text, tf, region_tiles_text(regions[i], cached), theme.ink_muted, row.text_x, row.tiles_top,
                     11, row.text_width);
    paint_button(ctx, row.remove, "", "Remove downloaded area", {.radius = 7.0, .label_size = 14.0f});
    paint_bin(ctx, row.remove_centre);
  }
  // The layout sets areas_foot_top only when there are no regions or some were left without a row,
  // and only if the line fits.
  if (!layout.areas_foot_top) return;
  if (regions.empty()) {
    draw_text_at(scene, text, tf, "No saved areas yet — search a place above to download it.", theme.ink_muted,
                 layout.left, *layout.areas_foot_top, 11.5);
  } else {
    // 7 regions with 4 rows shown gives "+3 more".
    draw_text_at(scene, text, tf, fmt::format("+{} more", regions.size() - layout.areas.size()), theme.ink_muted,
                 layout.left, *layout.areas_foot_top, 11);
  }
}

// Download, its label shortened to its room, and Clear all.
void paint_foot(kavra_ui::app::DrawContext& ctx, const OfflinePanelLayout& layout, std::string_view download_label) {
  // The label is shortened to the width the layout left inside the Download button.
  paint_button(ctx, layout.download,
               ellipsize(ctx.text, download_label, 13, layout.download_label_width, kavra_ui::text::weight::semibold),
               std::nullopt, {.radius = 9.0, .label_size = 13.0f, .style = kavra_ui::widget::button::style_main});
  paint_button(ctx, layout.clear, std::string(kClearAll), std::nullopt,
               {.radius = 9.0, .label_size = 13.0f, .style = kavra_ui::widget::button::style_destructive});
}

}  // namespace

// A plain primary press with no modifiers inside the field starts editing before the event is
// delivered. The field's rect comes from the layout stored by the last draw, so nothing starts
// before the first paint.
bool MapsApp::offline_panel_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx) {
  OfflinePanel& panel = offline_panel;
  if (kavra_ui::widget::is_primary_press(event) && ctx.modifiers == kavra_ui::input::Modifiers{} && panel.layout &&
      contains(panel.layout->field, pointer) && !panel.search.is_editing()) {
    panel.search.begin_edit();
  }
  const bool handled = kavra_ui::widget::deliver_with_scratch_scope(panel.search, event, ctx);

  // Any change to the text drops the chosen area. A non-empty query schedules a search; an
  // all-blank one clears the results and closes the suggestions at once.
  if (panel.search.text() != panel.query) {
    panel.query = panel.search.text();
    panel.selected.reset();
    if (!trim_unicode(panel.query).empty()) {
      panel.deadline = now() + kAreaSearchDelay;
    } else {
      panel.deadline.reset();
      panel.results.clear();
      panel.search.set_suggestions_open({});
    }
  }

  if (const auto outcome = panel.search.take_outcome()) {
    // The chosen suggestion is matched back to the first result with the same name. When none
    // matches, the selection stays as it was, but the pending deadline is still cleared.
    if (const auto* chosen = std::get_if<kavra_ui::widget::autocomplete::outcome::Chosen>(&*outcome)) {
      const auto hit = std::find_if(panel.results.begin(), panel.results.end(),
                                    [&](const SearchHit& h) { return h.name == chosen->label; });
      if (hit != panel.results.end()) {
        panel.selected = *hit;
        panel.search.set_text(hit->name);
        panel.query = hit->name;
      }
      panel.deadline.reset();
    }
    // Every outcome closes the search field, whether or not it chose a result.
    panel.search.close();
  }
  return handled;
}

void MapsApp::run_offline_action(const OfflineHitKind& kind, kavra_ui::app::State& state) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, offline_hit::Close>) {
          close_offline_panel(offline_panel);
        } else if constexpr (std::is_same_v<K, offline_hit::Detail>) {
          // Step added and clamped to 0–6: detail 6 with step +1 stays 6, and 0 with −1 stays 0.
          offline_panel.detail =
              static_cast<std::uint8_t>(std::clamp<std::int64_t>(offline_panel.detail + k.step, 0, kMaxDetail));
        } else if constexpr (std::is_same_v<K, offline_hit::Download>) {
          // Uses the same arguments draw_offline_panel passes, so the download covers the area and
          // levels the panel showed.
          const OfflineArea area = area_and_zoom(offline_panel, visible_bbox(), zoom_level(model.zoom), viewport);
          const std::uint32_t count = tiles.start_region_download(area.box, area.z0, area.z1);
          // The id is built from the box's corners to six decimals and the zoom range, so
          // downloading the same area and levels again gives the same id.
          DownloadedRegion region{
              .id = fmt::format("region:{:.6f}:{:.6f}:{:.6f}:{:.6f}:z{}-{}", area.box.min.lat, area.box.min.lon,
                                area.box.max.lat, area.box.max.lon, area.z0, area.z1),
              .name = area_name(model, area),
              .min = area.box.min,
              .max = area.box.max,
              .z0 = area.z0,
              .z1 = area.z1,
              .tiles = count};
          dispatch_action(state, AddRegion{std::move(region)});
          model.status = area.name ? fmt::format("Downloading {} tiles for {}…", count, *area.name)
                                   : fmt::format("Downloading {} tiles for offline use…", count);
        } else if constexpr (std::is_same_v<K, offline_hit::Region>) {
          const auto found = std::find_if(model.regions.begin(), model.regions.end(),
                                          [&](const DownloadedRegion& r) { return r.id == k.id; });
          // An id no longer in model.regions does nothing.
          if (found == model.regions.end()) return;
          const DownloadedRegion region = *found;
          // Collects every tile key used by the other regions. Removing a region then deletes only
          // the tiles no other saved region shares; a tile in two overlapping regions survives the
          // removal of either one.
          std::unordered_set<TileKey, TileKeyHash> kept;
          for (const auto& other : model.regions) {
            if (other.id == region.id) continue;
            for (const TileKey key : region_tile_keys(other)) kept.insert(key);
          }
          std::vector<TileKey> doomed = region_tile_keys(region);
          std::erase_if(doomed, [&](const TileKey& key) { return kept.contains(key); });
          const std::uint64_t freed = tiles.delete_region_tiles(doomed);
          // The cache size is re-read from the tile layer rather than reduced by `freed`.
          offline_panel.cache_bytes = tiles.tile_cache_size();
          offline_panel.cached_tiles.erase(region.id);
          dispatch_action(state, DeleteRegion{region.id});
          model.status = fmt::format("Removed “{}” · {} freed", region.name, kavra_ui::format::bytes(freed));
        } else if constexpr (std::is_same_v<K, offline_hit::ClearAll>) {
          const std::uint64_t freed = tiles.clear_tile_cache();
          // Every cached tile goes, so the size and the per-region counts reset without asking the
          // tile layer again.
          offline_panel.cache_bytes = 0;
          offline_panel.cached_tiles.clear();
          dispatch_action(state, ClearRegions{});
          model.status = fmt::format("Cleared {} of offline tiles", kavra_ui::format::bytes(freed));
        } else {
          // Fails to compile when a new alternative is added to OfflineHitKind without a branch
          // here.
          static_assert(std::is_same_v<K, offline_hit::None>);
        }
      },
      kind);
}

void MapsApp::show_offline_panel() {
  // The panel opens with the current cache size; the per-region counts are then taken from
  // model.regions.
  open_offline_panel(offline_panel, tiles.tile_cache_size());
  count_cached_area_tiles();
}

void MapsApp::count_cached_area_tiles() {
  offline_panel.cached_tiles.clear();
  for (const DownloadedRegion& region : model.regions) {
    // Regions whose count comes back empty get no entry and are shown without the incomplete note.
    if (const auto count = tiles.cached_tile_count(region_tile_keys(region))) {
      offline_panel.cached_tiles[region.id] = *count;
    }
  }
}

void MapsApp::draw_offline_panel(kavra_ui::app::DrawContext& ctx) {
  OfflinePanel& panel = offline_panel;
  // Cleared before the open check, so a closed panel leaves no stale hit areas behind.
  panel.offline_panel_hits.clear();
  if (!panel.open) return;

  const std::string download_label =
      panel.selected ? fmt::format("Download {}", panel.selected->name) : std::string("Download current view");
  // Laid out every frame from the viewport, the region count and the foot labels' semibold widths.
  const OfflinePanelLayout layout = offline_panel_layout({.viewport = viewport,
                                                          .spacing = Spacing{ctx.theme.spacing},
                                                          .text_scale = text_scale,
                                                          .areas = model.regions.size(),
                                                          .download_label = semibold_width(ctx.text, download_label),
                                                          .clear_label = semibold_width(ctx.text, kClearAll)});
  // Kept for offline_panel_event, which tests presses against layout->field.
  panel.layout = layout;
  const OfflineArea area = area_and_zoom(panel, visible_bbox(), zoom_level(model.zoom), viewport);

  paint_card(ctx, layout);
  // The heading through the saved areas are drawn inside a layer given layout.body. The foot is
  // drawn after the layer is popped.
  ctx.scene.push_layer({}, 1.0f, ctx.transform, layout.body);
  paint_heading(ctx, layout);
  // The field gets this frame's rect before it draws.
  panel.search.apply_layout_external(layout.field);
  panel.search.draw(ctx.scene, ctx.transform, ctx.text, ctx.theme, ctx.presence);
  paint_chosen_area(ctx, layout, panel.selected);
  paint_detail(ctx, layout, area);
  paint_download_state(ctx, layout, download_status(tiles, area), panel.cache_bytes,
                       {.done = tiles.download_done, .total = tiles.download_total});
  paint_saved_areas(ctx, layout, model.regions, panel.cached_tiles);
  ctx.scene.pop_layer();
  paint_foot(ctx, layout, download_label);
  // Built from the same layout that was just painted, so the hit areas match what is on screen.
  panel.offline_panel_hits = offline_panel_hits(layout, model.regions);

  // The suggestions lie over everything else: what they cover takes no press until they close,
  // and a press on them never reaches the card.
  panel.search.draw_overlay(ctx.scene, ctx.transform, ctx.text, ctx.theme, ctx.presence);
  if (const double list_h = panel.search.list_height(); list_h > 0.0) {
    const Rect list{layout.field.x0, layout.field.y1, layout.field.x1, layout.field.y1 + list_h};
    // Hits that strictly overlap the suggestion list are removed; touching edges do not count as
    // overlap. None hits and the hit as large as the scrim are kept.
    std::erase_if(panel.offline_panel_hits, [&](const OfflineHit& hit) {
      const bool covered =
          hit.rect.x0 < list.x1 && list.x0 < hit.rect.x1 && hit.rect.y0 < list.y1 && list.y0 < hit.rect.y1;
      return covered && !std::holds_alternative<offline_hit::None>(hit.kind) && hit.rect != layout.scrim;
    });
    // A None hit over the list catches presses there, so they trigger no panel action.
    panel.offline_panel_hits.push_back({list, offline_hit::None{}});
  }
}

}  // namespace maps::app
