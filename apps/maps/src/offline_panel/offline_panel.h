#pragma once
// The offline-maps panel: a modal card in which the user searches an area, chooses extra zoom
// levels, downloads its tiles and manages saved areas and the tile cache.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kavra_ui/scene/geometry.h"
#include "kavra_ui/widget/autocomplete.h"
#include "model/records.h"
#include "net/service_records.h"
#include "tiles/tile_key.h"

namespace maps {

namespace offline_hit {
struct Close {
  bool operator==(const Close&) const = default;
};
struct Detail {
  std::int8_t step = 0;  // +1 or -1
  bool operator==(const Detail&) const = default;
};
struct Download {
  bool operator==(const Download&) const = default;
};
struct Region {
  std::string id;
  bool operator==(const Region&) const = default;
};
struct ClearAll {
  bool operator==(const ClearAll&) const = default;
};
struct None {
  bool operator==(const None&) const = default;
};
}  // namespace offline_hit

using OfflineHitKind = std::variant<offline_hit::Close, offline_hit::Detail, offline_hit::Download, offline_hit::Region,
                                    offline_hit::ClearAll, offline_hit::None>;

struct OfflineHit {
  kavra_ui::scene::Rect rect;
  OfflineHitKind kind;
};

struct OfflineArea {
  std::optional<std::string> name;
  LatLonBox box;
  std::uint8_t z0 = 0;
  std::uint8_t z1 = 0;
  bool operator==(const OfflineArea&) const = default;
};

struct OfflineTarget {
  std::string label;
  std::string control_id;
  OfflineHitKind kind;
  kavra_ui::scene::Rect rect;
};

struct OfflinePanel {
  kavra_ui::widget::Autocomplete search;
  std::optional<kavra_ui::scene::Rect> field_rect;
  std::vector<SearchHit> results;
  std::string query;
  std::vector<OfflineHit> offline_panel_hits;
  std::optional<SearchHit> selected;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::uint64_t cache_bytes = 0;
  // Tiles of each saved area (by id) found in the cache when the panel opened or a download
  // ended: an area cut short (the program ended while it downloaded) has fewer than it lists.
  std::unordered_map<std::string, std::uint32_t> cached_tiles;
  bool open = false;
  std::uint8_t detail = 2;
};

OfflinePanel new_offline_panel(std::uint64_t cache_bytes);

void reset_offline_panel(OfflinePanel& panel);
// Opens the panel with the current size of the tile cache; typing goes to its field at once.
void open_offline_panel(OfflinePanel& panel, std::uint64_t cache_bytes);
void close_offline_panel(OfflinePanel& panel);
// One field suggestion per hit: its name, with its detail as secondary text when there is one.
std::vector<kavra_ui::widget::autocomplete::Suggestion> area_results_to_suggestions(const std::vector<SearchHit>& hits);

// The box and zoom levels a download covers: the chosen area fitted into the viewport, or the
// view box at the current zoom; `detail` more levels above the first, never past 19.
OfflineArea area_and_zoom(const OfflinePanel& panel, const LatLonBox& view_box, std::uint8_t zoom,
                          kavra_ui::scene::Rect viewport);
// What assistive technology and the shell can activate in the panel, from its last paint.
std::vector<OfflineTarget> offline_panel_targets(const OfflinePanel& panel);
// The box's corners in either order.
LatLonBox normalized_box(LatLon a, LatLon b);
std::vector<TileKey> region_tile_keys(const DownloadedRegion& region);

}  // namespace maps
