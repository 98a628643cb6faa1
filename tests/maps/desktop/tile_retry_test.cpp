// The real window against a local tile server that fails the first request for every tile
// and serves the next one, as when the network comes back: left alone, with no input, the
// window asks again once the back-off is over and shows the tiles.

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/png_encode.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include "maps/desktop/screen.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::filesystem::path maps_probe = support::built_program("tests/maps_probe");

// Nothing on the map or in the palettes has this colour.
constexpr unsigned long kTileColour = 0xd020a0;

std::vector<std::uint8_t> solid_tile() {
  kavra_test::PngSpec spec;
  spec.width = spec.height = 256;
  for (int i = 0; i < 256 * 256; ++i) spec.rows.insert(spec.rows.end(), {0xd0, 0x20, 0xa0});
  return kavra_test::encode_png(spec);
}

// Every tile's first request answers 503, later ones the solid tile; each request's instant
// is kept by tile.
class TileServer {
 public:
  TileServer() {
    server_.server().Get(R"(/(light|dark)_nolabels/(\d+/\d+/\d+)\.png)",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           std::lock_guard lock(mutex_);
                           auto& asks = asks_[req.matches[2]];
                           asks.push_back(Clock::now());
                           if (asks.size() == 1) {
                             res.status = 503;
                           } else {
                             res.set_content(std::string(png_.begin(), png_.end()), "image/png");
                           }
                         });
    server_.start();
  }
  std::string base_url() const { return server_.base_url(); }
  std::map<std::string, std::vector<Clock::time_point>> asks() const {
    std::lock_guard lock(mutex_);
    return asks_;
  }

 private:
  const std::vector<std::uint8_t> png_ = solid_tile();
  kavra_test::LocalHttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> asks_;
};

std::size_t tiles_asked_again(const TileServer& server) {
  const auto asks = server.asks();
  return static_cast<std::size_t>(
      std::ranges::count_if(asks, [](const auto& entry) { return entry.second.size() > 1; }));
}

TEST(MapsProbeUnderDisplay, AFailedTileIsAskedForAgainAfterItsBackOffAndDrawnWithoutInput) {
  support::TempDir dir{"kavra-tile-retry"};
  kavra_test::PrivateBus bus;
  support::VirtualDisplay display;
  TileServer server;
  support::ChildProcess maps(
      maps_probe, {},
      support::window_environment(display, bus.address(), dir.path(), {{"KAVRA_TEST_SERVICES", server.base_url()}}),
      dir.path());
  ASSERT_TRUE(support::wait_until(
      "the window to ask for its first tiles", [&] { return !server.asks().empty(); }, 30s))
      << maps.stderr_text();
  ASSERT_TRUE(support::wait_until(
      "a failed tile to be asked for again", [&] { return tiles_asked_again(server) > 0; }, 20s))
      << maps.stderr_text();
  // Not before its back-off (two seconds after the failure, which came after the first ask).
  for (const auto& [tile, asks] : server.asks()) {
    if (asks.size() > 1) {
      EXPECT_GE(asks[1] - asks[0], 2s) << tile;
    }
  }
  desktop_test::Screen screen(display.name());
  EXPECT_TRUE(support::wait_until(
      "a quarter of the screen to show the served tiles' colour",
      [&] {
        const auto pixels = screen.pixels();
        const auto tiled = std::ranges::count(pixels, kTileColour);
        return !pixels.empty() && static_cast<std::size_t>(tiled) * 4 >= pixels.size();
      },
      20s, 100ms))
      << maps.stderr_text();
  maps.signal(SIGTERM);
  EXPECT_EQ(maps.wait_for(10s), 0) << maps.stderr_text();
}

}  // namespace
