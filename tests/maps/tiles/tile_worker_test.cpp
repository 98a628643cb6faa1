// The worker against a real tile server on 127.0.0.1 that counts its requests, with the
// cache in a fresh directory.
#include "tiles/tile_worker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "net/http.h"
#include "net/service_settings.h"
#include "support/file_mode.h"
#include "support/local_http_server.h"
#include "support/png_encode.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tiles/png_decode.h"
#include "tiles/tile_cache.h"
#include "tiles/tile_layer.h"

namespace maps {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes; a missing file gives an empty vector because the stream
// fails, so a comparison against a tile fails rather than throws.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Plants a file as anyone could, directories made as needed.
void put_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

using support::mode_of;

// About 50 KB that inflate to 64 MiB of pixels.
const Bytes& huge_png() {
  // Encoded once, on first call, and shared by every test that uses it; 4096 × 4096 pixels × 4
  // bytes is the 64 MiB of decoded pixels.
  static const Bytes png = kavra_test::solid_rgba_png(4096, 4096, 9, 9, 9);
  return png;
}

// A basemap tile of one colour at the size tiles have.
Bytes tile_png(std::uint8_t shade) { return kavra_test::solid_rgba_png(256, 256, shade, shade, shade); }

// Threads of this process with the given name.
int threads_named(std::string_view name) {
  // Each entry of /proc/self/task is one thread of this process, and its comm file holds that
  // thread's name; Linux truncates these names to 15 characters, so a name compared here must fit
  // in that.
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// Polls every 2 ms for up to 10 s and reports whether the condition came true. The condition is
// tried before any sleep, so one that is already true returns at once, and a condition with side
// effects, such as requesting a tile, runs on every poll.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Sets a variable, or removes it when given null, for the object's lifetime; on destruction it
// puts back the old value, or removes the variable again if there was none.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object. setenv copies the
  // value, so the value need only last through this constructor.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  // Empty when the variable was unset at construction, which makes the destructor unset it again.
  std::optional<std::string> old_;
};

// Fixture that runs a local HTTP server answering from a route table the test fills, with a gate
// that can stall every answer; for the length of each test it points the service settings' tile
// address at this server.
class TileServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The pattern matches every path, so each request passes through this one handler: first the
    // gate, then a lookup in routes.
    server.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::unique_lock gate(gate_mutex);
        // The predicate ends the wait as soon as the gate opens; after 10 s the handler goes on
        // even if it is still held.
        gate_open.wait_for(gate, 10s, [this] { return !held; });
      }
      // The route is looked up only after the gate, so a route changed while the server was held
      // is the one served.
      std::lock_guard lock(mutex);
      auto it = routes.find(req.path);
      // Paths with no route answer 404 with no body.
      if (it == routes.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      // Every routed answer is labelled a PNG whatever its status or bytes, so a test controls a
      // failure through status and body alone.
      res.set_content(std::string(it->second.second.begin(), it->second.second.end()), "image/png");
    });
    server.start();
    // The settings are saved before the tile address is changed and restored in TearDown, so
    // changes a test makes, such as a new timeout, don't reach the next test.
    saved = net::service_settings();
    net::service_settings().tiles = server.base_url();
  }
  void TearDown() override { net::service_settings() = saved; }

  // Replaces any earlier answer for the path; the mutex keeps the server thread from reading the
  // table while it changes.
  void route(const std::string& path, int status, Bytes body) {
    std::lock_guard lock(mutex);
    routes[path] = {status, std::move(body)};
  }
  // While held, the server answers nothing (for at most 10 s): requests queue behind the one
  // it is serving.
  void hold() {
    std::lock_guard gate(gate_mutex);
    held = true;
  }
  // held is cleared under the gate mutex before the notify, so both a handler that wakes and one
  // just arriving see the gate open.
  void release() {
    {
      std::lock_guard gate(gate_mutex);
      held = false;
    }
    gate_open.notify_all();
  }
  // Counts every recorded request whose target equals the path, repeats included.
  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == path;
    return n;
  }

  // dir is constructed first and is this test's own directory; mutex guards routes, and gate_mutex
  // guards held, which gate_open signals.
  support::TempDir dir;
  kavra_test::LocalHttpServer server;
  std::mutex mutex;
  std::map<std::string, std::pair<int, Bytes>> routes;
  std::mutex gate_mutex;
  std::condition_variable gate_open;
  bool held = false;
  net::ServiceSettings saved;
};

// Fixture with a tile worker already spawned against the server; the worker caches into the light
// style directory under the test directory.
class TileWorkerTest : public TileServerTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because it is what makes tile_base_address point at the local
    // server.
    TileServerTest::SetUp();
    ends = spawn_tile_worker(style_dir(), tile_base_address(false));
    ASSERT_TRUE(ends.has_value());
  }

  std::filesystem::path style_dir() const { return dir.path() / "light"; }
  std::filesystem::path file_of(TileKey key) const { return style_dir() / tile_relative_path(key); }

  // Sends one request and waits up to 20 s for a reply. Whatever reply comes next is taken as the
  // answer, so a test using ask keeps one request in flight at a time.
  TileReply ask(TileRequest request) {
    EXPECT_TRUE(ends->requests.send(std::move(request)));
    auto reply = ends->replies.recv_until(std::chrono::steady_clock::now() + 20s);
    if (!reply) throw std::runtime_error("worker gave no answer");
    return std::move(*reply);
  }
  TileReply fetch(TileKey key) { return ask({TileRequest::Fetch{key}}); }
  bool download(TileKey key) {
    // std::get throws if the worker answers a download with any other kind of reply, and the throw
    // fails the test.
    return std::get<TileReply::DownloadProgress>(ask({TileRequest::Download{key}}).value).ok;
  }

  std::optional<TileWorkerEnds> ends;
  // key and path name the same tile: zoom 14, x 8718, y 5685, under the light style's address.
  const TileKey key{14, 8718, 5685};
  const std::string path = "/light_nolabels/14/8718/5685.png";
  // A valid, fully opaque 256 × 256 tile, used as the good answer.
  const Bytes png = kavra_test::solid_rgba_png(256, 256, 200, 100, 50, 255);
};

// A relative path is zoom/x/y.png, and a URL is a base address with that path appended; the light
// and dark bases differ only in the segment after the tiles setting.
TEST(TileAddresses, FollowTheStyleAndKey) {
  EXPECT_EQ(tile_relative_path({14, 8718, 5685}), "14/8718/5685.png");
  EXPECT_EQ(tile_url({14, 8718, 5685}, "https://tiles.test/light_nolabels"),
            "https://tiles.test/light_nolabels/14/8718/5685.png");
  const std::string base = net::service_settings().tiles;
  EXPECT_EQ(tile_base_address(false), base + "/light_nolabels");
  EXPECT_EQ(tile_base_address(true), base + "/dark_nolabels");
}

// The first fetch decodes the downloaded tile and writes its exact bytes to the cache. The second
// fetch is served from that file, so the server sees one request in all, and that request carries
// the library's user agent.
TEST_F(TileWorkerTest, FetchDownloadsOnceThenServesFromTheCache) {
  route(path, 200, png);
  auto first = fetch(key);
  auto* loaded = std::get_if<TileReply::Loaded>(&first.value);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->key, key);
  EXPECT_EQ(loaded->width, 256u);
  EXPECT_EQ(loaded->height, 256u);
  EXPECT_EQ(loaded->rgba, decode_png_rgba(png)->rgba);
  EXPECT_EQ(read_file(file_of(key)), png);

  auto second = fetch(key);
  ASSERT_TRUE(std::holds_alternative<TileReply::Loaded>(second.value));
  EXPECT_EQ(requests_for(path), 1u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].user_agent, net::user_agent());
}

// Both settings change only after SetUp has spawned the worker. The fetches must still succeed
// despite the 1 ms timeout, and each must carry the agent read before the contact URL changed.
TEST_F(TileWorkerTest, ClientKeepsTheSettingsOfTheWorkersStart) {
  const std::string agent = net::user_agent();
  net::service_settings().contact_url = "https://changed.test/contact";
  net::service_settings().tile_timeout = 1ms;
  const TileKey other{14, 8719, 5685};
  route(path, 200, png);
  route("/light_nolabels/14/8719/5685.png", 200, png);
  ASSERT_TRUE(std::holds_alternative<TileReply::Loaded>(fetch(key).value));
  ASSERT_TRUE(std::holds_alternative<TileReply::Loaded>(fetch(other).value));
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.user_agent, agent);
}

// The cached text is not a PNG, so the tile is asked of the server once and the file is
// overwritten with the good bytes.
TEST_F(TileWorkerTest, CachedFileThatIsNotAPngIsFetchedAgainAndReplaced) {
  put_file(file_of(key), "<html>not a tile</html>");
  route(path, 200, png);
  ASSERT_TRUE(std::holds_alternative<TileReply::Loaded>(fetch(key).value));
  EXPECT_EQ(requests_for(path), 1u);
  EXPECT_EQ(read_file(file_of(key)), png);
}

// A 404 answer is a failed fetch that writes nothing, even when its body is a valid tile. A
// download of the same key accepts that body and caches it, which takes a second request.
TEST_F(TileWorkerTest, NotFoundWithAPngBodyFailsAFetchButCountsForADownload) {
  route(path, 404, png);
  auto reply = fetch(key);
  ASSERT_TRUE(std::holds_alternative<TileReply::Failed>(reply.value));
  EXPECT_EQ(std::get<TileReply::Failed>(reply.value).key, key);
  EXPECT_FALSE(std::filesystem::exists(file_of(key)));

  EXPECT_TRUE(download(key));
  EXPECT_EQ(read_file(file_of(key)), png);
  EXPECT_EQ(requests_for(path), 2u);
}

// An existing file is enough for a download to report success: its content is not checked and the
// server is not asked.
TEST_F(TileWorkerTest, DownloadOfACachedTileAsksNothing) {
  put_file(file_of(key), "present, content unexamined");
  EXPECT_TRUE(download(key));
  EXPECT_TRUE(server.requests().empty());
}

// Each body must fail both a fetch and a download and leave no file. The bodies are bytes that
// aren't a PNG, 9 MiB of zeros, half of a PNG, and PNGs of any size but 256 × 256, including the
// 64 MiB one.
TEST_F(TileWorkerTest, BodiesThatAreNotTilesFailAndAreNotWritten) {
  struct Case {
    const char* name;
    Bytes body;
  };
  const Bytes garbage(500, 'x');
  // 9u << 20 is 9 × 1,048,576 bytes, that is 9 MiB.
  const Bytes oversized(9u << 20, 0);
  Bytes truncated = png;
  truncated.resize(truncated.size() / 2);
  for (const Case& c : {Case{"garbage", garbage}, Case{"oversized", oversized}, Case{"truncated", truncated},
                        Case{"4096 x 4096", huge_png()}, Case{"257 x 256", kavra_test::solid_rgba_png(257, 256, 1, 2, 3)},
                        Case{"256 x 255", kavra_test::solid_rgba_png(256, 255, 1, 2, 3)},
                        Case{"1 x 1", kavra_test::solid_rgba_png(1, 1, 1, 2, 3)}}) {
    SCOPED_TRACE(c.name);
    // The route is replaced on each round; since each round checks that no file was written, none
    // is left over for the next round.
    route(path, 200, c.body);
    EXPECT_TRUE(std::holds_alternative<TileReply::Failed>(fetch(key).value));
    EXPECT_FALSE(download(key));
    EXPECT_FALSE(std::filesystem::exists(file_of(key)));
  }
}

// A 9 MiB cached file is not decoded; instead the tile is fetched and the file is replaced with
// the good bytes.
TEST_F(TileWorkerTest, OversizedCachedFileIsNotReadButFetchedAgain) {
  put_file(file_of(key), std::string(9u << 20, '\0'));
  route(path, 200, png);
  ASSERT_TRUE(std::holds_alternative<TileReply::Loaded>(fetch(key).value));
  EXPECT_EQ(read_file(file_of(key)), png);
}

// Spawns its own worker against a port that refuses connections. Both a fetch and a download must
// come back as failures, each within 20 s, rather than hang.
TEST_F(TileServerTest, ServerThatIsDownFailsFetchAndDownload) {
  kavra_test::RefusingPort refusing;
  auto ends = spawn_tile_worker(dir.path() / "light",
                                "http://127.0.0.1:" + std::to_string(refusing.port()) + "/light_nolabels");
  ASSERT_TRUE(ends.has_value());
  // A lambda, so each wait gets a fresh 20 s counted from the moment it starts.
  const auto deadline = [] { return std::chrono::steady_clock::now() + 20s; };
  ends->requests.send({TileRequest::Fetch{{3, 1, 2}}});
  auto fetched = ends->replies.recv_until(deadline());
  ASSERT_TRUE(fetched.has_value());
  EXPECT_TRUE(std::holds_alternative<TileReply::Failed>(fetched->value));
  ends->requests.send({TileRequest::Download{{3, 1, 2}}});
  auto downloaded = ends->replies.recv_until(deadline());
  ASSERT_TRUE(downloaded.has_value());
  EXPECT_FALSE(std::get<TileReply::DownloadProgress>(downloaded->value).ok);
}

// The worker runs on a thread named maps-tiles. Dropping the ends closes the request channel, and
// the thread must then exit by itself.
TEST_F(TileServerTest, WorkerEndsWhenItsRequestChannelCloses) {
  // The count must start at zero: a thread left over from an earlier test would throw off the
  // counts below.
  ASSERT_EQ(threads_named("maps-tiles"), 0);
  auto ends = spawn_tile_worker(dir.path() / "light", tile_base_address(false));
  ASSERT_TRUE(ends.has_value());
  EXPECT_TRUE(eventually([] { return threads_named("maps-tiles") == 1; }));
  ends.reset();
  EXPECT_TRUE(eventually([] { return threads_named("maps-tiles") == 0; }));
}

// Fixture for tests that go through TileLayer, whose cache root comes from XDG_CACHE_HOME, set
// here to the test directory.
class TileLayerWorkerTest : public TileServerTest {
 protected:
  void SetUp() override {
    TileServerTest::SetUp();
    // No worker thread may remain from another test, since several of these tests count them.
    ASSERT_EQ(threads_named("maps-tiles"), 0);
  }
  // Requests the key until the layer holds it.
  bool load(TileLayer& layer, TileKey key) {
    // request_tile is repeated on every poll, so a tile that is lost or answered with a failure is
    // asked for again until it is in memory or 10 s pass.
    return eventually([&] {
      layer.request_tile(key);
      layer.poll_tile_replies();
      return layer.tiles.contains(key);
    });
  }

  // Being a member, the variable is set before SetUp or any layer exists, and it is restored only
  // after TearDown.
  ScopedEnv cache_home{"XDG_CACHE_HOME", dir.path().c_str()};
  // The root the layer is expected to derive from XDG_CACHE_HOME.
  const std::filesystem::path root = dir.path() / "kavra-maps/tiles";
  const TileKey key{2, 1, 3};
  const Bytes png_body = tile_png(7);
};

// Switching to the dark basemap must end the light worker, so that one maps-tiles thread remains,
// and must load the dark tile. Each style's file keeps its own shade, each URL is asked once, and
// destroying the layer at the end of the block ends the last worker.
TEST_F(TileLayerWorkerTest, StyleSwitchEndsTheOldWorkerAndWritesOnlyTheNewStyle) {
  route("/light_nolabels/2/1/3.png", 200, tile_png(250));
  route("/dark_nolabels/2/1/3.png", 200, tile_png(20));
  {
    TileLayer layer = new_tile_layer();
    EXPECT_EQ(layer.cache_root, root);
    EXPECT_EQ(layer.style_dir, root / "light");
    ASSERT_TRUE(load(layer, key));
    // 250 and 20 are the shades the two routes give, so the first pixel byte shows which style's
    // tile is loaded.
    EXPECT_EQ(layer.loaded_tile(key)->pixels()[0], 250);

    layer.set_dark_basemap(true);
    EXPECT_EQ(layer.style_dir, root / "dark");
    EXPECT_TRUE(eventually([] { return threads_named("maps-tiles") == 1; }));
    ASSERT_TRUE(load(layer, key));
    EXPECT_EQ(layer.loaded_tile(key)->pixels()[0], 20);
    EXPECT_EQ(read_file(root / "light/2/1/3.png"), tile_png(250));
    EXPECT_EQ(read_file(root / "dark/2/1/3.png"), tile_png(20));
    EXPECT_EQ(requests_for("/light_nolabels/2/1/3.png"), 1u);
    EXPECT_EQ(requests_for("/dark_nolabels/2/1/3.png"), 1u);
  }
  EXPECT_TRUE(eventually([] { return threads_named("maps-tiles") == 0; }));
}

// Every tile of zooms 9 to 10 in the box answers, except the last, whose route is replaced with a
// 500. The download must count every answer, exactly one of them as failed, and must leave files
// in the cache.
TEST_F(TileLayerWorkerTest, RegionDownloadCountsEveryAnswer) {
  TileLayer layer = new_tile_layer();
  const LatLonBox box{{48.10, 11.50}, {48.16, 11.62}};
  const auto keys = tiles_in_box(box, 9, 10);
  for (TileKey k : keys) {
    route(fmt::format("/light_nolabels/{}", tile_relative_path(k)), 200, tile_png(1));
  }
  route(fmt::format("/light_nolabels/{}", tile_relative_path(keys.back())), 500, {});
  EXPECT_EQ(layer.start_region_download(box, 10, 9), keys.size());
  // download_done reaching download_total means every tile of the download has been answered,
  // whether it succeeded or not.
  ASSERT_TRUE(eventually([&] {
    layer.poll_tile_replies();
    return layer.download_done == layer.download_total;
  }));
  EXPECT_EQ(layer.download_failed, 1u);
  EXPECT_GT(layer.tile_cache_size(), 0u);
}

// An area cut short is downloaded again: only the tiles the cache lacks are asked for, and
// every tile ends up in the cache whole.
TEST_F(TileLayerWorkerTest, DownloadingAnAreaAgainFetchesOnlyTheMissingTiles) {
  TileLayer layer = new_tile_layer();
  const LatLonBox box{{48.10, 11.50}, {48.16, 11.62}};
  const auto keys = tiles_in_box(box, 9, 10);
  ASSERT_GT(keys.size(), 2u);
  const Bytes body = tile_png(1);
  for (TileKey k : keys) route(fmt::format("/light_nolabels/{}", tile_relative_path(k)), 200, body);
  // The first and last keys are put in the cache before the download starts.
  write_tile_file(*layer.style_dir, tile_relative_path(keys.front()), body);
  write_tile_file(*layer.style_dir, tile_relative_path(keys.back()), body);
  EXPECT_EQ(layer.cached_tile_count(keys), 2u);

  layer.start_region_download(box, 9, 10);
  ASSERT_TRUE(eventually([&] {
    layer.poll_tile_replies();
    return layer.download_done == layer.download_total;
  }));
  EXPECT_EQ(layer.download_failed, 0u);
  EXPECT_EQ(layer.cached_tile_count(keys), keys.size());
  EXPECT_EQ(requests_for(fmt::format("/light_nolabels/{}", tile_relative_path(keys.front()))), 0u);
  EXPECT_EQ(requests_for(fmt::format("/light_nolabels/{}", tile_relative_path(keys.back()))), 0u);
  // Only the keys.size() − 2 uncached tiles reach the server.
  EXPECT_EQ(server.requests().size(), keys.size() - 2);
  // Once the download has ended, no file with the .part extension may remain anywhere in the style
  // directory.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*layer.style_dir)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// With the cache directory already gone, clearing reports 0 bytes freed. It must still reset the
// in-memory tiles, the LRU order, pending requests, failure back-offs and all three download
// counters, each of which is given a value first.
TEST_F(TileLayerWorkerTest, ClearingAMissingCacheAnswersZeroAndStillEmptiesMemory) {
  TileLayer layer = new_tile_layer();
  route("/light_nolabels/2/1/3.png", 200, tile_png(1));
  ASSERT_TRUE(load(layer, key));
  std::filesystem::remove_all(root);
  layer.failures[{5, 5, 5}] = {TileClock::now(), 2s};
  layer.pending.insert({6, 6, 6});
  // Each counter is set to 3, so a sum of 0 after clearing shows that all three were reset.
  layer.download_total = layer.download_done = layer.download_failed = 3;

  EXPECT_EQ(layer.clear_tile_cache(), 0u);
  EXPECT_TRUE(layer.tiles.empty());
  EXPECT_TRUE(layer.lru.empty());
  EXPECT_TRUE(layer.pending.empty());
  EXPECT_TRUE(layer.failures.empty());
  EXPECT_EQ(layer.download_total + layer.download_done + layer.download_failed, 0u);
}

// The cache holds the 5-byte dark file and the loaded light tile, so its size is the body's size
// plus 5. Clearing frees exactly that and removes the root itself, and a later load writes the
// light tile again.
TEST_F(TileLayerWorkerTest, ClearingRemovesBothStylesAndTheWorkerRecreatesThem) {
  TileLayer layer = new_tile_layer();
  put_file(root / "dark/1/0/0.png", "12345");
  route("/light_nolabels/2/1/3.png", 200, png_body);
  ASSERT_TRUE(load(layer, key));
  const std::uint64_t size = png_body.size() + 5;
  EXPECT_EQ(layer.tile_cache_size(), size);
  EXPECT_EQ(layer.clear_tile_cache(), size);
  EXPECT_FALSE(std::filesystem::exists(root));
  ASSERT_TRUE(load(layer, key));
  EXPECT_EQ(read_file(root / "light/2/1/3.png"), png_body);
}

// Deleting a region removes only the current style's files and counts the bytes of those that
// existed. {2, 0, 0} sits in memory and in the LRU with no file, so the first call frees only the
// body's size; the second call finds nothing and frees 0.
TEST_F(TileLayerWorkerTest, DeletingRegionTilesCountsOnlyExistingFiles) {
  TileLayer layer = new_tile_layer();
  route("/light_nolabels/2/1/3.png", 200, png_body);
  ASSERT_TRUE(load(layer, key));
  put_file(root / "dark/2/1/3.png", "other style stays");
  const std::vector<TileKey> keys{key, {2, 0, 0}};
  layer.tiles.insert_or_assign(keys[1], *layer.loaded_tile(key));
  layer.lru.push_back(keys[1]);

  EXPECT_EQ(layer.delete_region_tiles(keys), png_body.size());
  EXPECT_TRUE(layer.tiles.empty());
  EXPECT_TRUE(layer.lru.empty());
  EXPECT_FALSE(std::filesystem::exists(root / "light/2/1/3.png"));
  EXPECT_TRUE(std::filesystem::exists(root / "light/2/1"));  // emptied directories stay
  EXPECT_TRUE(std::filesystem::exists(root / "dark/2/1/3.png"));
  EXPECT_EQ(layer.delete_region_tiles(keys), 0u);
}

// One environment and the cache root it should give.
struct RootCase {
  const char* name;
  // Values as set, "{dir}" standing for the test directory; none is unset.
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::optional<std::string> tmpdir;
  // "{dir}" as above, "{tmp}" for the system's temporary directory; none: no cache at all.
  std::optional<std::string> expected;
};

class CacheRoot : public testing::TestWithParam<RootCase> {};

// Sets the three variables as the case gives them; tile_cache_root must then give the expected
// root, or none, without creating it.
TEST_P(CacheRoot, FollowsTheEnvironment) {
  support::TempDir dir;
  // Empty while the inputs are expanded; only the expected value uses {tmp}, and it is expanded
  // after tmp has been read.
  std::filesystem::path tmp;  // once TMPDIR is set
  const RootCase& c = GetParam();
  auto expand = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    std::string text = *v;
    for (const auto& [from, to] : {std::pair{"{dir}", dir.path().string()}, {"{tmp}", tmp.string()}}) {
      // Both placeholders are 5 characters long, which is the length replaced; only the first
      // occurrence of each is replaced.
      if (const auto at = text.find(from); at != std::string::npos) text.replace(at, 5, to);
    }
    return text;
  };
  auto xdg = expand(c.xdg), home = expand(c.home), tmpdir = expand(c.tmpdir);
  ScopedEnv x("XDG_CACHE_HOME", xdg ? xdg->c_str() : nullptr);
  ScopedEnv h("HOME", home ? home->c_str() : nullptr);
  ScopedEnv t("TMPDIR", tmpdir ? tmpdir->c_str() : nullptr);
  std::error_code ec;
  // Read only after TMPDIR is set, since temp_directory_path follows that variable; on error ec is
  // set and tmp stays empty.
  tmp = std::filesystem::temp_directory_path(ec);
  const auto want = expand(c.expected);
  const auto root = tile_cache_root();
  ASSERT_EQ(root.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(*root, std::filesystem::path(*want));
  EXPECT_FALSE(std::filesystem::exists(*root));  // nothing is created
}

// The cases show the order: XDG_CACHE_HOME, then HOME's .cache, then the temporary directory. An
// empty, relative or non-UTF-8 value is skipped, and when every value is relative there is no root
// at all.
INSTANTIATE_TEST_SUITE_P(
    Environment, CacheRoot,
    testing::Values(
        RootCase{"xdg", "{dir}/cache", "{dir}/home", std::nullopt, "{dir}/cache/kavra-maps/tiles"},
        RootCase{"empty_xdg_falls_to_home", "", "{dir}/home", std::nullopt, "{dir}/home/.cache/kavra-maps/tiles"},
        RootCase{"home_only", std::nullopt, "{dir}/home", std::nullopt, "{dir}/home/.cache/kavra-maps/tiles"},
        RootCase{"neither", std::nullopt, std::nullopt, std::nullopt, "{tmp}/kavra-maps/tiles"},
        RootCase{"both_empty", "", "", std::nullopt, "{tmp}/kavra-maps/tiles"},
        RootCase{"relative_xdg_falls_to_home", "relative/dir", "{dir}/home", std::nullopt,
                 "{dir}/home/.cache/kavra-maps/tiles"},
        RootCase{"xdg_not_utf8_falls_to_home", "{dir}/caf\xe9", "{dir}/home", std::nullopt,
                 "{dir}/home/.cache/kavra-maps/tiles"},
        RootCase{"relative_home_falls_to_tmp", std::nullopt, "home", std::nullopt, "{tmp}/kavra-maps/tiles"},
        RootCase{"home_not_utf8_falls_to_tmp", std::nullopt, "{dir}/\xff", std::nullopt, "{tmp}/kavra-maps/tiles"},
        RootCase{"tmpdir_followed", std::nullopt, std::nullopt, "{dir}", "{dir}/kavra-maps/tiles"},
        RootCase{"missing_tmpdir_is_made", std::nullopt, std::nullopt, "{dir}/missing", "{dir}/missing/kavra-maps/tiles"},
        RootCase{"relative_tmpdir_gives_none", "relative", "relative", ".", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With no absolute root, tiles still show but nothing is written anywhere, least of all
// below the working directory.
TEST_F(TileServerTest, NoAbsoluteRootCachesNothing) {
  // The working directory is moved to an empty temporary one, so any file written relative to "."
  // would show up there.
  const support::TempDir cwd;
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  {
    ScopedEnv x("XDG_CACHE_HOME", nullptr);
    ScopedEnv h("HOME", nullptr);
    // A relative TMPDIR, with the other two variables unset, leaves the layer with no cache root.
    ScopedEnv t("TMPDIR", ".");
    TileLayer layer = new_tile_layer();
    EXPECT_FALSE(layer.cache_root.has_value());
    EXPECT_FALSE(layer.style_dir.has_value());
    const TileKey key{2, 1, 3};
    route("/light_nolabels/2/1/3.png", 200, tile_png(7));
    EXPECT_TRUE(eventually([&] {
      layer.request_tile(key);
      layer.poll_tile_replies();
      return layer.tiles.contains(key);
    })) << "the tile, fetched without a cache";
    // A download over this box at zoom 1 must end with every tile failed, since nothing can be
    // written.
    layer.start_region_download({{-1, -1}, {1, 1}}, 1, 1);
    EXPECT_TRUE(eventually([&] {
      layer.poll_tile_replies();
      return layer.download_done == layer.download_total;
    })) << "the download's answers";
    EXPECT_EQ(layer.download_failed, layer.download_total) << "nothing can be kept offline";
    EXPECT_EQ(layer.tile_cache_size(), 0u);
    EXPECT_EQ(layer.clear_tile_cache(), 0u);
    EXPECT_EQ(layer.delete_region_tiles(std::vector<TileKey>{key}), 0u);
  }
  // Restored only after the block, so the layer and the variables are gone before both directories
  // are checked to be empty.
  std::filesystem::current_path(old_cwd);
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The two regular files give 100 + 23 = 123 bytes. Each link is counted at its own size, which on
// Linux is the length of its target text: target.size() for the file link, and 4 less for the
// directory link, whose target lacks "/big". A missing directory gives 0.
TEST(DirectorySize, SumsFilesAndDoesNotFollowLinks) {
  support::TempDir dir;
  support::TempDir outside;
  put_file(dir.path() / "a/b/one", std::string(100, 'x'));
  put_file(dir.path() / "two", std::string(23, 'y'));
  put_file(outside.path() / "big", std::string(5000, 'z'));
  const std::string target = (outside.path() / "big").string();
  std::filesystem::create_symlink(target, dir.path() / "link");
  std::filesystem::create_directory_symlink(outside.path(), dir.path() / "dirlink");
  EXPECT_EQ(directory_size(dir.path()), 123u + 2 * target.size() - 4);
  EXPECT_EQ(directory_size(dir.path() / "missing"), 0u);
}


// A cached PNG of 4096 × 4096 isn't accepted as a tile; it is fetched again once and replaced.
TEST_F(TileWorkerTest, CachedTileOfAnotherSizeIsFetchedAgainAndReplaced) {
  put_file(file_of(key), std::string(huge_png().begin(), huge_png().end()));
  route(path, 200, png);
  ASSERT_TRUE(std::holds_alternative<TileReply::Loaded>(fetch(key).value));
  EXPECT_EQ(requests_for(path), 1u);
  EXPECT_EQ(read_file(file_of(key)), png);
}

// Tiles of a tile's size show; a server that answers larger images gets nothing kept, in
// memory or on disk, and its tiles back off as failures.
TEST_F(TileLayerWorkerTest, OnlyTilesOfATilesSizeAreKept) {
  TileLayer layer = new_tile_layer();
  const TileKey good{3, 1, 1}, wide{3, 2, 1}, huge{3, 3, 1};
  route("/light_nolabels/3/1/1.png", 200, tile_png(40));
  route("/light_nolabels/3/2/1.png", 200, kavra_test::solid_rgba_png(257, 256, 1, 2, 3));
  route("/light_nolabels/3/3/1.png", 200, huge_png());
  const std::vector<TileKey> keys{good, wide, huge};
  // All three keys are requested on every poll until the good one is in memory and the other two
  // are recorded as failures.
  ASSERT_TRUE(support::wait_until("answers for all three tiles", [&] {
    layer.request_tiles(keys);
    layer.poll_tile_replies();
    return layer.tiles.contains(good) && layer.failures.size() == 2;
  }));
  ASSERT_TRUE(layer.loaded_tile(good).has_value());
  EXPECT_EQ(layer.loaded_tile(good)->width(), 256u);
  EXPECT_EQ(layer.loaded_tile(good)->pixels()[0], 40);
  EXPECT_EQ(layer.tiles.size(), 1u);
  EXPECT_TRUE(layer.failures.contains(wide));
  EXPECT_TRUE(layer.failures.contains(huge));
  EXPECT_TRUE(std::filesystem::exists(root / "light/3/1/1.png"));
  EXPECT_FALSE(std::filesystem::exists(root / "light/3/2/1.png"));
  EXPECT_FALSE(std::filesystem::exists(root / "light/3/3/1.png"));
}

// Every directory the cache makes or writes into must end at mode 0700, and every tile file at
// mode 0600.
TEST_F(TileLayerWorkerTest, CacheIsThisUsersOnly) {
  // A style directory left open by an earlier version is closed when next written to.
  std::filesystem::create_directories(root / "dark");
  std::filesystem::permissions(root / "dark", std::filesystem::perms(0755));
  route("/light_nolabels/2/1/3.png", 200, png_body);
  route("/dark_nolabels/2/1/3.png", 200, png_body);
  TileLayer layer = new_tile_layer();
  ASSERT_TRUE(load(layer, key));
  layer.set_dark_basemap(true);
  ASSERT_TRUE(load(layer, key));
  for (const char* made : {"light", "light/2", "light/2/1", "dark", "dark/2", "dark/2/1"}) {
    EXPECT_EQ(mode_of(root / made), 0700u) << made;
  }
  EXPECT_EQ(mode_of(root / "light/2/1/3.png"), 0600u);
  EXPECT_EQ(mode_of(root / "dark/2/1/3.png"), 0600u);
}

// Links planted inside the cache lead no write elsewhere: a directory link is not entered,
// and a link in a tile's place is replaced, its target untouched.
TEST_F(TileLayerWorkerTest, WritesFollowNoLinkInTheCache) {
  const support::TempDir elsewhere;
  put_file(elsewhere.path() / "target.png", "theirs");
  std::filesystem::create_directories(root / "light/2");
  // light/2/1 is a link to the other directory, so tile 2/1/3 could land there only by following
  // that link.
  std::filesystem::create_directory_symlink(elsewhere.path(), root / "light/2/1");
  std::filesystem::create_directories(root / "light/4/1");
  // A link stands in the place of tile 4/1/3 and points at the other directory's file.
  std::filesystem::create_symlink(elsewhere.path() / "target.png", root / "light/4/1/3.png");
  route("/light_nolabels/2/1/3.png", 200, png_body);
  route("/light_nolabels/4/1/3.png", 200, png_body);
  TileLayer layer = new_tile_layer();
  ASSERT_TRUE(load(layer, key));
  ASSERT_TRUE(load(layer, {4, 1, 3}));
  EXPECT_TRUE(std::filesystem::is_symlink(root / "light/2/1"));
  EXPECT_EQ(read_file(root / "light/4/1/3.png"), png_body);
  EXPECT_FALSE(std::filesystem::is_symlink(root / "light/4/1/3.png"));
  EXPECT_EQ(read_file(elsewhere.path() / "target.png"), Bytes({'t', 'h', 'e', 'i', 'r', 's'}));
  std::vector<std::filesystem::path> there;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(elsewhere.path())) there.push_back(entry);
  // The other directory must still hold exactly its one file.
  EXPECT_EQ(there, std::vector<std::filesystem::path>{elsewhere.path() / "target.png"});
}

// Without XDG_CACHE_HOME and HOME the cache lies in the temporary directory that every user
// shares; whatever is found there under its name must be this user's own directory.
class FallbackCacheTest : public TileServerTest {
 protected:
  void SetUp() override {
    TileServerTest::SetUp();
    // The test's sink is appended to the tiles logger, and TearDown removes it with pop_back, so
    // no other sink may be appended after it during a test.
    tiles_log()->sinks().push_back(log_sink);
    route("/light_nolabels/2/1/3.png", 200, tile_png(5));
  }
  void TearDown() override {
    tiles_log()->sinks().pop_back();
    TileServerTest::TearDown();
  }
  // Shows the tile through a layer of the given cache; true once it is in memory.
  bool shows_a_tile(TileLayer& layer) {
    return support::wait_until("the tile in memory", [&] {
      layer.request_tile(key);
      layer.poll_tile_replies();
      return layer.tiles.contains(key);
    });
  }

  // Members are constructed in order: the two variables are unset, then shared is computed, then
  // TMPDIR is set from it; shared must therefore stay declared before tmpdir.
  ScopedEnv xdg{"XDG_CACHE_HOME", nullptr};
  ScopedEnv home{"HOME", nullptr};
  const std::filesystem::path shared = dir.path() / "shared/tmp";  // made by the cache
  ScopedEnv tmpdir{"TMPDIR", shared.c_str()};
  // The directory, inside the shared temporary one, that the cache claims by name.
  const std::filesystem::path fallback = shared / "kavra-maps";
  const TileKey key{2, 1, 3};
  std::ostringstream log;
  // Writes into log, declared just before it, so every message the tiles logger emits during a
  // test can be checked.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
};

// The cache must make the fallback directory itself with mode 0700 and owned by the effective
// user, store the tile there as 0600, and log nothing.
TEST_F(FallbackCacheTest, IsMadeForThisUserOnly) {
  TileLayer layer = new_tile_layer();
  EXPECT_EQ(layer.cache_root, fallback / "tiles");
  ASSERT_TRUE(shows_a_tile(layer));
  EXPECT_EQ(mode_of(fallback), 0700u);
  struct stat st {};
  // lstat, so a link in that place would be seen as the link and not as its target.
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(read_file(fallback / "tiles/light/2/1/3.png"), tile_png(5));
  EXPECT_EQ(mode_of(fallback / "tiles/light/2/1/3.png"), 0600u);
  EXPECT_EQ(log.str(), "");
}

struct PlantedCase {
  const char* name;
  // Puts something at `fallback` that another user could have made; `decoy` is where writes
  // through it would land.
  std::function<void(const std::filesystem::path& fallback, const std::filesystem::path& decoy)> plant;
  const char* logged;
};

TEST_F(FallbackCacheTest, WhatAnotherUserPlantedIsNotUsed) {
  // The owner given to the foreign directory; the text logged for that case must quote the same
  // number.
  constexpr uid_t other_user = 4242;
  const PlantedCase cases[] = {
      {"link", [](const auto& at, const auto& decoy) { std::filesystem::create_directory_symlink(decoy, at); },
       "it is a symbolic link"},
      {"link_to_a_file",
       [](const auto& at, const auto& decoy) {
         put_file(decoy / "file", "x");
         std::filesystem::create_symlink(decoy / "file", at);
       },
       "it is a symbolic link"},
      {"foreign_directory",
       [&](const auto& at, const auto&) {
         std::filesystem::create_directory(at);
         // perms::all is 0777, the mode the final check expects to find unchanged.
         std::filesystem::permissions(at, std::filesystem::perms::all);
         ASSERT_EQ(::chown(at.c_str(), other_user, other_user), 0);
       },
       "it belongs to uid 4242"},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no shared directory, so nothing from the case before remains.
    std::filesystem::remove_all(dir.path() / "shared");
    const std::filesystem::path decoy = dir.path() / "decoy" / c.name;
    std::filesystem::create_directories(decoy);
    std::filesystem::create_directories(shared);
    c.plant(fallback, decoy);
    // Cleared so the check below sees only this case's messages.
    log.str("");
    TileLayer layer = new_tile_layer();
    EXPECT_FALSE(layer.cache_root.has_value());
    EXPECT_FALSE(layer.style_dir.has_value());
    // For each planted thing, the layer must log why it refuses the path and keep no cache. Tiles
    // must still show, every download tile must fail, and nothing may be written into the decoy.
    EXPECT_NE(log.str().find(fallback.string() + " is not a directory of this user only: " + c.logged),
              std::string::npos)
        << log.str();
    EXPECT_TRUE(shows_a_tile(layer)) << "tiles still show, uncached";
    layer.start_region_download({{-1, -1}, {1, 1}}, 1, 1);
    EXPECT_TRUE(support::wait_until("the download's answers", [&] {
      layer.poll_tile_replies();
      return layer.download_done == layer.download_total;
    }));
    EXPECT_EQ(layer.download_failed, layer.download_total) << "nothing can be kept offline";
    std::size_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(decoy)) {
      // The "file" that the link_to_a_file case plants is not counted; any other entry in the
      // decoy was written through the planted path.
      written += entry.path().filename() != "file";
    }
    EXPECT_EQ(written, 0u);
    // symlink_status doesn't follow links, so only the foreign directory reaches this check; it
    // must be left empty with its mode untouched.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(fallback))) {
      EXPECT_TRUE(std::filesystem::is_empty(fallback));
      EXPECT_EQ(mode_of(fallback), 0777u) << "not ours to change";
    }
  }
}

// A fast zoom asks for every level it passes through; only the level on screen when the
// worker is free again is fetched: the request already under way, then the view's tiles.
TEST_F(TileLayerWorkerTest, FastZoomFetchesTheLevelOnScreenNotThoseItPassed) {
  TileLayer layer = new_tile_layer();
  const LatLonBox view{{48.12, 11.55}, {48.15, 11.60}};
  std::vector<std::vector<TileKey>> levels;
  // Zooms 16 down to 13 over the same view, with every tile routed.
  for (std::uint8_t z : {16, 15, 14, 13}) {
    levels.push_back(tiles_in_box(view, z, z));
    for (TileKey k : levels.back()) route(fmt::format("/light_nolabels/{}", tile_relative_path(k)), 200, png_body);
  }
  ASSERT_GT(levels[0].size(), 1u);
  // While the server is held, the first request stays with it, so the worker is busy while the
  // later levels are requested.
  hold();
  layer.request_tiles(levels[0]);
  ASSERT_TRUE(support::wait_until("the first tile asked of the server", [&] { return server.requests().size() == 1; }));
  // Levels 15, 14 and 13 are requested while the worker waits on the held first tile.
  for (std::size_t i = 1; i < levels.size(); ++i) layer.request_tiles(levels[i]);
  release();
  const std::vector<TileKey>& shown = levels.back();
  // Any shown tile still missing is requested again on each poll until all of them are in memory.
  ASSERT_TRUE(support::wait_until("the tiles on screen", [&] {
    std::vector<TileKey> missing;
    for (TileKey k : shown) {
      if (!layer.tiles.contains(k)) missing.push_back(k);
    }
    layer.request_tiles(missing);
    layer.poll_tile_replies();
    return missing.empty();
  }));
  const auto asked = server.requests();
  // One request for the tile already under way plus one for each tile of level 13. Each shown tile
  // needs at least one request, so none went to the rest of level 16 or to levels 15 and 14.
  ASSERT_EQ(asked.size(), 1 + shown.size());
  EXPECT_EQ(asked[0].target, fmt::format("/light_nolabels/{}", tile_relative_path(levels[0][0])));
  EXPECT_TRUE(layer.pending.empty());
}

// A pan during a long download: the view's tiles overtake the download, which still ends
// with every tile in the cache.
TEST_F(TileLayerWorkerTest, DownloadRunsBehindTheView) {
  TileLayer layer = new_tile_layer();
  // The download covers zooms 12 to 13 over the box.
  const auto area = tiles_in_box({{48.10, 11.50}, {48.16, 11.62}}, 12, 13);
  // Four view tiles at zoom 15, outside the download's zooms.
  const std::vector<TileKey> view{{15, 1, 1}, {15, 2, 1}, {15, 1, 2}, {15, 2, 2}};
  for (TileKey k : area) route(fmt::format("/light_nolabels/{}", tile_relative_path(k)), 200, png_body);
  for (TileKey k : view) route(fmt::format("/light_nolabels/{}", tile_relative_path(k)), 200, png_body);
  ASSERT_GT(area.size(), view.size());
  hold();
  layer.start_region_download({{48.10, 11.50}, {48.16, 11.62}}, 12, 13);
  ASSERT_TRUE(support::wait_until("the download's first tile asked", [&] { return server.requests().size() == 1; }));
  layer.request_tiles(view);
  release();
  ASSERT_TRUE(support::wait_until("the view and the whole download", [&] {
    layer.poll_tile_replies();
    return layer.download_done == layer.download_total &&
           std::ranges::all_of(view, [&](TileKey k) { return layer.tiles.contains(k); });
  }));
  EXPECT_EQ(layer.download_failed, 0u);
  EXPECT_EQ(layer.cached_tile_count(area), area.size());
  const auto asked = server.requests();
  // Every tile needs at least one request and the total matches their sum, so each was asked
  // exactly once.
  ASSERT_EQ(asked.size(), area.size() + view.size());
  // The four requests right after the held one must be the view's tiles, in the order asked, ahead
  // of the rest of the download.
  for (std::size_t i = 0; i < view.size(); ++i) {
    EXPECT_EQ(asked[1 + i].target, fmt::format("/light_nolabels/{}", tile_relative_path(view[i])));
  }
}

}  // namespace
}  // namespace maps
