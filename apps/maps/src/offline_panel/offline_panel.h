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

// The zoom levels' row: its label, the two buttons and the levels shown between them.
struct OfflineDetailRow {
  double label_top = 0.0;
  kavra_ui::scene::Rect less;
  kavra_ui::scene::Rect levels;
  kavra_ui::scene::Rect more;
};

// One saved area's row: its name over its tiles, and the button that removes it.
struct OfflineAreaRow {
  kavra_ui::scene::Rect row;
  double text_x = 0.0;
  double text_width = 0.0;
  double name_top = 0.0;
  double tiles_top = 0.0;
  kavra_ui::scene::Rect remove;
  kavra_ui::scene::Point remove_centre;  // where the bin glyph is drawn around
};

// Where each part of the open panel lies in one frame: computed once from the window, the text
// scale and the saved areas, then used to paint the panel, to hit-test presses on it and to
// describe it to assistive technology. In a window too short for the content, a line that does
// not fit whole above the foot's buttons has no place.
struct OfflinePanelLayout {
  kavra_ui::scene::Rect scrim;
  kavra_ui::scene::Rect card;
  kavra_ui::scene::Rect body;  // the card above its foot: what lies below it is clipped
  double left = 0.0;           // the column the card's lines are set in
  double right = 0.0;
  double title_top = 0.0;
  kavra_ui::scene::Rect close;
  double close_glyph_top = 0.0;
  double field_label_top = 0.0;
  kavra_ui::scene::Rect field;
  std::optional<double> chosen_top;  // the chosen area, or the hint
  std::optional<OfflineDetailRow> detail;
  std::optional<double> status_top;
  std::optional<kavra_ui::scene::Rect> progress;
  std::optional<double> cache_top;
  std::optional<double> areas_title_top;
  std::vector<OfflineAreaRow> areas;     // the first saved areas, as many as fit whole
  std::optional<double> areas_foot_top;  // how many more there are, or that there are none
  kavra_ui::scene::Rect download;
  double download_label_width = 0.0;  // the room for its label inside its padding
  kavra_ui::scene::Rect clear;
};

struct OfflinePanel {
  kavra_ui::widget::Autocomplete search;
  std::optional<OfflinePanelLayout> layout;  // of the last paint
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
// What a press on the laid-out panel does, back to front: the scrim closes it, the card takes
// what its controls do not, and each control (only the saved areas that have a row) its action.
std::vector<OfflineHit> offline_panel_hits(const OfflinePanelLayout& layout,
                                           const std::vector<DownloadedRegion>& regions);
// What assistive technology and the shell can activate in the panel, from its last paint.
std::vector<OfflineTarget> offline_panel_targets(const OfflinePanel& panel);
// The box's corners in either order.
LatLonBox normalized_box(LatLon a, LatLon b);
std::vector<TileKey> region_tile_keys(const DownloadedRegion& region);

}  // namespace maps
