#pragma once
// The user-interface side of the basemap: decoded tiles in memory with their use order,
// tiles asked for and not yet answered, failed tiles backing off, the channel ends to the
// "maps-tiles" worker and the counters of an offline download. Used on one thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kavra_ui/image/image.h"
#include "kavra_ui/sync/channel.h"
#include "model/records.h"
#include "tiles/tile_key.h"

namespace maps {

inline constexpr std::size_t kMaxTilesInMemory = 512;
// The pixels of one decoded tile. An answer with more is dropped, so that the tiles in memory
// never hold more than kMaxTilesInMemory × kTileBytes (128 MiB), whatever the server sends.
inline constexpr std::size_t kTileBytes = std::size_t{kTileSide} * kTileSide * 4;
inline constexpr std::size_t kMaxTileFailures = 4096;
inline constexpr std::uint8_t kMaxTileZoom = 19;

using TileClock = std::chrono::steady_clock;

struct TileFailure {
  TileClock::time_point retry_at;
  TileClock::duration backoff;
};

struct TileLayer {
  std::unordered_map<TileKey, kavra_ui::Image, TileKeyHash> tiles;
  std::deque<TileKey> lru;  // keys of `tiles`, least recently used first
  std::unordered_set<TileKey, TileKeyHash> pending;
  std::unordered_map<TileKey, TileFailure, TileKeyHash> failures;
  std::optional<kavra_ui::sync::Sender<TileRequest>> requests;
  std::optional<kavra_ui::sync::Receiver<TileReply>> replies;
  std::optional<std::filesystem::path> cache_root;
  std::optional<std::filesystem::path> style_dir;  // none: no disk cache at all
  std::uint32_t download_total = 0;
  std::uint32_t download_done = 0;
  std::uint32_t download_failed = 0;
  bool dark = false;
  // When the last `request_tiles` should be repeated because a tile it could not ask for, as
  // it was backing off, may be asked for again; none when it skipped none.
  std::optional<TileClock::time_point> retry_due;
  // The one place the layer reads the monotonic clock; tests move time through it.
  std::function<TileClock::time_point()> now = [] { return TileClock::now(); };

  // Every frame, with the theme's flag: a change of style empties memory and restarts the
  // worker for the new style; the download counters stay.
  void set_dark_basemap(bool dark_style);
  // Sends a Fetch unless the tile is in memory, pending, backing off, or there is no worker.
  void request_tile(TileKey key);
  // The missing tiles of a frame: withdraws the pending tiles not among them, `request_tile`
  // for each, then `retry_due` for those skipped.
  void request_tiles(std::span<const TileKey> keys);
  // Takes every ready answer of the worker without waiting.
  void poll_tile_replies();
  // A hit counts as a use.
  std::optional<kavra_ui::Image> loaded_tile(TileKey key);
  // The first loaded ancestor up to 9 levels up, with its distance in levels; counts as a use.
  std::optional<std::pair<TileKey, std::uint8_t>> nearest_loaded_ancestor(TileKey key);
  void touch_tile(TileKey key);
  // Asks the worker to put every tile of the box into the disk cache; answers the count.
  std::uint32_t start_region_download(const LatLonBox& box, std::uint8_t za, std::uint8_t zb);

  // Disk-cache operations, on the user-interface thread while the worker may be writing.
  std::uint64_t tile_cache_size() const;
  // Empties memory and the download counters, removes the whole cache; answers its size.
  std::uint64_t clear_tile_cache();
  // Drops the keys from memory and their files from the current style; answers the bytes.
  std::uint64_t delete_region_tiles(std::span<const TileKey> keys);
  // How many of the keys have a file in the current style; none without a disk cache.
  std::optional<std::uint32_t> cached_tile_count(std::span<const TileKey> keys) const;
};

// A layer with a worker on the light style, cache root from the environment.
TileLayer new_tile_layer();
// A layer that never requests anything and whose downloads complete at once.
TileLayer tile_layer_without_worker();

struct TileColRow {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const TileColRow&) const = default;
};

TileColRow latlon_to_tile(std::uint8_t z, double lat, double lon);
// Zooms min(za, zb) up to min(max(za, zb), 19); row by row within each zoom.
std::vector<TileKey> tiles_in_box(const LatLonBox& box, std::uint8_t za, std::uint8_t zb);
std::uint32_t count_region_tiles(const LatLonBox& box, std::uint8_t za, std::uint8_t zb);

}  // namespace maps
