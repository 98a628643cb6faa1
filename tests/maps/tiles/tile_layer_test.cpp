// The layer against a worker stand-in: the test holds the worker's ends of real channels
// and moves the layer's clock by hand.
#include "tiles/tile_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/temp_dir.h"

namespace maps {
namespace {

using namespace std::chrono_literals;
using kavra_ui::sync::Receiver;
using kavra_ui::sync::Sender;
using kavra_ui::sync::TryRecvError;

// A 1 × 1 opaque grey tile; `shade` lets a second load of the same key be told apart from the
// first.
TileReply loaded_reply(TileKey key, std::uint8_t shade = 0) {
  return {TileReply::Loaded{{shade, shade, shade, 255}, 1, 1, key}};
}
TileReply failed_reply(TileKey key) { return {TileReply::Failed{key}}; }

// Gives the layer real channels whose far ends the test holds: what the layer sends appears in
// worker_requests, and what the test sends into worker_replies reaches the layer only through
// poll_tile_replies.
class TileLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    layer.cache_root = dir.path();
    layer.style_dir = dir.path() / "light";
    auto [request_tx, request_rx] = kavra_ui::sync::channel<TileRequest>();
    auto [reply_tx, reply_rx] = kavra_ui::sync::channel<TileReply>();
    layer.requests.emplace(std::move(request_tx));
    layer.replies.emplace(std::move(reply_rx));
    worker_requests.emplace(std::move(request_rx));
    worker_replies.emplace(std::move(reply_tx));
    // The lambda reads the `clock` member at each call, so assigning `clock` moves the layer's
    // time at once.
    layer.now = [this] { return clock; };
  }

  // Every request the layer sent since the last call.
  std::vector<TileRequest> sent() {
    // Drains the queue until try_recv yields something other than a TileRequest, whether because
    // the queue is empty or because the sender is gone.
    std::vector<TileRequest> out;
    for (;;) {
      auto next = worker_requests->try_recv();
      if (!std::holds_alternative<TileRequest>(next)) return out;
      out.push_back(std::get<TileRequest>(std::move(next)));
    }
  }

  // Requests the key and answers whether a Fetch for it went out.
  bool fetch_sent(TileKey key) {
    // Anything but exactly one request counts as a test failure, and the answer is false unless
    // that request is a Fetch for `key`.
    layer.request_tile(key);
    auto requests = sent();
    if (requests.empty()) return false;
    EXPECT_EQ(requests.size(), 1u);
    auto* fetch = std::get_if<TileRequest::Fetch>(&requests.front().value);
    return fetch && fetch->key == key;
  }

  // Polling straight after the send makes the layer handle the reply before the next line of the
  // test runs.
  void answer(TileReply reply) {
    ASSERT_TRUE(worker_replies->send(std::move(reply)));
    layer.poll_tile_replies();
  }

  // The Fetch is drained and thrown away so that later calls to sent() see only what comes after
  // it.
  void load(TileKey key) {
    layer.request_tile(key);
    sent();
    answer(loaded_reply(key));
  }

  support::TempDir dir;
  // Built without a worker; SetUp then installs the test's channel ends in place of one.
  TileLayer layer = tile_layer_without_worker();
  std::optional<Receiver<TileRequest>> worker_requests;
  std::optional<Sender<TileReply>> worker_replies;
  // Starts 1000 hours past the epoch, so times set earlier than the start, such as t0 - 1s below,
  // still fall after it.
  TileClock::time_point clock = TileClock::time_point{} + 1000h;
};

TEST_F(TileLayerTest, RequestsOnceUntilAnswered) {
  const TileKey key{14, 8718, 5685};
  EXPECT_TRUE(fetch_sent(key));
  EXPECT_TRUE(layer.pending.contains(key));
  EXPECT_FALSE(fetch_sent(key));  // pending
  answer(loaded_reply(key));
  EXPECT_FALSE(layer.pending.contains(key));
  EXPECT_FALSE(fetch_sent(key));  // in memory
  ASSERT_TRUE(layer.loaded_tile(key).has_value());
  EXPECT_EQ(layer.loaded_tile(key)->pixels(), (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST_F(TileLayerTest, BackoffDoublesFromTwoSecondsAndCapsAtFiveMinutes) {
  const TileKey key{10, 1, 2};
  // The wait doubles from 2 s to 256 s; the next doubling, 512 s, is capped at 300 s, and every
  // wait after that stays at the cap.
  const std::vector<std::chrono::seconds> waits{2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s};
  ASSERT_TRUE(fetch_sent(key));
  for (std::size_t n = 0; n < waits.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "failure " << n + 1);
    answer(failed_reply(key));
    EXPECT_FALSE(layer.pending.contains(key));
    EXPECT_EQ(layer.failures.at(key).backoff, waits[n]);
    const auto failed_at = clock;
    // One millisecond before the deadline no Fetch goes out; at the deadline itself one does, so
    // the deadline is inclusive.
    clock = failed_at + waits[n] - 1ms;
    EXPECT_FALSE(fetch_sent(key));
    clock = failed_at + waits[n];
    EXPECT_TRUE(fetch_sent(key));
  }
  answer(loaded_reply(key));
  // A successful load removes the key's failure entry, so a later failure starts again from 2 s.
  EXPECT_FALSE(layer.failures.contains(key));
}

// A frame's missing tiles: those still backing off say when the frame should ask again. Tiles
// that failed within half a second of the first are waited for too, so one wake asks for all.
TEST_F(TileLayerTest, AFramesSkippedTilesSayWhenToAskAgain) {
  // Deadlines: a at t0 + 2s, b at t0 + 2.3s, c at t0 + 2.9s and `away` at t0 + 1s. b falls within
  // half a second of a, so one wake at b's deadline serves both; c is 900 ms after a, so it gets a
  // wake of its own.
  const TileKey a{14, 1, 1}, b{14, 2, 1}, c{14, 3, 1}, fresh{14, 4, 1}, away{14, 9, 9};
  const auto t0 = clock;
  for (const auto& [key, failed_at] : {std::pair{a, t0}, {b, t0 + 300ms}, {c, t0 + 900ms}, {away, t0 - 1s}}) {
    ASSERT_TRUE(fetch_sent(key));
    clock = failed_at;
    answer(failed_reply(key));
  }
  clock = t0 + 1s;
  const std::vector<TileKey> frame{a, b, c, fresh};
  layer.request_tiles(frame);
  ASSERT_EQ(sent().size(), 1u);  // only the fresh tile; `away` is not in the frame
  EXPECT_EQ(layer.retry_due, t0 + 2s + 300ms);

  clock = t0 + 2s + 300ms;
  layer.request_tiles(frame);
  EXPECT_EQ(sent().size(), 2u);  // a and b
  EXPECT_EQ(layer.retry_due, t0 + 2s + 900ms);

  clock = t0 + 2s + 900ms;
  layer.request_tiles(frame);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(layer.retry_due, std::nullopt);  // everything in the frame is asked for

  // The switch of basemap style clears the failures and with them any wake.
  answer(failed_reply(a));
  layer.set_dark_basemap(true);
  EXPECT_EQ(layer.retry_due, std::nullopt);
}

// Without a worker nothing is asked for, so nothing is waited for either.
TEST(TileLayerWithoutWorker, SkippedTilesWaitForNothing) {
  // The entry's deadline lies an hour ahead, yet with no worker retry_due stays empty.
  TileLayer layer = tile_layer_without_worker();
  const TileKey key{14, 1, 1};
  layer.failures[key] = {TileClock::now() + 1h, 2s};
  layer.request_tiles(std::vector<TileKey>{key});
  EXPECT_EQ(layer.retry_due, std::nullopt);
}

TEST_F(TileLayerTest, FailureMapAboveLimitDropsExpiredEntriesFirst) {
  // Replies for keys never requested are still recorded as failures; these first 2048 fail at the
  // start time, so their 2 s deadlines lie behind the clock after the 3 s step.
  for (std::uint32_t i = 0; i < 2048; ++i) answer(failed_reply({12, i, 0}));
  clock += 3s;  // the first half's deadlines have passed
  for (std::uint32_t i = 0; i < 2048; ++i) answer(failed_reply({12, i, 1}));
  ASSERT_EQ(layer.failures.size(), 4096u);
  // The 4097th entry goes over the limit, the 2048 expired entries are dropped, and 2048 + 1
  // remain.
  answer(failed_reply({12, 0, 2}));
  EXPECT_EQ(layer.failures.size(), 2049u);
  EXPECT_FALSE(layer.failures.contains({12, 5, 0}));
  EXPECT_TRUE(layer.failures.contains({12, 5, 1}));
  EXPECT_TRUE(layer.failures.contains({12, 0, 2}));
}

TEST_F(TileLayerTest, FailureMapAboveLimitWithAllBackingOffEmpties) {
  for (std::uint32_t i = 0; i < 4096; ++i) answer(failed_reply({12, i, 0}));
  ASSERT_EQ(layer.failures.size(), 4096u);
  // When no entry has expired, going over the limit empties the whole map, the new failure
  // included.
  answer(failed_reply({12, 0, 1}));
  EXPECT_TRUE(layer.failures.empty());
  EXPECT_TRUE(fetch_sent({12, 7, 0}));  // back-off starts over
}

// The three kinds of use that must each move a tile to the recent end of the LRU list.
enum class Use { Drawn, FoundAsAncestor, LoadedAgain };

class TileEviction : public TileLayerTest, public testing::WithParamInterface<Use> {};

// After 512 loads the cache is full with tile 0 at the old end. {19, 1, 1} shifted one level up is
// {18, 0, 0}, and an unrequested Loaded reply for a key already held replaces it, so each branch
// uses tile 0 and the 513th load evicts tile 1 instead.
TEST_P(TileEviction, EvictsTheLeastRecentlyUsedTile) {
  // Tile 0 is the oldest; a use of any kind must protect it from the 513th load.
  for (std::uint32_t i = 0; i < 512; ++i) load({18, i, 0});
  const TileKey oldest{18, 0, 0};
  switch (GetParam()) {
    case Use::Drawn: ASSERT_TRUE(layer.loaded_tile(oldest).has_value()); break;
    case Use::FoundAsAncestor:
      ASSERT_EQ(layer.nearest_loaded_ancestor({19, 1, 1}), (std::pair<TileKey, std::uint8_t>{oldest, 1}));
      break;
    case Use::LoadedAgain: answer(loaded_reply(oldest, 9)); break;
  }
  load({18, 512, 0});
  EXPECT_EQ(layer.tiles.size(), 512u);
  EXPECT_EQ(layer.lru.size(), 512u);
  EXPECT_TRUE(layer.tiles.contains(oldest));
  EXPECT_FALSE(layer.tiles.contains({18, 1, 0}));
  EXPECT_EQ(layer.lru.front(), (TileKey{18, 2, 0}));
  EXPECT_EQ(layer.lru.back(), (TileKey{18, 512, 0}));
}

INSTANTIATE_TEST_SUITE_P(Uses, TileEviction, testing::Values(Use::Drawn, Use::FoundAsAncestor, Use::LoadedAgain));

TEST_F(TileLayerTest, WrongLengthPixelsAreDroppedWithoutBackoff) {
  const TileKey key{5, 3, 3};
  ASSERT_TRUE(fetch_sent(key));
  // Three bytes cannot fill a 1 × 1 tile, which needs four; the reply is dropped without counting
  // as a failure, so the key may be fetched again at once.
  answer({TileReply::Loaded{{1, 2, 3}, 1, 1, key}});
  EXPECT_FALSE(layer.tiles.contains(key));
  EXPECT_FALSE(layer.pending.contains(key));
  EXPECT_FALSE(layer.failures.contains(key));
  EXPECT_TRUE(fetch_sent(key));
}

// Whatever the worker answers, the pixels in memory stay within 512 tiles of 256 × 256.
TEST_F(TileLayerTest, TilesInMemoryStayWithinTheirByteBound) {
  const auto bytes_in_memory = [&] {
    std::size_t total = 0;
    for (const auto& [key, image] : layer.tiles) total += image.pixels().size();
    return total;
  };
  // A 4096 × 4096 tile is far above the per-tile size and is refused, so `tiles` stays empty after
  // three of them.
  const auto huge = [](TileKey key) {
    return TileReply{TileReply::Loaded{std::vector<std::uint8_t>(std::size_t{4096} * 4096 * 4, 7), 4096, 4096, key}};
  };
  const auto tile = [](TileKey key) {
    return TileReply{TileReply::Loaded{std::vector<std::uint8_t>(kTileBytes, 7), kTileSide, kTileSide, key}};
  };
  for (std::uint32_t i = 0; i < 3; ++i) answer(huge({12, i, 9}));
  EXPECT_TRUE(layer.tiles.empty());
  // Every hundredth reply is oversized: six are refused and 594 fit, of which only the newest 512
  // stay. {12, 500, 0} is one of the refused ones, so it is missing although it came late.
  for (std::uint32_t i = 0; i < 600; ++i) {
    answer(i % 100 == 0 ? huge({12, i, 0}) : tile({12, i, 0}));
    ASSERT_LE(bytes_in_memory(), kMaxTilesInMemory * kTileBytes);
  }
  EXPECT_EQ(layer.tiles.size(), kMaxTilesInMemory);
  EXPECT_EQ(layer.lru.size(), kMaxTilesInMemory);
  EXPECT_FALSE(layer.tiles.contains({12, 500, 0}));
}

// A tile the frame no longer shows is withdrawn from the worker and asked for again, should
// it come back into view.
TEST_F(TileLayerTest, TilesThatLeftTheFrameAreWithdrawn) {
  const TileKey stays{16, 1, 1}, leaves{16, 2, 1}, arrives{15, 0, 0};
  layer.request_tiles(std::vector<TileKey>{stays, leaves});
  ASSERT_EQ(sent().size(), 2u);
  // A Withdraw for `leaves` goes out before the Fetch for `arrives`, and `leaves` leaves the
  // pending set.
  layer.request_tiles(std::vector<TileKey>{stays, arrives});
  auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<TileRequest::Withdraw>(requests[0].value));
  EXPECT_EQ(std::get<TileRequest::Withdraw>(requests[0].value).key, leaves);
  ASSERT_TRUE(std::holds_alternative<TileRequest::Fetch>(requests[1].value));
  EXPECT_EQ(std::get<TileRequest::Fetch>(requests[1].value).key, arrives);
  EXPECT_EQ(layer.pending, (std::unordered_set<TileKey, TileKeyHash>{stays, arrives}));

  // An answer the worker had begun before the withdrawal is still taken.
  answer(loaded_reply(leaves));
  EXPECT_TRUE(layer.tiles.contains(leaves));
  // An empty frame withdraws both pending keys, so two requests go out, and `arrives` can then be
  // fetched anew.
  layer.request_tiles(std::vector<TileKey>{});
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_TRUE(layer.pending.empty());
  EXPECT_TRUE(fetch_sent(arrives));
}

TEST_F(TileLayerTest, SendToAGoneWorkerLeavesNoPendingKey) {
  // Dropping the receiver makes the layer's send fail, and the key is not left marked pending.
  worker_requests.reset();
  layer.request_tile({3, 1, 1});
  EXPECT_TRUE(layer.pending.empty());
}

TEST_F(TileLayerTest, RepliesAreTakenInArrivalOrder) {
  const TileKey key{7, 1, 1};
  ASSERT_TRUE(fetch_sent(key));
  // The failure comes first and the load second, so the load wins and clears the failure entry.
  // Both progress replies count as done, and only the one carrying false counts as failed, giving
  // 2 and 1.
  worker_replies->send(failed_reply(key));
  worker_replies->send(loaded_reply(key));
  worker_replies->send({TileReply::DownloadProgress{true}});
  worker_replies->send({TileReply::DownloadProgress{false}});
  layer.poll_tile_replies();
  EXPECT_TRUE(layer.tiles.contains(key));
  EXPECT_FALSE(layer.failures.contains(key));
  EXPECT_EQ(layer.download_done, 2u);
  EXPECT_EQ(layer.download_failed, 1u);
}

TEST_F(TileLayerTest, StyleSwitchEmptiesMemoryKeepsCountersAndDropsOldAnswers) {
  load({4, 1, 1});
  ASSERT_TRUE(fetch_sent({4, 2, 2}));
  answer(failed_reply({4, 3, 3}));
  // The rectangle's corners, with 10 as both zoom levels, queue Download requests that the old
  // worker never takes.
  layer.start_region_download({{48.1, 11.5}, {48.2, 11.6}}, 10, 10);
  ASSERT_TRUE(worker_replies->send({TileReply::DownloadProgress{true}}));
  layer.poll_tile_replies();
  ASSERT_TRUE(worker_replies->send(loaded_reply({4, 2, 2})));  // not yet taken

  // Switching style empties the tiles, the LRU list, the pending set and the failures, points
  // style_dir at "dark", keeps the download counters and starts a new worker on fresh channels.
  layer.set_dark_basemap(true);
  EXPECT_TRUE(layer.dark);
  EXPECT_EQ(layer.style_dir, dir.path() / "dark");
  EXPECT_TRUE(layer.tiles.empty());
  EXPECT_TRUE(layer.lru.empty());
  EXPECT_TRUE(layer.pending.empty());
  EXPECT_TRUE(layer.failures.empty());
  EXPECT_EQ(layer.download_done, 1u);
  EXPECT_GT(layer.download_total, 0u);

  // The loaded reply sent before the switch was on the old channel and is never taken; the old
  // reply receiver is gone, so sending now fails.
  layer.poll_tile_replies();
  EXPECT_TRUE(layer.tiles.empty());
  EXPECT_FALSE(worker_replies->send(loaded_reply({4, 1, 1})));
  EXPECT_FALSE(sent().empty());  // the download requests the old worker never served
  EXPECT_EQ(std::get<TryRecvError>(worker_requests->try_recv()), TryRecvError::Disconnected);
  EXPECT_TRUE(layer.requests.has_value());  // a worker of the new style took over
  EXPECT_TRUE(layer.replies.has_value());
}

TEST_F(TileLayerTest, SameStyleAgainChangesNothing) {
  load({4, 1, 1});
  // Asking for the current style changes nothing: the tile stays and the old reply channel still
  // accepts sends.
  layer.set_dark_basemap(false);
  EXPECT_TRUE(layer.tiles.contains({4, 1, 1}));
  EXPECT_TRUE(worker_replies->send(failed_reply({4, 1, 1})));  // still the same worker
}

TEST_F(TileLayerTest, RegionDownloadSendsEveryKeyInListOrder) {
  const LatLonBox box{{48.10, 11.50}, {48.16, 11.62}};
  const std::vector<TileKey> keys = tiles_in_box(box, 12, 13);
  // The zoom levels are passed high first yet give the same count as tiles_in_box(box, 12, 13), so
  // their order does not matter.
  EXPECT_EQ(layer.start_region_download(box, 13, 12), keys.size());
  EXPECT_EQ(layer.download_total, keys.size());
  EXPECT_EQ(layer.download_done, 0u);
  std::vector<TileKey> asked;
  // Each request is a Download, and the keys arrive in the same order as tiles_in_box lists them.
  for (const TileRequest& r : sent()) asked.push_back(std::get<TileRequest::Download>(r.value).key);
  EXPECT_EQ(asked, keys);
}

TEST(TileLayerWithoutWorker, RequestsNothingAndCompletesDownloadsAtOnce) {
  TileLayer layer = tile_layer_without_worker();
  // Without a cache root a download completes at once with done equal to total, and a style switch
  // neither changes style_dir nor starts a worker.
  EXPECT_FALSE(layer.cache_root.has_value());
  layer.request_tile({3, 1, 1});
  EXPECT_TRUE(layer.pending.empty());
  EXPECT_EQ(layer.start_region_download({{0, 0}, {1, 1}}, 8, 9), count_region_tiles({{0, 0}, {1, 1}}, 8, 9));
  EXPECT_EQ(layer.download_done, layer.download_total);
  EXPECT_GT(layer.download_total, 0u);
  const auto style = layer.style_dir;
  layer.set_dark_basemap(true);
  EXPECT_EQ(layer.style_dir, style);
  EXPECT_FALSE(layer.requests.has_value());
}

struct AncestorCase {
  TileKey key;
  std::uint8_t loaded_z;
  // An empty value means no ancestor should be found.
  std::optional<std::uint8_t> levels_up;
};

class NearestAncestor : public TileLayerTest, public testing::WithParamInterface<AncestorCase> {};

TEST_P(NearestAncestor, LooksUpAtMostNineLevels) {
  const AncestorCase& c = GetParam();
  // Shifting x and y right by d climbs d levels: {3, 5, 6} climbs to {0, 0, 0} at d = 3 and to {2,
  // 1, 1} at d = 1.
  const std::uint8_t d = c.key.z - c.loaded_z;
  const TileKey ancestor{c.loaded_z, c.key.x >> d, c.key.y >> d};
  load(ancestor);
  auto found = layer.nearest_loaded_ancestor(c.key);
  if (!c.levels_up) {
    EXPECT_FALSE(found.has_value());
  } else {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first, ancestor);
    EXPECT_EQ(found->second, *c.levels_up);
  }
}

// From z 15, a tile at z 6 lies nine levels up and is found; z 5 lies ten levels up and is not. A
// tile at z 15 is the key itself and does not count as an ancestor.
INSTANTIATE_TEST_SUITE_P(Cases, NearestAncestor,
                         testing::Values(AncestorCase{{3, 5, 6}, 0, 3}, AncestorCase{{3, 5, 6}, 2, 1},
                                         AncestorCase{{15, 17436, 11370}, 6, 9},
                                         AncestorCase{{15, 17436, 11370}, 5, std::nullopt},
                                         AncestorCase{{15, 17436, 11370}, 15, std::nullopt}));

TEST_F(TileLayerTest, NearestAncestorPrefersTheClosest) {
  load({0, 0, 0});
  load({2, 1, 1});
  // {4, 5, 6} climbs to {2, 1, 1} in two levels and to {0, 0, 0} in four; the nearer one wins.
  EXPECT_EQ(layer.nearest_loaded_ancestor({4, 5, 6}), (std::pair<TileKey, std::uint8_t>{{2, 1, 1}, 2}));
}

struct CellCase {
  std::uint8_t z;
  double lat, lon;
  TileColRow cell;
};

class LatLonToTile : public testing::TestWithParam<CellCase> {};

TEST_P(LatLonToTile, MatchesTable) {
  const CellCase& c = GetParam();
  EXPECT_EQ(latlon_to_tile(c.z, c.lat, c.lon), c.cell);
}

// At zoom 5 there are 32 columns and rows. Latitudes ±90 clamp to rows 0 and 31, longitude 180 and
// the out-of-range 400 clamp to column 31, and NaN inputs give cell {0, 0}.
INSTANTIATE_TEST_SUITE_P(Cases, LatLonToTile,
                         testing::Values(CellCase{0, 48.1, 11.5, {0, 0}}, CellCase{0, -89, 179, {0, 0}},
                                         CellCase{14, 48.1371, 11.5754, {8718, 5685}}, CellCase{5, 90, 0, {16, 0}},
                                         CellCase{5, -90, 0, {16, 31}}, CellCase{5, 0, 180, {31, 16}},
                                         CellCase{5, 0, -180, {0, 16}}, CellCase{5, 0, 400, {31, 16}},
                                         CellCase{5, std::nan(""), std::nan(""), {0, 0}}));

struct BoxCase {
  std::uint8_t za, zb;
  std::vector<std::uint8_t> zooms;
};

class TilesInBox : public testing::TestWithParam<BoxCase> {};

TEST_P(TilesInBox, CoversTheZoomLevelsRowByRow) {
  const BoxCase& c = GetParam();
  const LatLonBox box{{48.13, 11.56}, {48.14, 11.58}};
  // Keys must run zoom by zoom, and within a zoom left to right along a row and then down to the
  // next row.
  const std::vector<TileKey> keys = tiles_in_box(box, c.za, c.zb);
  std::vector<std::uint8_t> zooms;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (zooms.empty() || zooms.back() != keys[i].z) zooms.push_back(keys[i].z);
    if (i > 0 && keys[i].z == keys[i - 1].z) {
      const bool next_in_row = keys[i].y == keys[i - 1].y && keys[i].x == keys[i - 1].x + 1;
      const bool next_row = keys[i].y == keys[i - 1].y + 1 && keys[i].x <= keys[i - 1].x;
      EXPECT_TRUE(next_in_row || next_row) << "at " << i;
    }
  }
  EXPECT_EQ(zooms, c.zooms);
  EXPECT_EQ(count_region_tiles(box, c.za, c.zb), keys.size());
}

// Zoom levels given high first are swapped, levels above 19 are dropped, a range lying wholly
// above 19 gives no keys, and 0 to 0 gives the single level 0.
INSTANTIATE_TEST_SUITE_P(Cases, TilesInBox,
                         testing::Values(BoxCase{16, 12, {12, 13, 14, 15, 16}},
                                         BoxCase{12, 25, {12, 13, 14, 15, 16, 17, 18, 19}}, BoxCase{20, 22, {}},
                                         BoxCase{0, 0, {0}}));

TEST(TilesInBoxRange, ListsBothCornersInclusive) {
  const LatLonBox box{{48.13, 11.56}, {48.14, 11.58}};
  // The north-west corner comes from the box's north latitude and west longitude, the south-east
  // corner from the opposite pair.
  TileColRow nw = latlon_to_tile(16, 48.14, 11.56);
  TileColRow se = latlon_to_tile(16, 48.13, 11.58);
  const auto keys = tiles_in_box(box, 16, 16);
  ASSERT_EQ(keys.size(), std::size_t{se.x - nw.x + 1} * (se.y - nw.y + 1));
  EXPECT_EQ(keys.front(), (TileKey{16, nw.x, nw.y}));
  EXPECT_EQ(keys.back(), (TileKey{16, se.x, se.y}));
}

TEST(TilesInBoxRange, AntimeridianBoxGoesTheLongWayRound) {
  // The west edge at 170 lies east of the east edge at -170, so the listing runs across the whole
  // row rather than across the antimeridian.
  const LatLonBox box{{0.5, 170}, {1, -170}};
  const auto keys = tiles_in_box(box, 3, 3);
  // Columns 0 (at -170) up to 7 (at 170): the whole row.
  EXPECT_EQ(keys.size(), 8u);
}

TEST(CountRegionTiles, HugeAreaCountsWithoutListing) {
  const LatLonBox world{{-85, -180}, {85, 180}};
  // The count over zooms 0 to 19 of nearly the whole world stops at UINT32_MAX instead of going
  // past it.
  EXPECT_EQ(count_region_tiles(world, 0, 19), UINT32_MAX);
}

}  // namespace
}  // namespace maps
