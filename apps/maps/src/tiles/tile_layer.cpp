/*
 * Holds the decoded basemap tiles in memory with their order of use, and keeps the state needed to
 * request missing tiles from a worker thread. Each frame, drawing reads images through loaded_tile
 * and nearest_loaded_ancestor and hands the missing keys to request_tiles. That call withdraws
 * stale fetches and sends new ones. poll_tile_replies later moves the answers into `tiles`, or
 * into `failures` with a doubling back-off. A change of style clears all of this and replaces the
 * worker. Offline downloads only count their answers, and tile ranges for a latitude/longitude box
 * come from the Web Mercator conversion at the end.
 */
#include "tiles/tile_layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geo/geo.h"
#include "tiles/tile_cache.h"
#include "tiles/tile_worker.h"

namespace maps {
namespace {

constexpr auto kFirstBackoff = std::chrono::seconds(2);
// Back-offs double from 2 s, giving 2, 4, 8 … 256 s, then stay at 300 s.
constexpr auto kMaxBackoff = std::chrono::seconds(300);
// Tiles that failed together end their back-offs a few milliseconds apart: one retry waits
// this much past the first for the others, so that they are asked for again together.
constexpr auto kRetryGathering = std::chrono::milliseconds(500);

std::filesystem::path style_dir_of(const std::filesystem::path& root, bool dark) {
  return root / (dark ? "dark" : "light");
}

void attach_worker(TileLayer& layer, bool dark) {
  // The old ends are dropped even when spawning fails. The layer is then left with no worker and
  // requests nothing.
  layer.requests.reset();
  layer.replies.reset();
  if (auto ends = spawn_tile_worker(layer.style_dir, tile_base_address(dark))) {
    layer.requests.emplace(std::move(ends->requests));
    layer.replies.emplace(std::move(ends->replies));
  }
}

struct TileRange {
  std::uint8_t z;
  TileColRow first;
  TileColRow last;
};

// The column and row span of the box at each zoom it covers.
std::vector<TileRange> box_ranges(const LatLonBox& box, std::uint8_t za, std::uint8_t zb) {
  // The zoom bounds may come in either order. When both are above kMaxTileZoom, lo exceeds hi and
  // no ranges result; for example, 20 and 21 give lo 20 and hi 19.
  std::uint8_t lo = std::min(za, zb);
  std::uint8_t hi = std::min(std::max(za, zb), kMaxTileZoom);
  std::vector<TileRange> ranges;
  for (unsigned z = lo; z <= hi; ++z) {
    auto zz = static_cast<std::uint8_t>(z);
    // The north-west corner takes the largest latitude because rows grow southward; the min/max
    // below orders the corners either way.
    TileColRow nw = latlon_to_tile(zz, box.max.lat, box.min.lon);
    TileColRow se = latlon_to_tile(zz, box.min.lat, box.max.lon);
    ranges.push_back({zz, {std::min(nw.x, se.x), std::min(nw.y, se.y)}, {std::max(nw.x, se.x), std::max(nw.y, se.y)}});
  }
  return ranges;
}

}  // namespace

TileLayer new_tile_layer() {
  TileLayer layer;
  if (auto root = tile_cache_root()) {
    layer.style_dir = style_dir_of(*root, false);
    layer.cache_root = std::move(root);
  }
  attach_worker(layer, false);
  return layer;
}

TileLayer tile_layer_without_worker() {
  TileLayer layer;
  layer.style_dir = tile_cache_root();
  return layer;
}

void TileLayer::set_dark_basemap(bool dark_style) {
  // Called every frame, so an unchanged flag must not clear anything.
  if (dark == dark_style) return;
  dark = dark_style;
  if (cache_root) style_dir = style_dir_of(*cache_root, dark);
  tiles.clear();
  lru.clear();
  pending.clear();
  failures.clear();
  retry_due.reset();
  // Dropping the old ends lets the old worker end and discards its queued answers.
  if (requests) attach_worker(*this, dark);
}

void TileLayer::request_tile(TileKey key) {
  if (!requests || tiles.contains(key) || pending.contains(key)) return;
  if (auto it = failures.find(key); it != failures.end() && it->second.retry_at > now()) return;
  // The key becomes pending only when the send succeeds, so a closed channel leaves the tile free
  // to be asked for again.
  if (requests->send(TileRequest{TileRequest::Fetch{key}})) pending.insert(key);
}

void TileLayer::request_tiles(std::span<const TileKey> keys) {
  retry_due.reset();
  // What the frame no longer shows is withdrawn before it is fetched: after a fast zoom the
  // worker serves the level on screen, not every level the zoom passed through.
  if (requests) {
    const std::unordered_set<TileKey, TileKeyHash> wanted(keys.begin(), keys.end());
    std::erase_if(pending, [&](TileKey key) {
      if (wanted.contains(key)) return false;
      requests->send(TileRequest{TileRequest::Withdraw{key}});
      return true;
    });
  }
  std::vector<TileClock::time_point> waiting;
  for (TileKey key : keys) {
    request_tile(key);
    // A key that still isn't pending with a worker present is in memory or still backing off; only
    // the backing-off ones have a time to gather.
    if (!requests || pending.contains(key)) continue;
    if (auto it = failures.find(key); it != failures.end() && it->second.retry_at > now()) {
      waiting.push_back(it->second.retry_at);
    }
  }
  if (waiting.empty()) return;
  const TileClock::time_point first = std::ranges::min(waiting);
  // For example, with retries at 10.0, 10.003, 10.2 and 12 s, due becomes 10.2 s. That gathers the
  // first three, and the one at 12 s waits for a later frame.
  TileClock::time_point due = first;
  for (TileClock::time_point at : waiting) {
    if (at <= first + kRetryGathering) due = std::max(due, at);
  }
  retry_due = due;
}

void TileLayer::poll_tile_replies() {
  if (!replies) return;
  std::vector<TileReply> ready;
  for (;;) {
    auto next = replies->try_recv();
    // Stops on an empty channel and a disconnected one alike.
    if (!std::holds_alternative<TileReply>(next)) break;
    ready.push_back(std::move(std::get<TileReply>(next)));
  }
  for (TileReply& reply : ready) {
    if (auto* progress = std::get_if<TileReply::DownloadProgress>(&reply.value)) {
      ++download_done;
      if (!progress->ok) ++download_failed;
    } else if (auto* failed = std::get_if<TileReply::Failed>(&reply.value)) {
      pending.erase(failed->key);
      const auto t = now();
      auto it = failures.find(failed->key);
      TileClock::duration backoff = it == failures.end()
                                        ? TileClock::duration(kFirstBackoff)
                                        : std::min<TileClock::duration>(it->second.backoff * 2, kMaxBackoff);
      failures.insert_or_assign(failed->key, TileFailure{t + backoff, backoff});
      // Expired entries are dropped first. If the map is still too big, all failures are
      // forgotten, so every failed tile may be asked for at once.
      if (failures.size() > kMaxTileFailures) {
        std::erase_if(failures, [t](const auto& entry) { return entry.second.retry_at <= t; });
        if (failures.size() > kMaxTileFailures) failures.clear();
      }
    } else {
      auto& loaded = std::get<TileReply::Loaded>(reply.value);
      pending.erase(loaded.key);
      failures.erase(loaded.key);
      if (loaded.rgba.size() > kTileBytes) continue;
      auto image = kavra_ui::Image::from_rgba(loaded.width, loaded.height, std::move(loaded.rgba));
      if (!image) continue;
      // `.second` is true only for a new key; a replaced image keeps its key's single place in
      // `lru` and is moved to the back.
      if (tiles.insert_or_assign(loaded.key, std::move(*image)).second) {
        lru.push_back(loaded.key);
      } else {
        touch_tile(loaded.key);
      }
      // Evicts from the front of `lru`, the least recently used, until at most kMaxTilesInMemory
      // remain.
      while (tiles.size() > kMaxTilesInMemory && !lru.empty()) {
        tiles.erase(lru.front());
        lru.pop_front();
      }
    }
  }
}

std::optional<kavra_ui::Image> TileLayer::loaded_tile(TileKey key) {
  auto it = tiles.find(key);
  if (it == tiles.end()) return std::nullopt;
  touch_tile(key);
  return it->second;
}

std::optional<std::pair<TileKey, std::uint8_t>> TileLayer::nearest_loaded_ancestor(TileKey key) {
  // The search goes up to 9 levels but never above level 0. Shifting x and y right by d gives the
  // parent d levels up.
  for (std::uint8_t d = 1; d <= 9 && d <= key.z; ++d) {
    TileKey up{static_cast<std::uint8_t>(key.z - d), key.x >> d, key.y >> d};
    if (tiles.contains(up)) {
      touch_tile(up);
      return std::pair{up, d};
    }
  }
  return std::nullopt;
}

void TileLayer::touch_tile(TileKey key) {
  // A linear search over at most the keys in memory.
  auto it = std::find(lru.begin(), lru.end(), key);
  if (it == lru.end()) return;
  lru.erase(it);
  lru.push_back(key);
}

std::uint32_t TileLayer::start_region_download(const LatLonBox& box, std::uint8_t za, std::uint8_t zb) {
  std::vector<TileKey> keys = tiles_in_box(box, za, zb);
  download_total = static_cast<std::uint32_t>(keys.size());
  download_done = 0;
  download_failed = 0;
  if (!requests) {
    // With no worker nothing is sent, so the download is counted as finished at once.
    download_done = download_total;
  } else {
    for (TileKey key : keys) requests->send(TileRequest{TileRequest::Download{key}});
  }
  return download_total;
}

TileColRow latlon_to_tile(std::uint8_t z, double lat, double lon) {
  const double n = std::exp2(static_cast<double>(z));
  // Latitude is clamped to kLatLimit so that tan and 1/cos stay finite. For example, at z 1, lat 0
  // and lon 0, n is 2, the column is floor(0.5 × 2) = 1 and the row is floor(0.5 × 2) = 1.
  const double phi = std::clamp(lat, -kLatLimit, kLatLimit) * kDegToRad;
  const double col = std::floor((lon + 180.0) / 360.0 * n);
  const double row = std::floor((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * n);
  // Longitude 180 would give column n, so cells are clamped to n - 1 and also to the uint32 range.
  const std::int64_t last = std::min<std::int64_t>(saturating_i64(n) - 1, std::numeric_limits<std::uint32_t>::max());
  auto clamp_cell = [last](double v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(saturating_i64(v), 0, last));
  };
  return {clamp_cell(col), clamp_cell(row)};
}

std::vector<TileKey> tiles_in_box(const LatLonBox& box, std::uint8_t za, std::uint8_t zb) {
  std::vector<TileKey> keys;
  for (const TileRange& r : box_ranges(box, za, zb)) {
    // 64-bit counters keep the `<=` loops from wrapping when a last cell is the uint32 maximum.
    for (std::uint64_t y = r.first.y; y <= r.last.y; ++y) {
      for (std::uint64_t x = r.first.x; x <= r.last.x; ++x) {
        keys.push_back({r.z, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
      }
    }
  }
  return keys;
}

// Counted from the ranges, so that estimating a large area allocates nothing.
std::uint32_t count_region_tiles(const LatLonBox& box, std::uint8_t za, std::uint8_t zb) {
  std::uint64_t total = 0;
  for (const TileRange& r : box_ranges(box, za, zb)) {
    // Each range's product is taken in 64 bits, and the result is clamped to the uint32 maximum on
    // return.
    total += (std::uint64_t{r.last.x} - r.first.x + 1) * (std::uint64_t{r.last.y} - r.first.y + 1);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

}  // namespace maps
