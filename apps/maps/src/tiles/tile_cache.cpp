#include "tiles/tile_cache.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "tiles/tile_layer.h"
#include "tiles/tile_worker.h"

namespace maps {
namespace {

// A relative directory would put the cache wherever the program happens to be started.
std::optional<std::filesystem::path> env_directory(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::filesystem::path> tile_cache_root() {
  if (auto xdg = env_directory("XDG_CACHE_HOME")) return *xdg / "kavra-maps/tiles";
  if (auto home = env_directory("HOME")) return *home / ".cache/kavra-maps/tiles";
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (!ec && temp.is_absolute()) return temp / "kavra-maps/tiles";
  tiles_log()->warn("maps tile cache disabled: no absolute cache directory{}{}", ec ? ": " : "",
                    ec ? ec.message() : "");
  return std::nullopt;
}

void write_tile_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Written beside and renamed into place: a file under the tile's name is always whole, so a
  // download cut short leaves only missing tiles behind, never broken ones counted as cached.
  std::filesystem::path partial = path;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(partial, ec);
      return;
    }
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) std::filesystem::remove(partial, ec);
}

std::uint64_t directory_size(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // lstat: a symbolic link counts its own size and is never followed.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += directory_size(it->path());
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

std::uint64_t TileLayer::tile_cache_size() const {
  const auto& target = cache_root ? cache_root : style_dir;
  return target ? directory_size(*target) : 0;
}

std::uint64_t TileLayer::clear_tile_cache() {
  tiles.clear();
  lru.clear();
  pending.clear();
  failures.clear();
  retry_due.reset();
  download_total = download_done = download_failed = 0;
  const auto& target = cache_root ? cache_root : style_dir;
  if (!target) return 0;
  std::uint64_t size = directory_size(*target);
  std::error_code ec;
  std::filesystem::remove_all(*target, ec);
  return size;
}

std::uint64_t TileLayer::delete_region_tiles(std::span<const TileKey> keys) {
  std::uint64_t total = 0;
  for (TileKey key : keys) {
    tiles.erase(key);
    if (auto it = std::find(lru.begin(), lru.end(), key); it != lru.end()) lru.erase(it);
    if (!style_dir) continue;
    std::filesystem::path path = *style_dir / tile_relative_path(key);
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) total += size;
    std::filesystem::remove(path, ec);
  }
  return total;
}

std::optional<std::uint32_t> TileLayer::cached_tile_count(std::span<const TileKey> keys) const {
  if (!style_dir) return std::nullopt;
  std::uint32_t count = 0;
  for (TileKey key : keys) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*style_dir / tile_relative_path(key), ec)) ++count;
  }
  return count;
}

}  // namespace maps
