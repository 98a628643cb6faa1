/*
 * Keeps the offline-maps panel's state in one OfflinePanel that opening and closing reset through
 * reset_offline_panel, while the tile-cache size and detail level stay. After a paint stores the
 * layout, offline_panel_hits turns it into back-to-front hit rects, and offline_panel_targets
 * turns the stored layout and those hits into labelled controls for the shell. area_and_zoom
 * derives the box and zoom range a download covers, and region_tile_keys lists a saved area's
 * tiles over its zoom range.
 */
#include "offline_panel/offline_panel.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "geo/geo.h"
#include "tiles/tile_layer.h"

namespace maps {

namespace {

// Caps both the fitted first level and the last level of a download.
constexpr std::uint8_t kMaxOfflineZoom = 19;

// Zero-size rects are not offered as targets.
bool positive_area(const kavra_ui::scene::Rect& r) { return r.width() * r.height() > 0.0; }

// The label and control id of a hit the shell can activate; none for the card and the scrim.
std::optional<std::pair<std::string, std::string>> target_of(const OfflineHitKind& kind) {
  using Named = std::optional<std::pair<std::string, std::string>>;
  // Close and None fall through to nullopt; the close control is added from the layout's ✕ rect
  // instead.
  return std::visit(
      [](const auto& k) -> Named {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, offline_hit::Detail>) {
          // The step's sign picks the button: +1 is the one that adds a level.
          if (k.step > 0) return std::pair{"Increase download detail", "maps.offline.zoom-in"};
          return std::pair{"Decrease download detail", "maps.offline.zoom-out"};
        } else if constexpr (std::is_same_v<K, offline_hit::Download>) {
          return std::pair{"Download selected area", "maps.offline.download"};
        } else if constexpr (std::is_same_v<K, offline_hit::Region>) {
          // The region id keeps each row's control distinct: id "a1" gives
          // "maps.offline.region:a1:delete".
          return std::pair{std::string("Delete downloaded area"), fmt::format("maps.offline.region:{}:delete", k.id)};
        } else if constexpr (std::is_same_v<K, offline_hit::ClearAll>) {
          return std::pair{"Clear offline map cache", "maps.offline.clear"};
        } else {
          return std::nullopt;
        }
      },
      kind);
}

}  // namespace

// detail starts at 2, so a first download covers its starting level and two more.
OfflinePanel new_offline_panel(std::uint64_t cache_bytes) {
  return OfflinePanel{
      .search = kavra_ui::widget::Autocomplete("maps_download_search", "Search a city or place to download", 14.0f),
      .layout = std::nullopt,
      .results = {},
      .query = {},
      .offline_panel_hits = {},
      .selected = std::nullopt,
      .deadline = std::nullopt,
      .cache_bytes = cache_bytes,
      .cached_tiles = {},
      .open = false,
      .detail = 2};
}

// Clears only the search, results, selection, deadline and layout; detail, cache_bytes,
// cached_tiles and hits are left as they are.
void reset_offline_panel(OfflinePanel& panel) {
  panel.search.set_text("");
  panel.search.close();
  panel.search.set_suggestions_open({});
  panel.query.clear();
  panel.results.clear();
  panel.deadline.reset();
  panel.selected.reset();
  panel.layout.reset();
}

void open_offline_panel(OfflinePanel& panel, std::uint64_t cache_bytes) {
  panel.open = true;
  panel.cache_bytes = cache_bytes;
  // The new cache size is set before the reset, and editing starts after it, so the field opens
  // empty with the caret in it.
  reset_offline_panel(panel);
  panel.search.begin_edit();
}

void close_offline_panel(OfflinePanel& panel) {
  panel.open = false;
  reset_offline_panel(panel);
  // Old rects are dropped so a closed panel answers no press.
  panel.offline_panel_hits.clear();
}

std::vector<kavra_ui::widget::autocomplete::Suggestion> area_results_to_suggestions(
    const std::vector<SearchHit>& hits) {
  std::vector<kavra_ui::widget::autocomplete::Suggestion> suggestions;
  suggestions.reserve(hits.size());
  for (const auto& hit : hits) {
    // An empty detail becomes no secondary text rather than an empty one.
    suggestions.push_back({hit.name, hit.detail.empty() ? std::nullopt : std::optional<std::string>(hit.detail)});
  }
  return suggestions;
}

// Latitude and longitude are sorted apart: (48.2, 11.3) and (48.1, 11.7) give min (48.1, 11.3),
// max (48.2, 11.7).
LatLonBox normalized_box(LatLon a, LatLon b) {
  return {.min = {std::min(a.lat, b.lat), std::min(a.lon, b.lon)},
          .max = {std::max(a.lat, b.lat), std::max(a.lon, b.lon)}};
}

OfflineArea area_and_zoom(const OfflinePanel& panel, const LatLonBox& view_box, std::uint8_t zoom,
                          kavra_ui::scene::Rect viewport) {
  OfflineArea area;
  if (panel.selected) {
    area.box = normalized_box(panel.selected->bbox.min, panel.selected->bbox.max);
    const std::array<LatLon, 4> corners{area.box.min, LatLon{area.box.min.lat, area.box.max.lon}, area.box.max,
                                        LatLon{area.box.max.lat, area.box.min.lon}};
    // The viewport is taken as at least 400×300 with 40 of padding, so a tiny or zero-size
    // viewport still fits a usable level; if no fit is found, level 12 is used.
    const auto fit = fit_zoom(corners, std::max(viewport.width(), 400.0), std::max(viewport.height(), 300.0), 40.0);
    const std::int64_t level = fit ? rounded_i64(fit->zoom) : 12;
    // The rounded fit is clamped into 0..19 before narrowing to a byte.
    area.z0 = static_cast<std::uint8_t>(std::clamp<std::int64_t>(level, 0, kMaxOfflineZoom));
    area.name = panel.selected->name;
  } else {
    area.box = view_box;
    // Without a selection the current view and zoom are used as given.
    area.z0 = zoom;
  }
  // z1 is z0 plus detail, capped: z0 18 with detail 2 gives 20, so 19.
  area.z1 = static_cast<std::uint8_t>(std::min<unsigned>(area.z0 + unsigned{panel.detail}, kMaxOfflineZoom));
  return area;
}

std::vector<OfflineHit> offline_panel_hits(const OfflinePanelLayout& layout,
                                           const std::vector<DownloadedRegion>& regions) {
  // Order is back to front: scrim, then the card that swallows presses between controls, then the
  // controls drawn on it.
  std::vector<OfflineHit> hits{{layout.scrim, offline_hit::Close{}},
                               {layout.card, offline_hit::None{}},
                               {layout.close, offline_hit::Close{}}};
  if (layout.detail) {
    hits.push_back({layout.detail->less, offline_hit::Detail{-1}});
    hits.push_back({layout.detail->more, offline_hit::Detail{+1}});
  }
  // Only regions with a laid-out row get a hit; any past the rows that fit get none.
  for (std::size_t i = 0; i < layout.areas.size() && i < regions.size(); ++i) {
    hits.push_back({layout.areas[i].remove, offline_hit::Region{regions[i].id}});
  }
  hits.push_back({layout.download, offline_hit::Download{}});
  hits.push_back({layout.clear, offline_hit::ClearAll{}});
  return hits;
}

std::vector<OfflineTarget> offline_panel_targets(const OfflinePanel& panel) {
  std::vector<OfflineTarget> targets;
  if (panel.layout && positive_area(panel.layout->field)) {
    // The field carries kind None: it is named for assistive technology but has no panel action.
    targets.push_back({"Area to download", "maps.offline.search", offline_hit::None{}, panel.layout->field});
  }
  // The card's ✕ stands for closing: the scrim behind the card closes too, but is no control.
  if (panel.layout && positive_area(panel.layout->close)) {
    targets.push_back({"Close offline maps", "maps.offline.close", offline_hit::Close{}, panel.layout->close});
  }
  for (const auto& hit : panel.offline_panel_hits) {
    if (!positive_area(hit.rect)) continue;
    auto named = target_of(hit.kind);
    if (!named) continue;
    // The first hit with a control id wins; a later one with the same id, such as two rows of one
    // region id, is dropped.
    const bool seen = std::any_of(targets.begin(), targets.end(),
                                  [&](const OfflineTarget& t) { return t.control_id == named->second; });
    if (!seen) targets.push_back({std::move(named->first), std::move(named->second), hit.kind, hit.rect});
  }
  return targets;
}

std::vector<TileKey> region_tile_keys(const DownloadedRegion& region) {
  // Corners are sorted first, then every tile from z0 through z1 is listed.
  return tiles_in_box(normalized_box(region.min, region.max), region.z0, region.z1);
}

}  // namespace maps
