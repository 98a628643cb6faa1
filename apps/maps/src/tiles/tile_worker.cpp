#include "tiles/tile_worker.h"

#include <fmt/format.h>
#include <pthread.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <deque>
#include <expected>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>

#include "net/http.h"
#include "net/service_settings.h"
#include "tiles/png_decode.h"
#include "tiles/tile_cache.h"

namespace maps {
namespace {

// A tile body is untrusted: anything larger than any real tile is refused while it streams
// in, so a hostile or broken server cannot make the worker buffer it.
constexpr std::size_t kMaxTileBytes = 8u << 20;

struct Body {
  std::vector<std::uint8_t> bytes;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (n > kMaxTileBytes - body->bytes.size()) {
    body->too_large = true;
    return 0;  // aborts the transfer
  }
  body->bytes.insert(body->bytes.end(), data, data + n);
  return n;
}

// The worker's one client, kept for its life so connections are reused.
std::expected<net::HttpClient, std::string> build_client(const TileClientSettings& settings) {
  auto client = net::make_http_client(settings);
  if (!client) return client;
  const net::Curl& api = *net::curl();
  if (const CURLcode rc = api.easy_setopt(client->get(), CURLOPT_WRITEFUNCTION, on_body)) {
    return std::unexpected(std::string(api.easy_strerror(rc)));
  }
  return client;
}

struct HttpAnswer {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// None on a transport error, a time-out or a body that could not be read whole.
std::optional<HttpAnswer> http_get(CURL* curl, const std::string& url) {
  const net::Curl& api = *net::curl();
  Body body;
  api.easy_setopt(curl, CURLOPT_URL, url.c_str());
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (api.easy_perform(curl) != CURLE_OK) return std::nullopt;
  HttpAnswer answer;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(body.bytes);
  return answer;
}

// None when the file is missing, unreadable or larger than any tile.
std::optional<std::vector<std::uint8_t>> read_cached(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxTileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return bytes;
}

TileReply loaded(DecodedTile tile, TileKey key) {
  return {TileReply::Loaded{std::move(tile.rgba), tile.width, tile.height, key}};
}

struct Worker {
  CURL* client;                                           // null when it could not be built
  const std::optional<std::filesystem::path>& style_dir;  // none: nothing is cached
  const std::string& base_address;

  TileReply operator()(const TileRequest::Fetch& fetch) const {
    const auto path = cache_file(fetch.key);
    if (auto cached = path ? read_cached(*path) : std::nullopt) {
      if (auto tile = decode_tile_png(*cached)) return loaded(std::move(*tile), fetch.key);
    }
    const TileReply failed{TileReply::Failed{fetch.key}};
    if (!client) return failed;
    auto answer = http_get(client, tile_url(fetch.key, base_address));
    if (!answer || answer->status < 200 || answer->status > 299) return failed;
    auto tile = decode_tile_png(answer->body);
    if (!tile) return failed;
    if (style_dir) write_tile_file(*style_dir, tile_relative_path(fetch.key), answer->body);
    return loaded(std::move(*tile), fetch.key);
  }

  TileReply operator()(const TileRequest::Download& download) const {
    // Without a cache a tile cannot be kept for offline use.
    const auto path = cache_file(download.key);
    if (!path) return {TileReply::DownloadProgress{false}};
    std::error_code ec;
    if (std::filesystem::exists(*path, ec)) return {TileReply::DownloadProgress{true}};
    if (!client) return {TileReply::DownloadProgress{false}};
    // The status is not examined: any body that decodes is a tile worth keeping.
    auto answer = http_get(client, tile_url(download.key, base_address));
    if (!answer || !decode_tile_png(answer->body)) return {TileReply::DownloadProgress{false}};
    write_tile_file(*style_dir, tile_relative_path(download.key), answer->body);
    return {TileReply::DownloadProgress{true}};
  }

  std::optional<std::filesystem::path> cache_file(TileKey key) const {
    if (!style_dir) return std::nullopt;
    return *style_dir / tile_relative_path(key);
  }
};

// What the worker has still to do: the tiles wanted for display, served first and in the order
// asked for, then the downloads in theirs. A withdrawn tile leaves before it is fetched.
struct TileQueue {
  using Job = std::variant<TileRequest::Fetch, TileRequest::Download>;
  std::deque<TileKey> fetches;
  std::deque<TileKey> downloads;

  void take(const TileRequest& request) {
    if (const auto* fetch = std::get_if<TileRequest::Fetch>(&request.value)) {
      fetches.push_back(fetch->key);
    } else if (const auto* download = std::get_if<TileRequest::Download>(&request.value)) {
      downloads.push_back(download->key);
    } else {
      std::erase(fetches, std::get<TileRequest::Withdraw>(request.value).key);
    }
  }

  std::optional<Job> next() {
    if (!fetches.empty()) {
      const TileKey key = fetches.front();
      fetches.pop_front();
      return Job{TileRequest::Fetch{key}};
    }
    if (!downloads.empty()) {
      const TileKey key = downloads.front();
      downloads.pop_front();
      return Job{TileRequest::Download{key}};
    }
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<spdlog::logger> tiles_log() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get("maps::tiles")) return existing;
    return spdlog::stderr_color_mt("maps::tiles");
  }();
  return logger;
}

std::string tile_base_address(bool dark) {
  return net::service_settings().tiles + (dark ? "/dark_nolabels" : "/light_nolabels");
}

std::string tile_url(TileKey key, const std::string& base_address) {
  return fmt::format("{}/{}/{}/{}.png", base_address, key.z, key.x, key.y);
}

std::string tile_relative_path(TileKey key) { return fmt::format("{}/{}/{}.png", key.z, key.x, key.y); }

void tile_worker(kavra_ui::sync::Receiver<TileRequest> requests, kavra_ui::sync::Sender<TileReply> replies,
                 std::optional<std::filesystem::path> style_dir, std::string base_address,
                 TileClientSettings client_settings) {
  auto client = build_client(client_settings);
  if (!client) {
    tiles_log()->warn("maps tile HTTP client failed to build: {}", client.error());
  }
  const Worker worker{client ? client->get() : nullptr, style_dir, base_address};
  TileQueue queue;
  bool open = true;
  for (;;) {
    // Everything sent so far is taken in before the next tile is served, so that the view's
    // latest wishes overtake what it asked for before and every download.
    while (open) {
      auto next = requests.try_recv();
      if (auto* request = std::get_if<TileRequest>(&next)) {
        queue.take(*request);
      } else if (std::get<kavra_ui::sync::TryRecvError>(next) == kavra_ui::sync::TryRecvError::Disconnected) {
        open = false;
      } else {
        break;
      }
    }
    auto request = queue.next();
    if (!request) {
      if (!open) return;
      auto waited = requests.recv();
      if (!waited) return;
      queue.take(*waited);
      continue;
    }
    if (!replies.send(std::visit(worker, *request))) return;
  }
}

std::optional<TileWorkerEnds> spawn_tile_worker(const std::optional<std::filesystem::path>& style_dir,
                                                const std::string& base_address) {
  auto [request_tx, request_rx] = kavra_ui::sync::channel<TileRequest>();
  auto [reply_tx, reply_rx] = kavra_ui::sync::channel<TileReply>();
  const net::ServiceSettings& settings = net::service_settings();
  TileClientSettings client{net::user_agent(), settings.tile_timeout, settings.extra_ca_file};
  try {
    std::thread([requests = std::move(request_rx), replies = std::move(reply_tx), style_dir, base_address,
                 client = std::move(client)]() mutable {
      pthread_setname_np(pthread_self(), "maps-tiles");
      tile_worker(std::move(requests), std::move(replies), std::move(style_dir), std::move(base_address),
                  std::move(client));
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return TileWorkerEnds{std::move(request_tx), std::move(reply_rx)};
}

}  // namespace maps
