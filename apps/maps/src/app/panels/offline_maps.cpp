// The offline-maps panel on the application: its field's events, its actions (downloads and
// the tile cache through the tile layer, the saved areas through actions) and its painting.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "app/object/maps_app.h"
#include "app/paint/primitives.h"
#include "geo/geo.h"
#include "kavra_ui/format/bytes.h"
#include "kavra_ui/surface/surface.h"
#include "kavra_ui/text/text_metrics.h"
#include "kavra_ui/widget/button.h"
#include "kavra_ui/widget/event_scope.h"

namespace maps::app {

namespace {

using kavra_ui::widget::contains;

constexpr auto kAreaSearchDelay = std::chrono::milliseconds(280);
constexpr std::int64_t kMaxDetail = 6;
constexpr std::int64_t kMaxOfflineZoom = 19;
// What one cached tile takes on disk, roughly, for the size estimate before a download.
constexpr std::uint64_t kBytesPerTile = 18000;

std::uint8_t zoom_level(double zoom) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(rounded_i64(zoom), 0, kMaxOfflineZoom));
}

bool box_holds(const LatLonBox& box, LatLon p) {
  return p.lat >= box.min.lat && p.lat <= box.max.lat && p.lon >= box.min.lon && p.lon <= box.max.lon;
}

// An area whose download was cut short says so, with what the cache holds of it.
std::string region_tiles_text(const DownloadedRegion& region,
                              const std::unordered_map<std::string, std::uint32_t>& cached) {
  const auto found = cached.find(region.id);
  if (found != cached.end() && found->second < region.tiles) {
    return fmt::format("z{}–z{} · {} of {} tiles · incomplete", region.z0, region.z1, found->second, region.tiles);
  }
  return fmt::format("z{}–z{} · {} tiles", region.z0, region.z1, region.tiles);
}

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

}  // namespace

bool MapsApp::offline_panel_event(const kavra_ui::input::Event& event, const kavra_ui::input::EventContext& ctx) {
  OfflinePanel& panel = offline_panel;
  if (kavra_ui::widget::is_primary_press(event) && ctx.modifiers == kavra_ui::input::Modifiers{} && panel.field_rect &&
      contains(*panel.field_rect, pointer) && !panel.search.is_editing()) {
    panel.search.begin_edit();
  }
  const bool handled = kavra_ui::widget::deliver_with_scratch_scope(panel.search, event, ctx);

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
          offline_panel.detail =
              static_cast<std::uint8_t>(std::clamp<std::int64_t>(offline_panel.detail + k.step, 0, kMaxDetail));
        } else if constexpr (std::is_same_v<K, offline_hit::Download>) {
          const OfflineArea area =
              area_and_zoom(offline_panel, visible_bbox(), zoom_level(model.zoom), viewport);
          const std::uint32_t count = tiles.start_region_download(area.box, area.z0, area.z1);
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
          if (found == model.regions.end()) return;
          const DownloadedRegion region = *found;
          std::unordered_set<TileKey, TileKeyHash> kept;
          for (const auto& other : model.regions) {
            if (other.id == region.id) continue;
            for (const TileKey key : region_tile_keys(other)) kept.insert(key);
          }
          std::vector<TileKey> doomed = region_tile_keys(region);
          std::erase_if(doomed, [&](const TileKey& key) { return kept.contains(key); });
          const std::uint64_t freed = tiles.delete_region_tiles(doomed);
          offline_panel.cache_bytes = tiles.tile_cache_size();
          offline_panel.cached_tiles.erase(region.id);
          dispatch_action(state, DeleteRegion{region.id});
          model.status = fmt::format("Removed “{}” · {} freed", region.name, kavra_ui::format::bytes(freed));
        } else if constexpr (std::is_same_v<K, offline_hit::ClearAll>) {
          const std::uint64_t freed = tiles.clear_tile_cache();
          offline_panel.cache_bytes = 0;
          offline_panel.cached_tiles.clear();
          dispatch_action(state, ClearRegions{});
          model.status = fmt::format("Cleared {} of offline tiles", kavra_ui::format::bytes(freed));
        } else {
          static_assert(std::is_same_v<K, offline_hit::None>);
        }
      },
      kind);
}

void MapsApp::show_offline_panel() {
  open_offline_panel(offline_panel, tiles.tile_cache_size());
  count_cached_area_tiles();
}

void MapsApp::count_cached_area_tiles() {
  offline_panel.cached_tiles.clear();
  for (const DownloadedRegion& region : model.regions) {
    if (const auto count = tiles.cached_tile_count(region_tile_keys(region))) {
      offline_panel.cached_tiles[region.id] = *count;
    }
  }
}

void MapsApp::draw_offline_panel(kavra_ui::app::DrawContext& ctx) {
  OfflinePanel& panel = offline_panel;
  auto& hits = panel.offline_panel_hits;
  hits.clear();
  if (!panel.open) return;

  Scene& scene = ctx.scene;
  const Affine& tf = ctx.transform;
  TextRenderer& text = ctx.text;
  const Theme& theme = ctx.theme;
  const float ts = text_scale;
  const auto line = [&](float size) { return kavra_ui::text_metrics::line_height_px(size, ts); };
  const double P = Spacing{theme.spacing}.small();
  const double G = Spacing{theme.spacing}.medium();
  const double Q = Spacing{theme.spacing}.margin();
  const double R = Spacing{theme.spacing}.large();
  // Small fills on the panel's card are cards of the background colour.
  Theme inset_theme = theme;
  inset_theme.surface = theme.background;
  const std::size_t k = model.regions.size();
  const std::size_t shown = std::min<std::size_t>(k, 4);
  const std::uint32_t total = tiles.download_total;
  const std::uint32_t done = tiles.download_done;
  const std::uint32_t failed = tiles.download_failed;

  // 1. Scrim.
  fill_solid_rect(scene, tf, viewport, Colour{0.0f, 0.0f, 0.0f, 0.45f});
  hits.push_back({viewport, offline_hit::Close{}});

  // 2. Measures.
  const double fh = std::max(line(13) + 12.0, 36.0);
  const double th = std::max(line(18) + 8.0, 26.0);
  const double rh = std::max(line(13) + line(11) + 8.0, 34.0);
  const double bh = std::max(line(13) + 12.0, 38.0);
  double lh = line(11.5);
  if (k > 0) {
    lh = static_cast<double>(shown) * (rh + P) - P;
    if (k >= 5) lh += P + line(11.5);
  }

  // 3. Card. The area suggestions open over it (step 15), so it keeps its place and size while
  // they come and go. In a window too short for the content, Download and Clear all keep the
  // card's foot, and the lines above them that do not fit whole are left out.
  const double card_w = std::min(viewport.width() - 2.0 * R, 440.0);
  const double content = R + line(18) + P + line(13) + P + fh + P + line(13) + Q + th + P + line(12) + P + 8.0 + P +
                         line(12) + Q + line(13) + P + lh + Q + bh + R;
  const double card_h = std::min(std::ceil(content), viewport.height() - R);
  const double x0 = viewport.x0 + (viewport.width() - card_w) / 2.0;
  const double y0 = viewport.y0 + (viewport.height() - card_h) / 2.0;
  const Rect card{x0, y0, x0 + card_w, y0 + card_h};
  shadow_card(scene, tf, card, theme, 16.0);
  hits.push_back({card, offline_hit::None{}});
  const double left = card.x0 + R;
  const double right = card.x1 - R;
  const double cw = right - left;
  const double y = card.y0 + R;
  const double by = std::min(card.y0 + content - R - bh, card.y1 - R - bh);
  const double clip_bottom = by - P;
  const auto fits = [&](double bottom) { return bottom <= clip_bottom; };
  scene.push_layer({}, 1.0f, tf, Rect{card.x0, card.y0, card.x1, clip_bottom});

  // 4. Title and close glyph.
  draw_text_weighted_at(scene, text, tf, "Offline maps", theme.ink, left, y, 18, kavra_ui::text::weight::bold);
  const double close_top = y + (line(18) - th) / 2.0;
  draw_text_centred(scene, text, tf, "✕", theme.ink_muted, right - th, right, close_top + (th - 14.0 * ts) / 2.0 - 1.0,
                    14);
  hits.push_back({{right - th, close_top, right, close_top + th}, offline_hit::Close{}});

  // 5. Field label.
  const double y1 = y + line(18) + P;
  draw_text_weighted_at(scene, text, tf, "Area to download", theme.ink, left, y1, 13, kavra_ui::text::weight::semibold);

  // 6. The search field.
  const double y2 = y1 + line(13) + P;
  const Rect field{left, y2, right, y2 + fh};
  panel.field_rect = field;
  panel.search.apply_layout_external(field);
  panel.search.draw(scene, tf, text, theme, ctx.presence);

  // 7. The chosen area, or a hint.
  const double y3 = y2 + fh + P;
  if (fits(y3 + line(13)) && panel.selected) {
    const double name_w = text.measure(panel.selected->name, 13, std::nullopt, kavra_ui::text::weight::semibold).width;
    draw_text_weighted_at(scene, text, tf, panel.selected->name, theme.accent, left, y3, 13,
                          kavra_ui::text::weight::semibold);
    draw_text_fitted(scene, text, tf, panel.selected->detail, theme.ink_muted, left + name_w + 10.0, y3, 11.5,
                     std::max(cw - name_w - 10.0, 20.0));
  } else if (fits(y3 + line(13))) {
    draw_text_fitted(scene, text, tf, "Search a city or place above, or download the current view.", theme.ink_muted,
                     left, y3, 11.5, cw);
  }

  // 8. Detail row.
  const double y4 = y3 + line(13) + Q;
  const OfflineArea area = area_and_zoom(panel, visible_bbox(), zoom_level(model.zoom), viewport);
  if (fits(y4 + th)) {
    const double detail_top = y4 + (th - 13.0 * ts) / 2.0 - 1.0;
    draw_text_weighted_at(scene, text, tf, "Detail (zoom levels)", theme.ink, left, detail_top, 13,
                          kavra_ui::text::weight::semibold);
    const Rect less{right - 2.0 * th - 58.0, y4, right - th - 58.0, y4 + th};
    const Rect more{right - th, y4, right, y4 + th};
    paint_button(ctx, less, "–", "Less detail", {.radius = 7.0, .label_size = 18.0f});
    paint_button(ctx, more, "+", "More detail", {.radius = 7.0, .label_size = 18.0f});
    hits.push_back({less, offline_hit::Detail{-1}});
    hits.push_back({more, offline_hit::Detail{+1}});
    draw_text_centred(scene, text, tf, fmt::format("z{}–z{}", area.z0, area.z1), theme.accent, right - th - 58.0,
                      right - th, detail_top, 13);
  }

  // 9. Status line.
  std::string status;
  if (done < total) {
    status = fmt::format("Downloading {}/{} tiles…", done, total);
  } else if (total == 0) {
    const std::uint32_t estimate = count_region_tiles(area.box, area.z0, area.z1);
    status = fmt::format("≈ {} tiles ({})", estimate, kavra_ui::format::bytes(std::uint64_t{estimate} * kBytesPerTile));
  } else {
    status = fmt::format("Downloaded {} tiles{}", total, failed > 0 ? fmt::format(" ({} failed)", failed) : "");
  }
  const double y5 = y4 + th + P;
  if (fits(y5 + line(12))) draw_text_at(scene, text, tf, status, theme.ink_muted, left, y5, 12);

  // 10. Progress bar.
  const double y6 = y5 + line(12) + P;
  if (fits(y6 + 8.0)) {
    kavra_ui::surface::card(scene, tf, {left, y6, right, y6 + 8.0}, inset_theme, 4.0);
    if (total > 0) {
      const double f = static_cast<double>(done) / static_cast<double>(total);
      if (f > 0.0) fill_rounded_box(scene, tf, {left, y6, left + std::max(f * cw, 4.0), y6 + 8.0}, theme.accent, 4.0);
    }
  }

  // 11. Cache size.
  const double y7 = y6 + 8.0 + P;
  if (fits(y7 + line(12))) {
    draw_text_at(scene, text, tf, fmt::format("Cached on disk: {}", kavra_ui::format::bytes(panel.cache_bytes)),
                 theme.ink, left, y7, 12);
  }

  // 12–13. Saved areas: as many whole rows as the card has room for, the rest counted below
  // them on a line that fits whole too.
  const double y8 = y7 + line(12) + Q;
  if (fits(y8 + line(13))) {
    draw_text_weighted_at(scene, text, tf, "Downloaded areas", theme.ink, left, y8, 13,
                          kavra_ui::text::weight::semibold);
  }
  const double y9 = y8 + line(13) + P;
  const double more_h = P + line(11.5);
  double row_top = y9;
  std::size_t drawn = 0;
  for (; drawn < shown; ++drawn) {
    const DownloadedRegion& region = model.regions[drawn];
    const Rect row{left, row_top, right, row_top + rh};
    const bool last = drawn + 1 == k;
    if (!fits(row.y1 + (last ? 0.0 : more_h))) break;
    kavra_ui::surface::card(scene, tf, row, inset_theme, 8.0);
    const double cy = row_top + rh / 2.0;
    const double text_x = left + G;
    const double text_w = std::max(right - P - th - text_x - P, 40.0);
    const double name_top = row_top + (rh - line(13) - line(11)) / 2.0;
    draw_text_fitted(scene, text, tf, region.name, theme.ink, text_x, name_top, 13, text_w);
    draw_text_fitted(scene, text, tf, region_tiles_text(region, panel.cached_tiles), theme.ink_muted, text_x,
                     name_top + line(13), 11, text_w);
    const Rect bin{right - P - th, cy - th / 2.0, right - P, cy + th / 2.0};
    paint_button(ctx, bin, "", "Remove downloaded area", {.radius = 7.0, .label_size = 14.0f});
    const double c = (bin.x0 + bin.x1) / 2.0;
    stroke_segment(scene, tf, theme.danger, c - 5.0, cy - 4.0, c + 5.0, cy - 4.0, 1.6);
    stroke_segment(scene, tf, theme.danger, c - 2.0, cy - 6.5, c + 2.0, cy - 6.5, 1.6);
    stroke_segment(scene, tf, theme.danger, c - 3.6, cy - 3.0, c - 2.8, cy + 5.0, 1.6);
    stroke_segment(scene, tf, theme.danger, c + 3.6, cy - 3.0, c + 2.8, cy + 5.0, 1.6);
    stroke_segment(scene, tf, theme.danger, c - 2.8, cy + 5.0, c + 2.8, cy + 5.0, 1.6);
    hits.push_back({bin, offline_hit::Region{region.id}});
    row_top = row.y1 + P;
  }
  if (k > drawn && fits(row_top + line(11.5))) {
    draw_text_at(scene, text, tf, fmt::format("+{} more", k - drawn), theme.ink_muted, left, row_top, 11);
  } else if (k == 0 && fits(y9 + line(11.5))) {
    draw_text_at(scene, text, tf, "No saved areas yet — search a place above to download it.", theme.ink_muted, left,
                 y9, 11.5);
  }
  scene.pop_layer();

  // 14. Download and clear buttons. The label is measured in the semibold the button draws it
  // in, and shortened only where it would come nearer than P to the button's edges; on a
  // narrow card "Clear all" gives Download the room its own label leaves.
  const auto semibold = [&](std::string_view s) {
    return text.measure(s, 13, std::nullopt, kavra_ui::text::weight::semibold).width;
  };
  const double half = (cw - G) / 2.0;
  const std::string download_label =
      panel.selected ? fmt::format("Download {}", panel.selected->name) : std::string("Download current view");
  double download_w = half;
  if (semibold(download_label) > half - 2.0 * P) download_w = std::max(half, cw - G - semibold("Clear all") - 2.0 * G);
  const Rect download{left, by, left + download_w, by + bh};
  paint_button(ctx, download,
               ellipsize(text, download_label, 13, download_w - 2.0 * P, kavra_ui::text::weight::semibold),
               std::nullopt, {.radius = 9.0, .label_size = 13.0f, .style = kavra_ui::widget::button::style_main});
  hits.push_back({download, offline_hit::Download{}});
  const Rect clear{download.x1 + G, by, right, by + bh};
  paint_button(ctx, clear, "Clear all", std::nullopt,
               {.radius = 9.0, .label_size = 13.0f, .style = kavra_ui::widget::button::style_destructive});
  hits.push_back({clear, offline_hit::ClearAll{}});

  // 15. The suggestions lie over everything else: what they cover takes no press until they
  // close, and a press on them never reaches the card.
  panel.search.draw_overlay(scene, tf, text, theme, ctx.presence);
  if (const double list_h = panel.search.list_height(); list_h > 0.0) {
    const Rect list{field.x0, field.y1, field.x1, field.y1 + list_h};
    std::erase_if(hits, [&](const OfflineHit& hit) {
      const bool covered = hit.rect.x0 < list.x1 && list.x0 < hit.rect.x1 && hit.rect.y0 < list.y1 && list.y0 < hit.rect.y1;
      return covered && !std::holds_alternative<offline_hit::None>(hit.kind) && hit.rect != viewport;
    });
    hits.push_back({list, offline_hit::None{}});
  }
}

}  // namespace maps::app
