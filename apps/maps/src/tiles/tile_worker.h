#pragma once
// The background half of the basemap: one "maps-tiles" thread per tile layer that serves
// requests one at a time from the disk cache or the tile service, and answers with
// decoded pixels. The tiles the view wants come first, in the order asked for; downloads
// run behind them; a tile withdrawn before its turn is not fetched.

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kavra_ui/sync/channel.h"
#include "net/http_client.h"
#include "tiles/tile_key.h"

namespace maps {

// The layer's ends of the two channels of one worker.
struct TileWorkerEnds {
  kavra_ui::sync::Sender<TileRequest> requests;
  kavra_ui::sync::Receiver<TileReply> replies;
};

// What the worker's HTTP client is built with, copied when the worker starts so that the
// thread shares nothing with the rest of the program.
using TileClientSettings = net::HttpClientSettings;

// The tile service's base address of a style: the endpoint, then "light_nolabels" or
// "dark_nolabels".
std::string tile_base_address(bool dark);

// Starts a detached worker for the style directory (none: nothing is cached); none when the
// thread could not be started.
std::optional<TileWorkerEnds> spawn_tile_worker(const std::optional<std::filesystem::path>& style_dir,
                                                const std::string& base_address);

// The worker's body: runs until its request channel is closed and drained, or until an
// answer can no longer be delivered.
void tile_worker(kavra_ui::sync::Receiver<TileRequest> requests, kavra_ui::sync::Sender<TileReply> replies,
                 std::optional<std::filesystem::path> style_dir, std::string base_address, TileClientSettings client);

// The logger of the target "maps::tiles".
std::shared_ptr<spdlog::logger> tiles_log();

std::string tile_url(TileKey key, const std::string& base_address);
// "z/x/y.png"
std::string tile_relative_path(TileKey key);

}  // namespace maps
