#pragma once
// The address of one 256-pixel basemap tile, and the messages between the tile layer and
// its worker thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace maps {

// The width and height of every basemap tile, in pixels.
inline constexpr std::uint32_t kTileSide = 256;

struct TileKey {
  std::uint8_t z = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const TileKey&) const = default;
};

struct TileKeyHash {
  std::size_t operator()(const TileKey& key) const noexcept {
    std::size_t h = std::hash<std::uint8_t>{}(key.z);
    h = h * 1099511628211u ^ std::hash<std::uint32_t>{}(key.x);
    h = h * 1099511628211u ^ std::hash<std::uint32_t>{}(key.y);
    return h;
  }
};

// Sent by the layer to its worker.
struct TileRequest {
  // Wanted for display: answered by Loaded or Failed.
  struct Fetch {
    TileKey key;
  };
  // Part of an offline area, must end up in the disk cache: answered by DownloadProgress.
  struct Download {
    TileKey key;
  };
  // The tile of an earlier Fetch is no longer wanted: dropped unanswered unless its fetch has
  // begun, and then answered as usual.
  struct Withdraw {
    TileKey key;
  };
  std::variant<Fetch, Download, Withdraw> value;
};

// Sent by the worker to its layer; one per request.
struct TileReply {
  // Straight RGBA, rows top to bottom.
  struct Loaded {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TileKey key;
  };
  struct Failed {
    TileKey key;
  };
  // Names no key: the layer only counts these.
  struct DownloadProgress {
    bool ok = false;
  };
  std::variant<Loaded, Failed, DownloadProgress> value;
};

}  // namespace maps
