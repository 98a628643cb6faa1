#include "kavra_ui/persist/persist.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kavra_ui/doc/change_hash.h"
#include "kavra_ui/persist/page_scan.h"

namespace kavra_ui::persist {

namespace {

namespace fs = std::filesystem;

// "KVRD": marks the database as a document file, so a foreign database is recognised.
constexpr int kApplicationId = 0x4B565244;
// The layout of the file, kept in its user_version: a file of a later layout was written by a
// newer build and is left as it is.
constexpr int kLayout = 1;
constexpr int kBusyTimeoutMs = 10000;
constexpr const char* kNewerNotice = "The document file was written by a newer version; changes will not be kept";

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Why opening failed: a file that is not a document is moved aside, other failures
// (locks, permissions, a full disk, a file of a newer build) are reported and leave the file
// alone.
struct Failure {
  bool not_a_document;
  std::string message;
  bool newer = false;
};

bool means_not_a_document(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

Failure sqlite_failure(sqlite3* db, int code, std::string_view what) {
  return Failure{means_not_a_document(code),
                 std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code))};
}

std::expected<void, Failure> exec(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db, rc, sql));
  return {};
}

std::expected<Stmt, Failure> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(db, rc, sql));
  return Stmt(raw);
}

std::expected<std::int64_t, Failure> query_int(sqlite3* db, const char* sql) {
  auto stmt = prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  const int rc = sqlite3_step(stmt->get());
  if (rc != SQLITE_ROW) return std::unexpected(sqlite_failure(db, rc, sql));
  return sqlite3_column_int64(stmt->get(), 0);
}

std::expected<Db, Failure> open_db(const fs::path& path) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(raw, rc, "opening the document file"));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

Error system_error(std::string_view what, const fs::path& path) {
  return Error{fmt::format("cannot {} {}: {}", what, path.string(), std::strerror(errno))};
}

// What an opening made on disk, taken away again when it fails.
struct Made {
  std::vector<fs::path> dirs;  // outermost first
  bool file = false;
  bool lock = false;
};

// The document file and what SQLite keeps beside it take the mode 0600 before SQLite opens
// the file (it gives its -wal and -shm the file's mode): a new file is made with it, a file
// found is narrowed to it. An existing file is never opened here, since closing a descriptor
// of it would drop the locks SQLite holds on it in this process.
std::expected<void, Error> make_private_file(const fs::path& path, Made& made) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(system_error("create", path));
    if (fd >= 0) {
      made.file = true;
      const int rc = ::fchmod(fd, 0600);
      ::close(fd);
      if (rc != 0) return std::unexpected(system_error("restrict", path));
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path file = path.string() + suffix;
    if ((*suffix == '\0' || fs::exists(file, ec)) && ::chmod(file.c_str(), 0600) != 0) {
      return std::unexpected(system_error("restrict", file));
    }
  }
  return {};
}

std::expected<void, Error> make_private_dirs(const fs::path& dir, Made& made) {
  std::error_code ec;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (fs::is_directory(partial, ec)) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      made.dirs.push_back(partial);
    } else if (errno != EEXIST) {
      return std::unexpected(system_error("create", partial));
    }
  }
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(system_error("restrict", dir));
  return {};
}

// Takes back what a failed opening made, so that a failure leaves the disk as it was.
void unmake(const fs::path& path, const Made& made) {
  std::error_code ec;
  if (made.file) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
  }
  if (made.lock) fs::remove(path.string() + "-lock", ec);
  for (auto dir = made.dirs.rbegin(); dir != made.dirs.rend(); ++dir) fs::remove(*dir, ec);
}

// Every process that has the document file open holds a shared lock on the lock file beside
// it; a process moves the file aside only while it holds the lock alone. A lock file of its
// own, because SQLite's locks live on the document file, and closing any descriptor of that
// file would drop them.
class FileLock {
 public:
  static std::expected<FileLock, Error> shared(const fs::path& document, Made& made) {
    const fs::path path = document.string() + "-lock";
    std::error_code ec;
    const bool existed = fs::exists(path, ec);
    FileLock lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.fd_ < 0) return std::unexpected(system_error("create", path));
    made.lock = made.lock || !existed;
    if (::fchmod(lock.fd_, 0600) != 0) return std::unexpected(system_error("restrict", path));
    // A process moving a damaged file aside holds the lock for a moment only.
    for (int attempt = 0; ::flock(lock.fd_, LOCK_SH | LOCK_NB) != 0; ++attempt) {
      if (errno != EWOULDBLOCK || attempt == 200) return std::unexpected(system_error("lock", path));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lock;
  }

  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Whether no other opening holds the file; the lock is then this one's alone until `share`.
  bool alone() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void share() { ::flock(fd_, LOCK_SH); }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Which file a path names, to notice that the file at the path is no longer the one open.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(FileId, FileId) = default;
};

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Change bytes are kept deflated when that makes them smaller (the plans' texts shrink
// several times over); `packed` holds the size they were deflated from, 0 for bytes kept as
// they are. Rows written before the column existed read as 0.
constexpr std::size_t kPackFrom = 256;
constexpr std::int64_t kMaxChangeBytes = std::int64_t{1} << 28;

std::optional<std::vector<std::uint8_t>> deflated(std::span<const std::uint8_t> raw) {
  if (raw.size() < kPackFrom) return std::nullopt;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK ||
      size >= raw.size()) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::optional<std::vector<std::uint8_t>> inflated(std::span<const std::uint8_t> packed, std::int64_t raw_size) {
  // A damaged size must not become a huge allocation: deflate shrinks by 1032:1 at most.
  if (raw_size < 0 || raw_size > kMaxChangeBytes || static_cast<std::uint64_t>(raw_size) > packed.size() * 1032 + 64) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(raw_size));
  uLongf size = static_cast<uLongf>(raw_size);
  if (uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      size != static_cast<uLongf>(raw_size)) {
    return std::nullopt;
  }
  return out;
}

// The bytes of a change read from the columns (bytes, packed) starting at `column`: as
// stored, or inflated when `packed` gives the size they were deflated from.
// A blob column as SQLite holds it, valid until the row moves on.
std::span<const std::uint8_t> stored_bytes(sqlite3_stmt* row, int column) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, column));
  return {data, data == nullptr ? 0 : static_cast<std::size_t>(sqlite3_column_bytes(row, column))};
}

std::optional<std::vector<std::uint8_t>> row_bytes(sqlite3_stmt* row, int column) {
  const auto stored = stored_bytes(row, column);
  const std::int64_t packed = sqlite3_column_int64(row, column + 1);
  if (packed == 0) return std::vector<std::uint8_t>(stored.begin(), stored.end());
  return inflated(stored, packed);
}

// What a row's `checksum` holds: the CRC-32 of its bytes as stored, plus one, so that 0 stays
// for rows written by earlier builds, which have none yet. Rows behind the snapshot are
// checked against it at opening without inflating and hashing them.
std::int64_t checksum_of(std::span<const std::uint8_t> stored) {
  return static_cast<std::int64_t>(crc32(0, stored.data(), static_cast<uInt>(stored.size()))) + 1;
}

constexpr const char* kInsertRow =
    "INSERT OR IGNORE INTO changes (hash, bytes, packed, detached, checksum) VALUES (?, ?, ?, ?, ?)";

// The state as of a row of the changes, so that opening reads the rows after it only; the
// snapshot it replaced stays as the older one, for when the newest no longer reads. Builds
// that know only the first table leave the second alone.
constexpr const char* kSnapshotTables =
    "CREATE TABLE IF NOT EXISTS snapshot (id INTEGER PRIMARY KEY CHECK (id = 1), upto INTEGER NOT NULL, "
    "hash BLOB NOT NULL, bytes BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS older_snapshot (id INTEGER PRIMARY KEY CHECK (id = 1), upto INTEGER NOT NULL, "
    "hash BLOB NOT NULL, bytes BLOB NOT NULL)";
// A new snapshot is written when a document closes that read or stored this many rows after
// the last one.
constexpr std::size_t kSnapshotAfterRows = 64;

// Whether the last session on the file ended as it should: its store closed after every
// commit went in (a row in `closed_cleanly`, taken away by every opening that writes) and no
// process left its log behind (a crash, or one that has the file open now).
bool closed_cleanly(sqlite3* db, bool log_left) {
  if (log_left) return false;
  const auto marked = query_int(db, "SELECT count(*) FROM closed_cleanly");
  return marked && *marked == 1;
}

// Nothing is written before the file is known to be a document of this layout or an older
// one (or empty): a foreign or damaged database must reach the side unchanged, and a file of
// a newer build stays as it is, its log too. A document file whose pages do not check is
// still read, for what can be saved from it. The pages are checked whole only after a session
// that did not end cleanly: after a clean one the opening reads every change row and the
// snapshot against their checksums and hashes anyway, SQLite refuses a malformed page as it
// reads it, and a commit that meets damage elsewhere ends the session uncleanly, so that the
// next opening checks every page.
std::expected<bool, Failure> check_existing(sqlite3* db, bool& intact, bool log_left) {
  intact = true;
  auto tables = query_int(db, "SELECT count(*) FROM sqlite_master");
  if (!tables) return std::unexpected(tables.error());
  if (*tables == 0) return false;
  auto app_id = query_int(db, "PRAGMA application_id");
  if (!app_id) return std::unexpected(app_id.error());
  if (*app_id != kApplicationId) return std::unexpected(Failure{true, "a database that is not a document"});
  auto layout = query_int(db, "PRAGMA user_version");
  if (!layout) return std::unexpected(layout.error());
  if (*layout > kLayout) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return std::unexpected(
        Failure{false, fmt::format("a document of layout {}, newer than {}", *layout, kLayout), true});
  }
  if (closed_cleanly(db, log_left)) return true;
  auto check = prepare(db, "PRAGMA quick_check");
  const int step = check ? sqlite3_step(check->get()) : SQLITE_ERROR;
  const auto* verdict =
      step == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check->get(), 0)) : nullptr;
  intact = verdict != nullptr && std::strcmp(verdict, "ok") == 0;
  return true;
}

bool has_column(sqlite3* db, const char* column) {
  return prepare(db, fmt::format("SELECT {} FROM changes LIMIT 0", column).c_str()).has_value();
}

std::expected<void, Failure> ensure_schema(sqlite3* db) {
  // WAL lets other processes read while one writes; the journal mode sticks to the file.
  if (auto r = exec(db, "PRAGMA journal_mode=WAL"); !r) return r;
  if (auto r = exec(db, "PRAGMA synchronous=FULL"); !r) return r;
  // Another process may create the tables at the same moment: the check and the creation
  // happen under one write lock. A file of the older layouts (changes alone, kept as they
  // are; or without the layout number) gains the packed column, the snapshot table and the
  // number.
  if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) return r;
  auto tables = query_int(db, "SELECT count(*) FROM sqlite_master WHERE name = 'changes'");
  std::expected<void, Failure> done;
  if (!tables) {
    done = std::unexpected(tables.error());
  } else if (*tables == 0) {
    done =
        exec(db,
             "CREATE TABLE changes (hash BLOB NOT NULL UNIQUE, bytes BLOB NOT NULL, packed INTEGER NOT NULL DEFAULT 0, "
             "detached INTEGER NOT NULL DEFAULT 0, checksum INTEGER NOT NULL DEFAULT 0);"
             "PRAGMA application_id=1263948356");
  } else {
    for (const char* column : {"packed", "detached", "checksum"}) {
      if (done && !has_column(db, column)) {
        done = exec(db, fmt::format("ALTER TABLE changes ADD COLUMN {} INTEGER NOT NULL DEFAULT 0", column).c_str());
      }
    }
  }
  // The few rows that still hold long strings, found without reading the whole table.
  if (done) done = exec(db, "CREATE INDEX IF NOT EXISTS changes_detached ON changes (detached) WHERE detached > 0");
  // Likewise the rows of earlier builds that have no checksum yet.
  if (done) done = exec(db, "CREATE INDEX IF NOT EXISTS changes_unsummed ON changes (checksum) WHERE checksum = 0");
  if (done) done = exec(db, kSnapshotTables);
  if (done) {
    done = exec(db,
                "CREATE TABLE IF NOT EXISTS closed_cleanly (id INTEGER PRIMARY KEY CHECK (id = 1));"
                "DELETE FROM closed_cleanly");
  }
  if (done) done = exec(db, fmt::format("PRAGMA user_version={}", kLayout).c_str());
  if (!done) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
  }
  return exec(db, "COMMIT");
}

// A row as a file made anew from a damaged one takes it.
struct Row {
  doc::ChangeHash hash;
  std::vector<std::uint8_t> bytes;
  std::uint32_t detached = 0;
};

// What reading the stored changes gave: the document of the newest snapshot that reads (if
// any) and of every change after it that could be read, without those that build on what a
// lost change made; how many rows the file holds and how many of them were kept (a row up to
// the snapshot counts as kept when its bytes still check).
struct Read {
  doc::Document document;
  std::int64_t after = 0;     // the rows up to this one came with the document (a snapshot)
  std::int64_t last_row = 0;  // the last row read
  std::size_t read = 0;       // rows read after `after`
  std::size_t stored = 0;
  std::size_t kept = 0;
  bool intact = true;
  // Every row kept, in order, when the reading is for a file made anew.
  std::optional<std::vector<Row>> rows;

  // Restores a row read after the snapshot.
  bool restore(const doc::ChangeHash& hash, std::vector<std::uint8_t>&& bytes, std::uint32_t detached) {
    if (!document.restore({hash, bytes})) return false;
    if (rows) rows->push_back({hash, std::move(bytes), detached});
    return true;
  }

  // Applies what waits for changes that were lost, and counts what is kept.
  void settle(std::size_t restored) {
    const auto left_out = document.apply_waiting();
    kept += restored - left_out.size();
    if (rows && !left_out.empty()) {
      const std::set<doc::ChangeHash> gone(left_out.begin(), left_out.end());
      std::erase_if(*rows, [&](const Row& row) { return gone.contains(row.hash); });
    }
    if (kept != stored) intact = false;
  }
};

std::optional<doc::ChangeHash> row_hash(sqlite3_stmt* row, int column) {
  const auto* hash = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, column));
  doc::ChangeHash out{};
  if (hash == nullptr || sqlite3_column_bytes(row, column) != static_cast<int>(out.size())) return std::nullopt;
  std::memcpy(out.data(), hash, out.size());
  return out;
}

// The row (hash, bytes, packed, detached from `column` on) restored into the read.
bool restore_row(Read& read, sqlite3_stmt* row, int column) {
  const auto hash = row_hash(row, column);
  auto bytes = hash ? row_bytes(row, column + 1) : std::nullopt;
  return bytes &&
         read.restore(*hash, std::move(*bytes), static_cast<std::uint32_t>(sqlite3_column_int64(row, column + 3)));
}

// Every row in order; when the table cannot be read to its end for damage, the rows after
// the last one read are looked up one by one, so that a damaged page costs only the rows it
// holds. Failures that are not damage (a lock, an I/O error) end the reading.
std::expected<void, Failure> read_changes(sqlite3* db, Read& read) {
  std::int64_t last = read.after;
  std::size_t restored = 0;
  // A document file whose table of changes cannot even be named is damaged, unless another
  // process holds it.
  sqlite3_stmt* raw = nullptr;
  const std::string packed = has_column(db, "packed") ? "packed" : "0";
  const std::string detached = has_column(db, "detached") ? "detached" : "0";
  const std::string columns = "hash, bytes, " + packed + ", " + detached;
  int step = sqlite3_prepare_v2(
      db, ("SELECT rowid, " + columns + " FROM changes WHERE rowid > ? ORDER BY rowid").c_str(), -1, &raw, nullptr);
  const Stmt rows(raw);
  if (step == SQLITE_OK) {
    sqlite3_bind_int64(raw, 1, read.after);
    step = SQLITE_ROW;
  } else if ((step & 0xFF) == SQLITE_BUSY || (step & 0xFF) == SQLITE_LOCKED) {
    return std::unexpected(sqlite_failure(db, step, "reading the changes"));
  } else {
    step = SQLITE_CORRUPT;
  }
  while (rows && (step = sqlite3_step(rows.get())) == SQLITE_ROW) {
    last = sqlite3_column_int64(rows.get(), 0);
    ++read.read;
    if (restore_row(read, rows.get(), 1)) ++restored;
  }
  if (step != SQLITE_DONE) {
    if (!means_not_a_document(step)) return std::unexpected(sqlite_failure(db, step, "reading the changes"));
    read.intact = false;
    const auto highest = query_int(db, "SELECT max(rowid) FROM changes");
    // Rows are numbered from 1 without gaps: the file only ever gains rows.
    constexpr std::int64_t kProbeLimit = 1 << 16;
    constexpr std::int64_t kMissesAtTheEnd = 1024;
    const std::int64_t until = highest && *highest > last ? *highest : last + kProbeLimit;
    auto one = prepare(db, ("SELECT " + columns + " FROM changes WHERE rowid = ?").c_str());
    std::int64_t misses = 0;
    std::int64_t probed_to = last;
    for (std::int64_t id = last + 1; one && id <= until; ++id) {
      sqlite3_reset(one->get());
      sqlite3_bind_int64(one->get(), 1, id);
      const int found = sqlite3_step(one->get());
      if (found != SQLITE_ROW && found != SQLITE_DONE && !means_not_a_document(found)) {
        return std::unexpected(sqlite_failure(db, found, "reading the changes"));
      }
      if (found == SQLITE_ROW) {
        misses = 0;
        probed_to = id;
        last = id;
        if (restore_row(read, one->get(), 0)) ++restored;
      } else if (!highest && ++misses > kMissesAtTheEnd) {
        break;
      }
    }
    read.read += static_cast<std::size_t>((highest && *highest > last ? *highest : probed_to) - last);
  }
  read.last_row = last;
  read.stored += read.read;
  read.settle(restored);
  return {};
}

// Whether the bytes of a change (`bytes` inflated from the row) are those of the hash: nearly
// every row is hashed whole; one that still holds long strings apart is read as a change.
bool matches(std::span<const std::uint8_t> bytes, const doc::ChangeHash& hash) {
  return doc::sha256(bytes) == hash || doc::change_hash(bytes) == hash;
}

// The rows up to the snapshot are not replayed, but each is checked, so that one damaged since
// shows as damage now rather than when a save or a merge needs it: against its checksum, or,
// for a row without one (or one that does not match it), against its hash.
std::expected<void, Failure> check_rows_behind(sqlite3* db, Read& read) {
  if (read.after == 0) return {};
  const std::string checksum = has_column(db, "checksum") ? "checksum" : "0";
  auto rows = prepare(
      db,
      ("SELECT hash, bytes, packed, detached, " + checksum + " FROM changes WHERE rowid <= ? ORDER BY rowid").c_str());
  if (!rows) return std::unexpected(rows.error());
  sqlite3_bind_int64(rows->get(), 1, read.after);
  std::size_t good = 0;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(rows->get())) == SQLITE_ROW) {
    const auto hash = row_hash(rows->get(), 0);
    if (!hash) continue;
    const std::int64_t sum = sqlite3_column_int64(rows->get(), 4);
    if (!read.rows && sum != 0 && checksum_of(stored_bytes(rows->get(), 1)) == sum) {
      ++good;
      continue;
    }
    auto bytes = row_bytes(rows->get(), 1);
    if (!bytes || !matches(*bytes, *hash)) continue;
    ++good;
    if (read.rows) {
      read.rows->push_back(
          {*hash, std::move(*bytes), static_cast<std::uint32_t>(sqlite3_column_int64(rows->get(), 3))});
    }
  }
  if (step != SQLITE_DONE && !means_not_a_document(step)) {
    return std::unexpected(sqlite_failure(db, step, "reading the changes"));
  }
  // Rows are numbered from 1 without gaps, so those up to the snapshot are `after` many.
  const auto behind = static_cast<std::size_t>(read.after);
  read.stored += behind;
  read.kept += std::min(good, behind);
  if (good != behind) read.intact = false;
  return {};
}

// Rows of earlier builds get their checksum once their bytes are found to match their hash, so
// that later openings check them without inflating and hashing them. Done as the document
// closes; rows that cannot be summed now are summed another time.
void sum_rows(sqlite3* db) {
  std::vector<std::pair<std::int64_t, std::int64_t>> sums;
  if (auto rows = prepare(db, "SELECT rowid, hash, bytes, packed FROM changes WHERE checksum = 0")) {
    while (sqlite3_step(rows->get()) == SQLITE_ROW) {
      const auto hash = row_hash(rows->get(), 1);
      const auto bytes = hash ? row_bytes(rows->get(), 2) : std::nullopt;
      if (bytes && matches(*bytes, *hash)) {
        sums.emplace_back(sqlite3_column_int64(rows->get(), 0), checksum_of(stored_bytes(rows->get(), 2)));
      }
    }
  }
  if (sums.empty() || !exec(db, "BEGIN IMMEDIATE")) return;
  auto update = prepare(db, "UPDATE changes SET checksum = ? WHERE rowid = ?");
  bool done = update.has_value();
  for (std::size_t k = 0; done && k < sums.size(); ++k) {
    sqlite3_bind_int64(update->get(), 1, sums[k].second);
    sqlite3_bind_int64(update->get(), 2, sums[k].first);
    done = sqlite3_step(update->get()) == SQLITE_DONE;
    sqlite3_reset(update->get());
  }
  if (!done || !exec(db, "COMMIT")) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Rows up to the snapshot give up the long strings that later changes overwrote (superseded
// plans, mostly): the snapshot holds what is current, the rows keep their hashes, and a peer
// that lacks such a row lacks the later ones too and gets them with it.
bool drop_overwritten(sqlite3* db, doc::Document& document, std::int64_t upto) {
  auto rows = prepare(db, "SELECT rowid, bytes, packed FROM changes WHERE detached > 0 AND rowid <= ?");
  if (!rows) return false;
  sqlite3_bind_int64(rows->get(), 1, upto);
  struct Smaller {
    std::int64_t row;
    std::vector<std::uint8_t> bytes;
    std::uint32_t detached;
  };
  std::vector<Smaller> found;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(rows->get())) == SQLITE_ROW) {
    const auto bytes = row_bytes(rows->get(), 1);
    auto smaller = bytes ? document.without_overwritten(*bytes) : std::nullopt;
    if (smaller) found.push_back({sqlite3_column_int64(rows->get(), 0), std::move(smaller->first), smaller->second});
  }
  if (step != SQLITE_DONE) return false;
  auto update = prepare(db, "UPDATE changes SET bytes = ?, packed = ?, detached = ?, checksum = ? WHERE rowid = ?");
  if (!update) return false;
  for (const auto& row : found) {
    const auto packed = deflated(row.bytes);
    const std::span<const std::uint8_t> bytes = packed ? std::span<const std::uint8_t>(*packed) : row.bytes;
    sqlite3_bind_blob(update->get(), 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update->get(), 2, packed ? static_cast<std::int64_t>(row.bytes.size()) : 0);
    sqlite3_bind_int64(update->get(), 3, row.detached);
    sqlite3_bind_int64(update->get(), 4, checksum_of(bytes));
    sqlite3_bind_int64(update->get(), 5, row.row);
    if (sqlite3_step(update->get()) != SQLITE_DONE) return false;
    sqlite3_reset(update->get());
  }
  return true;
}

// The row (upto, hash, bytes) of a stored snapshot (`table` names its table) whose bytes
// match their hash.
std::optional<Stmt> checked_snapshot(sqlite3* db, std::string_view table) {
  auto tables = query_int(db, fmt::format("SELECT count(*) FROM sqlite_master WHERE name = '{}'", table).c_str());
  if (!tables || *tables == 0) return std::nullopt;
  auto row = prepare(db, fmt::format("SELECT upto, hash, bytes FROM {} WHERE id = 1", table).c_str());
  if (!row || sqlite3_step(row->get()) != SQLITE_ROW) return std::nullopt;
  const auto* hash = static_cast<const std::uint8_t*>(sqlite3_column_blob(row->get(), 1));
  const auto computed = doc::sha256(stored_bytes(row->get(), 2));
  if (hash == nullptr || sqlite3_column_bytes(row->get(), 1) != static_cast<int>(computed.size()) ||
      std::memcmp(hash, computed.data(), computed.size()) != 0) {
    return std::nullopt;
  }
  return std::move(*row);
}

// Makes the document's state, which holds every row up to `upto`, the newest snapshot; the
// one it replaces becomes the older one, unless it no longer reads. A snapshot of more rows (another process's, written
// since) stays. The snapshot before the older one goes first, so that the new one takes its
// pages instead of growing the file. Long strings are dropped only from rows that both
// snapshots hold (every row, while there is no older one): from the older one, the rows
// after it replay whole, so that no salvage shows a value older than the snapshot it
// starts from. A snapshot that cannot be written
// costs only speed at the next opening.
void write_snapshot(sqlite3* db, doc::Document& document, std::int64_t upto) {
  if (!exec(db, "BEGIN IMMEDIATE")) return;
  auto newest = query_int(db, "SELECT coalesce(max(upto), 0) FROM snapshot");
  if (newest && *newest >= upto) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  const auto bytes = document.snapshot();
  const auto hash = doc::sha256(bytes);
  auto put = prepare(db, "INSERT INTO snapshot (id, upto, hash, bytes) VALUES (1, ?, ?, ?)");
  const bool rotate = checked_snapshot(db, "snapshot").has_value();
  auto older = rotate ? newest : query_int(db, "SELECT coalesce(max(upto), 0) FROM older_snapshot");
  bool done = newest && older && put &&
              (!rotate || (exec(db, "DELETE FROM older_snapshot") &&
                           exec(db, "INSERT INTO older_snapshot SELECT * FROM snapshot"))) &&
              exec(db, "DELETE FROM snapshot");
  if (done) {
    sqlite3_bind_int64(put->get(), 1, upto);
    sqlite3_bind_blob(put->get(), 2, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put->get(), 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    done = sqlite3_step(put->get()) == SQLITE_DONE;
  }
  if (done && drop_overwritten(db, document, *older > 0 ? *older : upto) && exec(db, "COMMIT")) return;
  spdlog::warn("document snapshot not written: {}", sqlite3_errmsg(db));
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Room that the file holds beyond its rows: pages left free, and rows shortened in place
// (dropped strings) leave theirs. Free pages are taken again by what is stored next, room
// inside pages mostly not; once the file is half as large again as what it stores, it is
// worth rebuilding. Reads the sizes of the rows, not their bytes.
bool wastes_room(sqlite3* db) {
  const auto pages = query_int(db, "PRAGMA page_count");
  const auto page_size = query_int(db, "PRAGMA page_size");
  const auto stored = query_int(db,
                                "SELECT (SELECT coalesce(sum(length(hash) + length(bytes)), 0) FROM changes) + "
                                "(SELECT coalesce(sum(length(bytes)), 0) FROM snapshot)");
  return pages && page_size && stored && *pages * *page_size * 2 > *stored * 3;
}

// The document as of a stored snapshot (`table` names its table), when it reads.
std::optional<Read> read_snapshot(sqlite3* db, std::string_view table) {
  auto row = checked_snapshot(db, table);
  if (!row) return std::nullopt;
  auto document = doc::Document::from_snapshot(stored_bytes(row->get(), 2));
  const std::int64_t upto = sqlite3_column_int64(row->get(), 0);
  if (!document || upto < 0) return std::nullopt;
  Read read;
  read.document = std::move(*document);
  read.after = upto;
  return read;
}

// The document the file holds: the newest snapshot that reads (the older one when the newest
// does not) with every row after it, and the rows up to it checked; every row when no
// snapshot reads. `keep_rows` keeps the rows, for a file made anew.
std::expected<Read, Failure> read_document(sqlite3* db, bool keep_rows) {
  auto snapshot = read_snapshot(db, "snapshot");
  if (!snapshot) snapshot = read_snapshot(db, "older_snapshot");
  Read read = snapshot ? std::move(*snapshot) : Read{};
  if (keep_rows) read.rows.emplace();
  if (auto checked = check_rows_behind(db, read); !checked) return std::unexpected(checked.error());
  if (auto done = read_changes(db, read); !done) return std::unexpected(done.error());
  return read;
}

// The rows that go into the file in one transaction, whole or not at all; a row already there
// (the same change, stored by another process) is left as it is. Answers the row numbers of
// the rows added.
std::expected<std::vector<std::int64_t>, std::string> put_rows(sqlite3* db, sqlite3_stmt* insert,
                                                               std::span<const doc::StoredChange> changes) {
  const auto failed = [&](std::string_view what) {
    std::string message = std::string(what) + " changes: " + sqlite3_errmsg(db);
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(std::move(message));
  };
  // BEGIN IMMEDIATE waits (busy timeout) for another process's writer instead of failing
  // half-way.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("starting");
  std::vector<std::int64_t> added;
  for (const auto& change : changes) {
    const auto packed = deflated(change.bytes);
    const std::span<const std::uint8_t> bytes = packed ? std::span<const std::uint8_t>(*packed) : change.bytes;
    sqlite3_bind_blob(insert, 1, change.hash.data(), static_cast<int>(change.hash.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, packed ? static_cast<std::int64_t>(change.bytes.size()) : 0);
    sqlite3_bind_int64(insert, 4, change.detached);
    sqlite3_bind_int64(insert, 5, checksum_of(bytes));
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (rc != SQLITE_DONE) return failed("storing");
    if (sqlite3_changes(db) == 1) added.push_back(sqlite3_last_insert_rowid(db));
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("committing");
  return added;
}

// An open document file, ready to take rows.
// The lock comes first, so that it is let go only after the file is closed.
struct OpenFile {
  FileLock lock;
  Db db;
  Stmt insert;
  Stmt select;
  FileId id;
};

std::expected<OpenFile, Failure> ready_to_write(Db db, FileLock lock, const fs::path& path) {
  if (auto r = ensure_schema(db.get()); !r) return std::unexpected(r.error());
  auto insert = prepare(db.get(), kInsertRow);
  if (!insert) return std::unexpected(insert.error());
  auto select = prepare(db.get(), "SELECT bytes, packed FROM changes WHERE hash = ?");
  if (!select) return std::unexpected(select.error());
  const auto id = file_id(path);
  if (!id) return std::unexpected(Failure{false, fmt::format("{} is gone", path.string())});
  return OpenFile{std::move(lock), std::move(db), std::move(*insert), std::move(*select), *id};
}

class SqliteStore final : public doc::ChangeSink {
 public:
  // `upto`: every row up to this one is part of the document; `unsnapshotted`: the rows the
  // opening read after the snapshot.
  SqliteStore(fs::path path, OpenFile file, std::int64_t upto, std::size_t unsnapshotted)
      : path_(std::move(path)), file_(std::move(file)), upto_(upto), unsnapshotted_(unsnapshotted) {}

  // A file marked for it is rebuilt without the room it wastes when the user quits rather
  // than at a start; another process that has the file open makes it wait for another time.
  ~SqliteStore() override {
    if (file_.db && !failed_) (void)exec(file_.db.get(), "INSERT OR IGNORE INTO closed_cleanly VALUES (1)");
    if (rebuild_at_close_ && file_.db && sqlite3_busy_timeout(file_.db.get(), 0) == SQLITE_OK &&
        sqlite3_exec(file_.db.get(), "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) {
      spdlog::warn("document file not rebuilt: {}", sqlite3_errmsg(file_.db.get()));
    }
  }

  // A snapshot of what the document holds as it closes, so that the next opening reads the
  // rows after it only: written at closing, so that neither the opening nor the running
  // program waits for it.
  void closing(doc::Document& document) override;

  doc::Result<void> store(std::span<const doc::StoredChange> changes) override {
    if (!file_.db) return std::unexpected(doc::Error{doc::ErrorCode::Storage, broken_});
    auto added = put_rows(file_.db.get(), file_.insert.get(), changes);
    if (!added) {
      failed_ = true;
      return std::unexpected(doc::Error{doc::ErrorCode::Storage, std::move(added.error())});
    }
    for (const auto row : *added) {
      if (row == upto_ + 1) upto_ = row;
    }
    unsnapshotted_ += added->size();
    // A commit counts only once it is in the file at the document's path, where the next
    // opening looks.
    if (file_id(path_) != file_.id) {
      if (auto moved = follow_path(); !moved) {
        failed_ = true;
        return std::unexpected(doc::Error{doc::ErrorCode::Storage, moved.error()});
      }
    }
    return {};
  }

  // The history stays in the file; the document asks for a change's bytes when a merge or
  // a save needs them.
  bool keeps_history() const override { return true; }
  std::optional<std::vector<std::uint8_t>> load(const doc::ChangeHash& hash) const override {
    sqlite3_stmt* s = file_.select.get();
    if (s == nullptr) return std::nullopt;
    sqlite3_reset(s);
    sqlite3_bind_blob(s, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
    std::optional<std::vector<std::uint8_t>> out;
    if (sqlite3_step(s) == SQLITE_ROW) out = row_bytes(s, 0);
    sqlite3_reset(s);
    // Rows behind the snapshot are not read at opening: one damaged since is refused here.
    if (out && doc::change_hash(*out) != hash) out.reset();
    return out;
  }

 private:
  std::expected<void, std::string> follow_path();

  fs::path path_;
  OpenFile file_;
  std::int64_t upto_;
  std::size_t unsnapshotted_;
  bool rebuild_at_close_ = false;
  bool failed_ = false;  // a commit did not go in: the next opening checks every page
  std::string broken_;   // why the store no longer writes, once it has no file
};

// The file at the path is not the one open: it was moved aside, replaced or deleted under
// this process. Every row of the open file goes into the file at the path (made anew when
// there is none), so that what was committed is where the next opening looks; until then
// the commit does not count. A file at the path that this build cannot write into is left
// alone and the commit fails.
std::expected<void, std::string> SqliteStore::follow_path() {
  struct Kept {
    doc::ChangeHash hash;
    std::vector<std::uint8_t> bytes;
    std::uint32_t detached;
  };
  std::vector<Kept> rows;
  {
    auto all = prepare(file_.db.get(), "SELECT hash, bytes, packed, detached FROM changes ORDER BY rowid");
    while (all && sqlite3_step(all->get()) == SQLITE_ROW) {
      auto bytes = row_bytes(all->get(), 1);
      const auto* hash = static_cast<const std::uint8_t*>(sqlite3_column_blob(all->get(), 0));
      if (!bytes || hash == nullptr || sqlite3_column_bytes(all->get(), 0) != 32) continue;
      Kept row{{}, std::move(*bytes), static_cast<std::uint32_t>(sqlite3_column_int64(all->get(), 3))};
      std::memcpy(row.hash.data(), hash, 32);
      rows.push_back(std::move(row));
    }
  }
  // The old file's log is emptied into it and kept, not deleted by its name at closing: that
  // name may be the new file's by now.
  sqlite3_wal_checkpoint_v2(file_.db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  int persist_wal = 1;
  sqlite3_file_control(file_.db.get(), nullptr, SQLITE_FCNTL_PERSIST_WAL, &persist_wal);
  file_ = OpenFile{};
  const auto fail = [&](std::string why) {
    broken_ = fmt::format("the document file {} was moved away and cannot be written again: {}", path_.string(),
                          std::move(why));
    file_ = OpenFile{};
    return std::unexpected(broken_);
  };
  std::error_code ec;
  Made made;
  if (auto dirs = make_private_dirs(path_.parent_path(), made); !dirs) return fail(dirs.error().message);
  auto lock = FileLock::shared(path_, made);
  if (!lock) return fail(lock.error().message);
  if (!fs::exists(path_, ec)) {
    // What is left under the path belongs to the file that was there.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path_.string() + suffix, ec);
  }
  if (auto made_file = make_private_file(path_, made); !made_file) return fail(made_file.error().message);
  auto db = open_db(path_);
  if (!db) return fail(db.error().message);
  bool intact = true;
  auto existing = check_existing(db->get(), intact, true);
  if (!existing) return fail(existing.error().message);
  if (!intact) return fail("its pages do not check");
  auto file = ready_to_write(std::move(*db), std::move(*lock), path_);
  if (!file) return fail(file.error().message);
  std::vector<doc::StoredChange> changes;
  changes.reserve(rows.size());
  for (const auto& row : rows) changes.push_back({row.hash, row.bytes, row.detached});
  if (auto put = put_rows(file->db.get(), file->insert.get(), changes); !put) return fail(put.error());
  spdlog::warn("the document file {} was moved away while open; its {} changes were written to a file there again",
               path_.string(), rows.size());
  file_ = std::move(*file);
  // The rows of the file at the path are not all read here.
  upto_ = 0;
  return {};
}

void SqliteStore::closing(doc::Document& document) {
  if (!file_.db) return;
  sum_rows(file_.db.get());
  if (upto_ == 0 || unsnapshotted_ < kSnapshotAfterRows || document.waiting_changes() > 0) return;
  write_snapshot(file_.db.get(), document, upto_);
  rebuild_at_close_ = wastes_room(file_.db.get());
}

// Makes the file the store of the document read from it. The document writes under an actor
// of its own, new at every opening: no other opening (of a copy of the file, or one this
// process cannot see) can write a change in its name.
std::expected<doc::Document, Failure> attach(const fs::path& path, Db db, FileLock lock, Read& read) {
  auto file = ready_to_write(std::move(db), std::move(lock), path);
  if (!file) return std::unexpected(file.error());
  read.document.set_change_sink(std::make_unique<SqliteStore>(path, std::move(*file), read.last_row, read.read));
  return std::move(read.document);
}

// Fills a new file with what was read of a damaged one: the rows kept, in their order, and a
// snapshot of the document they make, which holds what rows lost behind the snapshot of the
// damaged file had made.
std::expected<void, Failure> write_salvage(sqlite3* db, Read& read) {
  if (auto schema = ensure_schema(db); !schema) return schema;
  if (!read.rows || read.rows->empty()) return {};
  auto insert = prepare(db, kInsertRow);
  if (!insert) return std::unexpected(insert.error());
  std::vector<doc::StoredChange> changes;
  changes.reserve(read.rows->size());
  for (const auto& row : *read.rows) changes.push_back({row.hash, row.bytes, row.detached});
  auto added = put_rows(db, insert->get(), changes);
  if (!added) return std::unexpected(Failure{false, added.error()});
  write_snapshot(db, read.document, static_cast<std::int64_t>(added->size()));
  return {};
}

// Opens an intact document file; a damaged one gives back what could be read of it.
struct Opening {
  std::optional<doc::Document> document;
  std::optional<Read> salvage;
  Failure failure{false, ""};
};

// The lock goes to the store when the file opens.
Opening try_open(const fs::path& path, FileLock& lock) {
  Opening out;
  std::error_code ec;
  const auto log_size = fs::file_size(path.string() + "-wal", ec);
  const bool log_left = !ec && log_size > 0;
  auto db = open_db(path);
  if (!db) {
    out.failure = db.error();
    return out;
  }
  bool intact = true;
  auto existing = check_existing(db->get(), intact, log_left);
  if (!existing) {
    out.failure = existing.error();
    return out;
  }
  // A file opens from its newest snapshot that reads and the rows after it. One whose pages
  // do not check is read for what can be saved, keeping the rows for a file made anew; so is
  // one whose rows turn out damaged.
  Read read;
  for (bool keep_rows = !intact; *existing;) {
    auto done = read_document(db->get(), keep_rows);
    if (!done) {
      out.failure = done.error();
      return out;
    }
    read = std::move(*done);
    if (read.intact || keep_rows) break;
    keep_rows = true;
  }
  if (!intact || !read.intact) {
    out.failure = Failure{true, !intact ? "its pages do not check" : "stored changes do not read"};
    out.salvage = std::move(read);
    return out;
  }
  auto document = attach(path, std::move(*db), std::move(lock), read);
  if (!document) {
    out.failure = document.error();
    return out;
  }
  out.document = std::move(*document);
  return out;
}

// A file cut short or with a header that no longer matches it is refused whole by SQLite. A
// copy whose header says to trust the file's length instead (and no write-ahead log) reads
// whatever pages are left; what it gives is what can be saved.
std::optional<Read> read_copy_of_damaged(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  constexpr std::string_view kHeader{"SQLite format 3\0", 16};
  if (bytes.size() < 100 || !bytes.starts_with(kHeader)) return std::nullopt;
  bytes[18] = bytes[19] = 1;                     // a rollback journal, not WAL: nothing to recover
  bytes[95] = static_cast<char>(bytes[27] + 1);  // the stored page count is not valid
  const fs::path copy = path.string() + ".reading";
  {
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written =
        ::fchmod(fd, 0600) == 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written) {
      std::error_code ec;
      fs::remove(copy, ec);
      return std::nullopt;
    }
  }
  std::optional<Read> read;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    Db db(raw);
    raw = nullptr;
    auto app_id = query_int(db.get(), "PRAGMA application_id");
    if (app_id && *app_id == kApplicationId) {
      if (auto done = read_document(db.get(), true)) read = std::move(*done);
    }
  }
  sqlite3_close_v2(raw);
  std::error_code ec;
  fs::remove(copy, ec);
  return read;
}

// A file whose tables cannot be walked may still hold intact leaf pages: every change row
// found on them that matches its hash is restored, each change once.
std::optional<Read> read_pages_of_damaged(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  auto rows = detail::scan_change_rows(file);
  if (rows.empty()) return std::nullopt;
  Read read;
  read.rows.emplace();
  std::set<doc::ChangeHash> seen;
  std::set<std::int64_t> numbers;
  std::size_t restored = 0;
  for (const auto& row : rows) {
    numbers.insert(row.row);
    doc::ChangeHash hash{};
    std::copy(row.hash.begin(), row.hash.end(), hash.begin());
    auto bytes = row.packed == 0 ? std::optional(row.bytes) : inflated(row.bytes, row.packed);
    if (!bytes || seen.contains(hash) || !read.restore(hash, std::move(*bytes), 0)) continue;
    seen.insert(hash);
    ++restored;
  }
  // Rows are numbered from 1 without gaps, so the highest number found counts those lost before it.
  read.stored = std::max(numbers.size(), static_cast<std::size_t>(std::max<std::int64_t>(*numbers.rbegin(), 0)));
  read.settle(restored);
  read.intact = false;
  return read;
}

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Moves the file (and its WAL companions) to a name that is not taken yet.
std::expected<fs::path, Error> move_aside(const fs::path& path) {
  const std::string base = path.string() + ".damaged-" + utc_stamp();
  fs::path aside = base;
  std::error_code ec;
  for (int n = 1; fs::exists(aside, ec) || fs::exists(aside.string() + "-wal", ec); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  fs::rename(path, aside, ec);
  if (ec) return std::unexpected(Error{"cannot move " + path.string() + " aside: " + ec.message()});
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path companion = path.string() + suffix;
    if (fs::exists(companion, ec)) fs::rename(companion, aside.string() + suffix, ec);
  }
  return aside;
}

}  // namespace

std::expected<fs::path, Error> document_path(std::string_view application_id) {
  if (application_id.empty() || application_id == "." || application_id == ".." ||
      application_id.find('/') != std::string_view::npos || application_id.find('\0') != std::string_view::npos) {
    return std::unexpected(Error{"not a usable application id: \"" + std::string(application_id) + "\""});
  }
  // A relative XDG_DATA_HOME is not valid and is ignored.
  fs::path data_home;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') {
    data_home = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      return std::unexpected(Error{"neither XDG_DATA_HOME nor HOME is set"});
    }
    data_home = fs::path(home) / ".local" / "share";
  }
  return data_home / "kavra" / std::string(application_id) / "document.sqlite";
}

namespace {

std::string immutable_uri(const fs::path& path) {
  std::string uri = "file:";
  for (const char c : fs::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

std::expected<Opened, Error> open_made(const fs::path& path, Made& made) {
  auto lock = FileLock::shared(path, made);
  if (!lock) return std::unexpected(lock.error());
  // A file of a newer build is seen before its mode is touched, and read as an immutable
  // file: SQLite makes no log or index beside it.
  std::error_code ec;
  if (fs::exists(path, ec)) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(immutable_uri(path).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
      const auto app_id = query_int(raw, "PRAGMA application_id");
      const auto layout = query_int(raw, "PRAGMA user_version");
      if (app_id && *app_id == kApplicationId && layout && *layout > kLayout) {
        sqlite3_close_v2(raw);
        spdlog::warn("document file {} was written by a newer version (layout {}); it is left as it is", path.string(),
                     *layout);
        return Opened{doc::Document(), kNewerNotice};
      }
    }
    sqlite3_close_v2(raw);
  }
  if (auto file = make_private_file(path, made); !file) return std::unexpected(file.error());
  auto opening = try_open(path, *lock);
  std::optional<std::string> notice;
  if (!opening.document && opening.failure.newer) {
    return Opened{doc::Document(), kNewerNotice};
  }
  if (!opening.document && opening.failure.not_a_document) {
    // What SQLite reads of the file, through its tables or a copy, against what its pages hold:
    // the one that keeps more, and the most rows any of them knew of.
    std::size_t known = opening.salvage ? opening.salvage->stored : 0;
    const auto take_if_more = [&](std::optional<Read> other) {
      if (!other) return;
      known = std::max(known, other->stored);
      if (!opening.salvage || other->kept > opening.salvage->kept) opening.salvage = std::move(other);
    };
    if (!opening.salvage || opening.salvage->kept == 0) take_if_more(read_copy_of_damaged(path));
    take_if_more(read_pages_of_damaged(path));
    if (opening.salvage) opening.salvage->stored = known;
    const std::size_t kept = opening.salvage ? opening.salvage->kept : 0;
    const std::size_t stored = opening.salvage ? opening.salvage->stored : 0;
    // Another process has the file open and writes into it: it stays where it is, and what
    // could be read of it is shown from memory.
    if (!lock->alone()) {
      spdlog::warn("document file {} is damaged ({}) and open in another process; it is left as it is", path.string(),
                   opening.failure.message);
      return Opened{opening.salvage ? std::move(opening.salvage->document) : doc::Document(),
                    fmt::format("The document file is damaged and open in another window; {} of {} changes are "
                                "shown, and changes will not be kept",
                                kept, stored)};
    }
    auto aside = move_aside(path);
    if (!aside) return std::unexpected(aside.error());
    notice = stored > 0 ? fmt::format(
                              "The document file was damaged; {} of {} changes were kept. "
                              "The damaged file was moved to {}",
                              kept, stored, aside->string())
                        : fmt::format(
                              "The document file could not be read and was moved to {}; "
                              "starting empty",
                              aside->string());
    spdlog::warn("document file is damaged ({}); moved {} aside to {}; kept {} of {} changes", opening.failure.message,
                 path.string(), aside->string(), kept, stored);
    Made anew;
    if (auto file = make_private_file(path, anew); !file) return std::unexpected(file.error());
    lock->share();
    {
      auto db = open_db(path);
      if (!db) return std::unexpected(Error{path.string() + ": " + db.error().message});
      Read empty;
      if (auto written = write_salvage(db->get(), opening.salvage ? *opening.salvage : empty); !written) {
        return std::unexpected(Error{path.string() + ": " + written.error().message});
      }
    }
    // The new file opens as any other, so that this opening holds what the next one will.
    opening = try_open(path, *lock);
  }
  if (!opening.document) return std::unexpected(Error{path.string() + ": " + opening.failure.message});
  return Opened{std::move(*opening.document), std::move(notice)};
}

}  // namespace

std::expected<Opened, Error> open_with_notice(std::string_view application_id) {
  auto path = document_path(application_id);
  if (!path) return std::unexpected(path.error());
  Made made;
  std::expected<Opened, Error> opened = std::unexpected(Error{});
  if (auto dirs = make_private_dirs(path->parent_path(), made); !dirs) {
    opened = std::unexpected(dirs.error());
  } else {
    opened = open_made(*path, made);
  }
  if (!opened) unmake(*path, made);
  return opened;
}

std::expected<doc::Document, Error> open(std::string_view application_id) {
  auto opened = open_with_notice(application_id);
  if (!opened) return std::unexpected(opened.error());
  return std::move(opened->document);
}

std::expected<Opened, Error> open_file_with_notice(const fs::path& path) {
  Made made;
  auto opened = open_made(path, made);
  if (!opened) unmake(path, made);
  return opened;
}

std::expected<doc::Document, Error> open_file(const fs::path& path) {
  auto opened = open_file_with_notice(path);
  if (!opened) return std::unexpected(opened.error());
  return std::move(opened->document);
}

}  // namespace kavra_ui::persist
