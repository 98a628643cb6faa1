/*
 * Writes a file by filling a uniquely named temporary file beside it, syncing that file, renaming
 * it over the target and syncing the directory, so the rename is the single visible step. Fd
 * closes its descriptor on scope exit, and write_all loops until every byte is written.
 */
#include "kavra_ui/fs/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kavra_ui::fs {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close is reported and not lost in the destructor.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted writes are retried, and short writes advance the span and loop again.
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_creating_parent(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  const auto parent = path.parent_path();
  // A bare file name has an empty parent, so the current directory is used.
  const auto dir = parent.empty() ? std::filesystem::path(".") : parent;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(ec);

  // mkostemp replaces the trailing XXXXXX in place with a name that is unique beside the target.
  std::string temp = path.string() + ".tmpXXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  // Every failure after the temporary file exists removes it, so no stray file is left behind.
  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  };
  // mkostemp creates the file with mode 0600, so it is widened to 0644 before it is published.
  if (::fchmod(fd.get(), 0644) != 0) return fail(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(last_error());
  // Closing before the rename reports any late write error that close returns.
  if (!fd.close()) return fail(last_error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(last_error());
  // Syncing the directory makes the rename durable. If this fails, the new content is already in
  // place.
  return sync_directory(dir);
}

}  // namespace kavra_ui::fs
