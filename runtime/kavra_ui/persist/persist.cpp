#include "kavra_ui/persist/persist.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "kavra_ui/doc/change.h"

namespace kavra_ui::persist {

namespace {

namespace fs = std::filesystem;

// "KVRD": marks the database as a document file, so a foreign database is recognised.
constexpr int kApplicationId = 0x4B565244;
constexpr int kBusyTimeoutMs = 10000;

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// Why opening failed: a file that is not a document is moved aside, other failures
// (locks, permissions, a full disk) are reported and leave the file alone.
struct Failure {
  bool not_a_document;
  std::string message;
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

class SqliteStore final : public doc::ChangeSink {
 public:
  SqliteStore(Db db, Stmt insert) : db_(std::move(db)), insert_(std::move(insert)) {}

  // One SQLite transaction per batch: one sync for a whole merge, and a crash or a
  // failure keeps none of it or all of it. BEGIN IMMEDIATE waits (busy timeout) for
  // another process's writer instead of failing half-way.
  doc::Result<void> store(std::span<const doc::StoredChange> changes) override {
    sqlite3* db = db_.get();
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("starting");
    sqlite3_stmt* s = insert_.get();
    for (const auto& change : changes) {
      sqlite3_bind_blob(s, 1, change.hash.data(), static_cast<int>(change.hash.size()), SQLITE_STATIC);
      sqlite3_bind_blob(s, 2, change.bytes.data(), static_cast<int>(change.bytes.size()), SQLITE_STATIC);
      const int rc = sqlite3_step(s);
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      if (rc != SQLITE_DONE) return failed("storing");
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("committing");
    return {};
  }

 private:
  // The message is taken before the rollback, which would replace it.
  std::unexpected<doc::Error> failed(std::string_view what) {
    doc::Error error{doc::ErrorCode::Storage, std::string(what) + " changes: " + sqlite3_errmsg(db_.get())};
    if (sqlite3_get_autocommit(db_.get()) == 0) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(std::move(error));
  }

  Db db_;
  Stmt insert_;
};

// Nothing is written before the file is known to be a document (or empty): a foreign
// or damaged database must reach the side unchanged.
std::expected<void, Failure> check_existing(sqlite3* db) {
  auto tables = query_int(db, "SELECT count(*) FROM sqlite_master");
  if (!tables) return std::unexpected(tables.error());
  if (*tables == 0) return {};
  auto app_id = query_int(db, "PRAGMA application_id");
  if (!app_id) return std::unexpected(app_id.error());
  if (*app_id != kApplicationId) return std::unexpected(Failure{true, "a database that is not a document"});
  auto check = prepare(db, "PRAGMA quick_check");
  if (!check) return std::unexpected(check.error());
  if (int step = sqlite3_step(check->get()); step != SQLITE_ROW) {
    return std::unexpected(sqlite_failure(db, step, "checking the document file"));
  }
  const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check->get(), 0));
  if (verdict == nullptr || std::strcmp(verdict, "ok") != 0) {
    return std::unexpected(Failure{true, std::string("damaged: ") + (verdict ? verdict : "")});
  }
  return {};
}

std::expected<void, Failure> ensure_schema(sqlite3* db) {
  // WAL lets other processes read while one writes; the journal mode sticks to the file.
  if (auto r = exec(db, "PRAGMA journal_mode=WAL"); !r) return r;
  if (auto r = exec(db, "PRAGMA synchronous=FULL"); !r) return r;
  // Another process may create the table at the same moment: the check and the creation
  // happen under one write lock.
  if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) return r;
  auto tables = query_int(db, "SELECT count(*) FROM sqlite_master");
  std::expected<void, Failure> done;
  if (!tables) {
    done = std::unexpected(tables.error());
  } else if (*tables == 0) {
    done = exec(db,
                "CREATE TABLE changes (hash BLOB NOT NULL UNIQUE, bytes BLOB NOT NULL);"
                "PRAGMA application_id=1263948356");
  }
  if (!done) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
  }
  return exec(db, "COMMIT");
}

std::expected<doc::Document, Failure> try_open(const fs::path& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(raw, rc, "opening the document file"));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  if (auto r = check_existing(db.get()); !r) return std::unexpected(r.error());
  if (auto r = ensure_schema(db.get()); !r) return std::unexpected(r.error());

  doc::Document document;
  auto rows = prepare(db.get(), "SELECT hash, bytes FROM changes ORDER BY rowid");
  if (!rows) return std::unexpected(rows.error());
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(rows->get())) == SQLITE_ROW) {
    const auto* hash = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows->get(), 0));
    const int hash_len = sqlite3_column_bytes(rows->get(), 0);
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows->get(), 1));
    const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(sqlite3_column_bytes(rows->get(), 1)));
    const auto computed = doc::detail::sha256(bytes);
    if (hash == nullptr || hash_len != static_cast<int>(computed.size()) ||
        std::memcmp(hash, computed.data(), computed.size()) != 0) {
      return std::unexpected(Failure{true, "a stored change does not match its hash"});
    }
    if (auto applied = document.apply_change(bytes); !applied) {
      return std::unexpected(Failure{true, "a stored change does not apply: " + applied.error().message});
    }
  }
  if (step != SQLITE_DONE) return std::unexpected(sqlite_failure(db.get(), step, "reading the changes"));
  rows->reset();
  if (document.waiting_changes() != 0) {
    return std::unexpected(Failure{true, "stored changes depend on changes that are not there"});
  }

  auto insert = prepare(db.get(), "INSERT OR IGNORE INTO changes (hash, bytes) VALUES (?, ?)");
  if (!insert) return std::unexpected(insert.error());
  document.set_change_sink(std::make_unique<SqliteStore>(std::move(db), std::move(*insert)));
  return document;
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

// The file is made before SQLite opens it, so that it never exists with a wider mode.
std::expected<void, Error> create_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(Error{"cannot create " + path.string() + ": " + std::strerror(errno)});
  }
  const int rc = ::fchmod(fd, 0600);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(Error{"cannot restrict " + path.string() + ": " + std::strerror(err)});
  return {};
}

std::expected<void, Error> make_private_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (fs::is_directory(partial, ec)) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(Error{"cannot create " + partial.string() + ": " + std::strerror(errno)});
    }
  }
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(Error{"cannot restrict " + dir.string() + ": " + std::strerror(errno)});
  }
  return {};
}

}  // namespace

std::expected<fs::path, Error> document_path(std::string_view application_id) {
  if (application_id.empty() || application_id == "." || application_id == ".." ||
      application_id.find('/') != std::string_view::npos ||
      application_id.find('\0') != std::string_view::npos) {
    return std::unexpected(Error{"not a usable application id: \"" + std::string(application_id) + "\""});
  }
  fs::path data_home;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg != '\0') {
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

std::expected<doc::Document, Error> open(std::string_view application_id) {
  auto path = document_path(application_id);
  if (!path) return std::unexpected(path.error());
  if (auto dirs = make_private_dirs(path->parent_path()); !dirs) return std::unexpected(dirs.error());
  return open_file(*path);
}

std::expected<doc::Document, Error> open_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (auto made = create_private_file(path); !made) return std::unexpected(made.error());
  }
  auto opened = try_open(path);
  if (!opened && opened.error().not_a_document) {
    auto aside = move_aside(path);
    if (!aside) return std::unexpected(aside.error());
    spdlog::warn("document file is not a document ({}); moved {} aside to {}, starting empty",
                 opened.error().message, path.string(), aside->string());
    if (auto made = create_private_file(path); !made) return std::unexpected(made.error());
    opened = try_open(path);
  }
  if (!opened) return std::unexpected(Error{path.string() + ": " + opened.error().message});
  if (::chmod(path.c_str(), 0600) != 0) {
    return std::unexpected(Error{"cannot restrict " + path.string() + ": " + std::strerror(errno)});
  }
  return std::move(*opened);
}

}  // namespace kavra_ui::persist
