#include "tiles/tile_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "tiles/tile_layer.h"
#include "tiles/tile_worker.h"

namespace maps {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path tile_cache_root() {
  if (auto xdg = env_path("XDG_CACHE_HOME"); !xdg.empty()) return xdg / "kavra-maps/tiles";
  if (auto home = env_path("HOME"); !home.empty()) return home / ".cache/kavra-maps/tiles";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec) / "kavra-maps/tiles";
}

void write_tile_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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
  return directory_size(cache_root ? *cache_root : style_dir);
}

std::uint64_t TileLayer::clear_tile_cache() {
  tiles.clear();
  lru.clear();
  pending.clear();
  failures.clear();
  download_total = download_done = download_failed = 0;
  const std::filesystem::path& target = cache_root ? *cache_root : style_dir;
  std::uint64_t size = directory_size(target);
  std::error_code ec;
  std::filesystem::remove_all(target, ec);
  return size;
}

std::uint64_t TileLayer::delete_region_tiles(std::span<const TileKey> keys) {
  std::uint64_t total = 0;
  for (TileKey key : keys) {
    tiles.erase(key);
    if (auto it = std::find(lru.begin(), lru.end(), key); it != lru.end()) lru.erase(it);
    std::filesystem::path path = style_dir / tile_relative_path(key);
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) total += size;
    std::filesystem::remove(path, ec);
  }
  return total;
}

}  // namespace maps
