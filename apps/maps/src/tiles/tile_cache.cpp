#include "tiles/tile_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

#include "tiles/tile_layer.h"
#include "tiles/tile_worker.h"

namespace maps {
namespace {

// Only this user may read what was looked at, or put tiles in the way of the map.
constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

// A relative directory would put the cache wherever the program happens to be started.
std::optional<std::filesystem::path> env_directory(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Closes the descriptor it holds when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Makes the missing directories of an absolute path, each of this user only.
bool make_private_directories(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), kPrivateDir) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The directory, when it is one of this user's own (never reached through a symbolic link at
// its last component), tightened to this user only; otherwise why it is not.
std::expected<Fd, std::string> own_directory(int at, const char* name) {
  Fd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    struct stat st {};
    if (errno == ELOOP || (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))) {
      return std::unexpected(std::string("it is a symbolic link"));
    }
    return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("it belongs to uid {}", st.st_uid));
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), kPrivateDir) != 0) {
    return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  return fd;
}

// The cache outside any home directory: "kavra-maps" in the temporary directory (TMPDIR, else
// /tmp, made when it is missing), a directory that must be this user's alone, since anyone
// can make that name first.
std::optional<std::filesystem::path> temporary_root() {
  std::filesystem::path temp = "/tmp";
  if (const char* value = std::getenv("TMPDIR"); value && *value && g_utf8_validate(value, -1, nullptr)) {
    temp = value;
    if (!temp.is_absolute()) {
      tiles_log()->warn("maps tile cache disabled: TMPDIR {} is not an absolute path", temp.string());
      return std::nullopt;
    }
  }
  const std::filesystem::path dir = temp / "kavra-maps";
  if (!make_private_directories(temp) || (::mkdir(dir.c_str(), kPrivateDir) != 0 && errno != EEXIST)) {
    tiles_log()->warn("maps tile cache disabled: cannot make {}: {}", dir.string(),
                      std::error_code(errno, std::generic_category()).message());
    return std::nullopt;
  }
  if (auto own = own_directory(AT_FDCWD, dir.c_str()); !own) {
    tiles_log()->warn("maps tile cache disabled: {} is not a directory of this user only: {}", dir.string(),
                      own.error());
    return std::nullopt;
  }
  return dir / "tiles";
}

}  // namespace

std::optional<std::filesystem::path> tile_cache_root() {
  if (auto xdg = env_directory("XDG_CACHE_HOME")) return *xdg / "kavra-maps/tiles";
  if (auto home = env_directory("HOME")) return *home / ".cache/kavra-maps/tiles";
  return temporary_root();
}

void write_tile_file(const std::filesystem::path& base, const std::filesystem::path& relative,
                     std::span<const std::uint8_t> bytes) {
  if (!make_private_directories(base)) return;
  auto dir = own_directory(AT_FDCWD, base.c_str());
  if (!dir) return;
  // Below the base every directory is opened without following links, so a link planted in
  // the cache cannot lead a write anywhere else.
  const std::filesystem::path parent = relative.parent_path();
  for (const auto& part : parent) {
    if (::mkdirat(dir->get(), part.c_str(), kPrivateDir) != 0 && errno != EEXIST) return;
    auto next = own_directory(dir->get(), part.c_str());
    if (!next) return;
    dir.emplace(std::move(*next));
  }
  // Written beside and renamed into place: a file under the tile's name is always whole, so a
  // download cut short leaves only missing tiles behind, never broken ones counted as cached.
  const std::string name = relative.filename().string();
  const std::string partial = name + ".part";
  const int at = dir->get();
  bool written = false;
  {
    Fd out(::openat(at, partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
    if (!out) return;
    written = ::fchmod(out.get(), kPrivateFile) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
      const ssize_t n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += static_cast<std::size_t>(n);
    }
  }
  if (!written || ::renameat(at, partial.c_str(), at, name.c_str()) != 0) ::unlinkat(at, partial.c_str(), 0);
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
