// The document file: where it lives, that commits and merges survive closing and a killed
// process, that a refused merge leaves file and memory alike, two processes on one file,
// and files that are not documents.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/doc/text_diff.h"
#include "kavra_ui/persist/persist.h"
#include "support/child_process.h"
#include "support/persist_checks.h"
#include "support/temp_dir.h"
#include "support/test_name.h"

namespace doc = kavra_ui::doc;
namespace persist = kavra_ui::persist;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppId = "so.kavra.maps";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using support::has_key;
using support::mode_of;

class PersistTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    file_ = dir_.path() / "data" / "kavra" / kAppId / "document.sqlite";
  }

  doc::Document open() {
    auto d = persist::open(kAppId);
    EXPECT_TRUE(d) << (d ? "" : d.error().message);
    return std::move(*d);
  }

  // A process of its own that opens the document (made here first, so that the child only
  // writes) and runs `work` on it with the write end of a pipe to this one, for the tests
  // that kill a writer part-way. It is killed, if still running, when the test ends.
  struct Writer {
    Writer(pid_t p, int fd) : pid(p), from_child(fd) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
      if (pid > 0) support::end_process(pid, SIGKILL, std::chrono::milliseconds(0));
      if (from_child >= 0) ::close(from_child);
    }
    pid_t pid = -1;
    int from_child = -1;
  };
  template <typename Work>
  Writer start_writer(Work&& work) {
    { open(); }
    int fds[2];
    if (::pipe(fds) != 0) return {-1, -1};
    const pid_t child = support::fork_child([&] {
      ::close(fds[0]);
      auto d = persist::open(kAppId);
      return d ? work(*d, fds[1]) : 1;
    });
    ::close(fds[1]);
    return {child, fds[0]};
  }

  // Kills the writer and answers whether it was still running.
  static bool kill_writer(Writer& w) {
    const int status = support::end_process(w.pid, SIGKILL, std::chrono::milliseconds(0));
    w.pid = -1;
    return status == 128 + SIGKILL;
  }

  // The status of a child that must end by itself within a minute.
  static std::optional<int> finished(pid_t child) {
    const auto status = support::reap_within(child, std::chrono::seconds(60));
    if (!status) support::end_process(child, SIGKILL, std::chrono::milliseconds(0));
    return status;
  }

  support::TempDir dir_{"kavra-persist"};
  fs::path file_;
};

TEST_F(PersistTest, CommitsSurviveCloseAndReopenInPrivateFiles) {
  std::vector<doc::ChangeHash> heads;
  {
    auto d = open();
    auto maps = *d.put_object(doc::ROOT, "maps_v2", doc::ObjKind::Map);
    auto name = *d.put_object(maps, "origin_name", doc::ObjKind::Text);
    ASSERT_TRUE(doc::splice_text_diffed(d, name, "Karlsplatz (Stachus)"));
    ASSERT_TRUE(d.commit());
    ASSERT_TRUE(doc::splice_text_diffed(d, name, "Karlsplatz"));
    ASSERT_TRUE(d.put(maps, "transit_time_offset", std::int64_t{-15}));
    ASSERT_TRUE(d.commit());
    ASSERT_TRUE(d.put(maps, "never committed", true));
    heads = d.heads();
  }
  EXPECT_EQ(mode_of(file_.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file_), 0600u);

  auto d = open();
  EXPECT_EQ(d.heads(), heads);
  auto maps = std::get<doc::Object>(**d.get(doc::ROOT, "maps_v2")).id;
  EXPECT_EQ(*d.text(std::get<doc::Object>(**d.get(maps, "origin_name")).id), "Karlsplatz");
  EXPECT_EQ(**d.get(maps, "transit_time_offset"), doc::Value(std::int64_t{-15}));
  EXPECT_FALSE(d.get(maps, "never committed")->has_value());
}

TEST_F(PersistTest, MergedChangesAreStoredToo) {
  doc::Document other;
  ASSERT_TRUE(other.put(doc::ROOT, "from elsewhere", std::uint64_t{3}));
  ASSERT_TRUE(other.commit());
  {
    auto d = open();
    ASSERT_TRUE(d.merge(other));
  }
  auto d = open();
  EXPECT_EQ(d.heads(), other.heads());
  EXPECT_TRUE(has_key(d, "from elsewhere"));
}

// A replica with `count` changes of its own, one key each ("m0", "m1", ...).
doc::Document replica_with_changes(std::size_t count, std::vector<doc::ChangeHash>* hashes = nullptr) {
  doc::Document other;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(other.put(doc::ROOT, fmt::format("m{}", i), static_cast<std::uint64_t>(i)));
    auto hash = other.commit();
    EXPECT_TRUE(hash && *hash);
    if (hashes && hash && *hash) hashes->push_back(**hash);
  }
  return other;
}

std::size_t merged_keys(const doc::Document& d) {
  const auto keys = d.keys(doc::ROOT);
  return static_cast<std::size_t>(
      std::ranges::count_if(*keys, [](const std::string& k) { return k.starts_with("m"); }));
}

void sql(const fs::path& file, const std::string& statement);

std::string hex(const doc::ChangeHash& hash) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : hash) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct RefusedChange {
  const char* name;
  std::size_t index;  // of the merged change the file refuses
};

class MergeRefused : public PersistTest, public testing::WithParamInterface<RefusedChange> {};

// The file itself refuses one change of the merge (a trigger on the table), so the failure
// comes from SQLite half-way through the batch.
TEST_P(MergeRefused, LeavesDocumentAndFileAsTheyWereAndTheNextMergeLands) {
  constexpr std::size_t kMerged = 40;
  std::vector<doc::ChangeHash> hashes;
  const auto other = replica_with_changes(kMerged, &hashes);
  auto d = open();
  ASSERT_TRUE(d.put(doc::ROOT, "kept", true));
  ASSERT_TRUE(d.commit());
  const auto heads = d.heads();
  sql(file_, "CREATE TRIGGER refuse BEFORE INSERT ON changes WHEN NEW.hash = x'" + hex(hashes[GetParam().index]) +
                 "' BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto merged = d.merge(other);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().code, doc::ErrorCode::Storage);
  EXPECT_EQ(d.heads(), heads);
  EXPECT_EQ(*d.keys(doc::ROOT), std::vector<std::string>{"kept"});
  // The file's transaction was closed: a later commit is stored on its own.
  ASSERT_TRUE(d.put(doc::ROOT, "after", true));
  ASSERT_TRUE(d.commit());
  {
    auto on_file = persist::open_file(file_);
    ASSERT_TRUE(on_file) << on_file.error().message;
    EXPECT_EQ(*on_file->keys(doc::ROOT), (std::vector<std::string>{"after", "kept"}));
    EXPECT_EQ(on_file->heads(), d.heads());
  }

  sql(file_, "DROP TRIGGER refuse");
  ASSERT_TRUE(d.merge(other));
  EXPECT_EQ(merged_keys(d), kMerged);
  auto reopened = persist::open_file(file_);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(merged_keys(*reopened), kMerged);
  EXPECT_EQ(reopened->heads(), d.heads());
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeRefused,
                         testing::Values(RefusedChange{"first", 0}, RefusedChange{"middle", 17},
                                         RefusedChange{"last", 39}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersistTest, KilledMergeLeavesAllOfItOrNone) {
  constexpr std::size_t kMerged = 3000;
  const std::uint64_t seed = std::random_device{}();
  std::cout << "kill seed " << seed << "\n";
  std::mt19937_64 rng(seed);
  Writer writer = start_writer([](doc::Document& d, int to_parent) {
    const auto other = replica_with_changes(kMerged);
    const char started = 's';
    if (::write(to_parent, &started, 1) != 1) return 1;
    if (!d.merge(other)) return 2;
    ::pause();
    return 0;
  });
  ASSERT_GT(writer.pid, 0);
  char started = 0;
  ASSERT_EQ(::read(writer.from_child, &started, 1), 1);
  ::usleep(std::uniform_int_distribution<unsigned>(0, 40000)(rng));
  ASSERT_TRUE(kill_writer(writer)) << "the merging process failed";

  auto d = open();
  const auto kept = merged_keys(d);
  EXPECT_TRUE(kept == 0 || kept == kMerged) << kept << " of " << kMerged << " merged changes (seed " << seed << ")";
}

TEST_F(PersistTest, MergeInOneProcessAndCommitsInAnotherAllLand) {
  constexpr std::size_t kMerged = 400;
  constexpr int kCommits = 40;
  auto mine = open();
  const pid_t child = support::fork_child([] {
    auto theirs = persist::open(kAppId);
    const auto other = replica_with_changes(kMerged);
    return theirs && theirs->merge(other) ? 0 : 1;
  });
  for (int i = 0; i < kCommits; ++i) {
    ASSERT_TRUE(mine.put(doc::ROOT, fmt::format("parent {}", i), true));
    auto committed = mine.commit();
    ASSERT_TRUE(committed) << committed.error().message;
  }
  ASSERT_EQ(finished(child), 0) << "the other process's exit status";

  auto reopened = open();
  EXPECT_EQ(merged_keys(reopened), kMerged);
  for (int i = 0; i < kCommits; ++i) EXPECT_TRUE(has_key(reopened, fmt::format("parent {}", i))) << i;
}

struct PathCase {
  const char* xdg;  // nullptr: unset
  const char* home;
  const char* expected;
};

TEST(DocumentPath, FollowsAnAbsoluteXdgDataHomeThenHome) {
  const std::vector<PathCase> cases = {
      {"/x/data", "/home/u", "/x/data/kavra/so.kavra.maps/document.sqlite"},
      {"", "/home/u", "/home/u/.local/share/kavra/so.kavra.maps/document.sqlite"},
      {"relative/data", "/home/u", "/home/u/.local/share/kavra/so.kavra.maps/document.sqlite"},
      {nullptr, "/home/u", "/home/u/.local/share/kavra/so.kavra.maps/document.sqlite"},
  };
  for (const auto& c : cases) {
    if (c.xdg)
      ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", c.home, 1);
    auto path = persist::document_path(kAppId);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->string(), c.expected);
  }
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(persist::document_path(kAppId));
}

TEST(DocumentPath, RefusesIdsThatLeaveTheDirectory) {
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../evil", "a/b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(persist::document_path(id)) << id;
  }
}

TEST_F(PersistTest, TwoProcessesOnOneFileKeepBothTheirCommits) {
  auto mine = open();
  ASSERT_TRUE(mine.put(doc::ROOT, "parent before", true));
  ASSERT_TRUE(mine.commit());
  const pid_t child = support::fork_child([] {
    auto theirs = persist::open(kAppId);
    const bool ok =
        theirs && has_key(*theirs, "parent before") && theirs->put(doc::ROOT, "child", true) && theirs->commit();
    return ok ? 0 : 1;
  });
  ASSERT_EQ(finished(child), 0) << "the other process's exit status";
  ASSERT_TRUE(mine.put(doc::ROOT, "parent after", true));
  ASSERT_TRUE(mine.commit());
  EXPECT_FALSE(has_key(mine, "child"));

  auto reopened = open();
  for (const char* key : {"parent before", "child", "parent after"}) EXPECT_TRUE(has_key(reopened, key)) << key;
  EXPECT_EQ(reopened.heads().size(), 2u);
}

TEST_F(PersistTest, KilledWriterLosesNoReportedCommit) {
  const std::uint64_t seed = std::random_device{}();
  std::cout << "kill seed " << seed << "\n";
  std::mt19937_64 rng(seed);
  Writer writer = start_writer([](doc::Document& d, int to_parent) {
    for (std::uint64_t i = 0; i < 100000; ++i) {
      if (!d.put(doc::ROOT, fmt::format("n{}", i), i) || !d.commit()) return 2;
      if (::write(to_parent, &i, sizeof i) != sizeof i) return 3;
    }
    return 0;
  });
  ASSERT_GT(writer.pid, 0);
  const auto wait_for = std::uniform_int_distribution<int>(5, 80)(rng);
  std::vector<std::uint64_t> reported;
  std::uint64_t i = 0;
  while (static_cast<int>(reported.size()) < wait_for && ::read(writer.from_child, &i, sizeof i) == sizeof i) {
    reported.push_back(i);
  }
  ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(rng));
  ASSERT_TRUE(kill_writer(writer)) << "the writer ended before it was killed";
  while (::read(writer.from_child, &i, sizeof i) == sizeof i) reported.push_back(i);
  ASSERT_GE(reported.size(), 5u);

  auto d = open();
  for (auto n : reported) EXPECT_TRUE(has_key(d, fmt::format("n{}", n))) << n << " (seed " << seed << ")";
  EXPECT_EQ(d.heads().size(), 1u);
}

// Every case writes the file by its own means; opening must move it aside untouched and
// carry every change that can still be read, with its dependencies, into the new file.
struct DamageCase {
  const char* name;
  int commits;  // written to the file before the damage; none: the damage makes the file
  void (*damage)(const fs::path& file);
};

constexpr int kDamagedCommits = 120;

// 200 letters of commit k, varied enough that deflating them does not make the rows tiny.
std::string letters(int commit) {
  std::string out;
  std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(commit + 1);
  for (int i = 0; i < 200; ++i) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>('a' + (x >> 16) % 26);
  }
  return out;
}

// Each commit puts its letters in front of the text, so the text tells how many commits,
// taken in order, it holds.
void write_committed_document(const fs::path& file, int commits) {
  auto d = persist::open_file(file);
  ASSERT_TRUE(d);
  auto t = *d->put_object(doc::ROOT, "t", doc::ObjKind::Text);
  for (int k = 0; k < commits; ++k) {
    ASSERT_TRUE(d->splice_text(t, 0, 0, letters(k)));
    ASSERT_TRUE(d->commit());
  }
  *d = doc::Document();
  // The rows alone, as a writer that was killed leaves them: damage among them is met at opening.
  sql(file, "DELETE FROM snapshot; VACUUM");
}

// The text of the commits kept, each in front of those before it.
std::string text_of(const std::vector<int>& commits) {
  std::string text;
  for (auto k = commits.rbegin(); k != commits.rend(); ++k) text += letters(*k);
  return text;
}

void sql(const fs::path& file, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Each row as the file holds it: its hash followed by its stored bytes, as they lie in the
// row's record.
std::vector<std::string> stored_rows(const fs::path& file) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* row = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT hash, bytes FROM changes ORDER BY rowid", -1, &row, nullptr) == SQLITE_OK) {
      while (sqlite3_step(row) == SQLITE_ROW) {
        std::string cell(static_cast<const char*>(sqlite3_column_blob(row, 0)), sqlite3_column_bytes(row, 0));
        cell.append(static_cast<const char*>(sqlite3_column_blob(row, 1)), sqlite3_column_bytes(row, 1));
        rows.push_back(std::move(cell));
      }
    }
    sqlite3_finalize(row);
  }
  sqlite3_close(db);
  return rows;
}

// The commits whose rows are still intact in the damaged file's bytes. Each one builds only on
// the text the first one made (it puts its letters in front), so without the first nothing
// can be kept, and with it every intact one.
std::vector<int> intact_commits(const std::string& damaged, const std::vector<std::string>& rows) {
  std::vector<int> intact;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (damaged.find(rows[k]) != std::string::npos) intact.push_back(static_cast<int>(k));
  }
  if (intact.empty() || intact.front() != 0) return {};
  return intact;
}

std::size_t page_size(const std::string& bytes) {
  return (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
}

// The last page whose b-tree page type is `type` (13 table leaf, 5 table interior, 10 index
// leaf), or 0: the last leaf holds the latest rows, so damage there leaves a long history.
std::size_t last_page_of_kind(const std::string& bytes, int type) {
  const std::size_t page = page_size(bytes);
  std::size_t found = 0;
  for (std::size_t p = 1; (p + 1) * page <= bytes.size(); ++p) {
    if (static_cast<unsigned char>(bytes[p * page]) == type) found = p;
  }
  return found;
}

// Damages the first page (type 0) or the last page of a kind.
void damage_page(const fs::path& f, int type,
                 void (*damage)(std::string& bytes, std::size_t page_start, std::size_t size)) {
  auto bytes = read_file(f);
  const std::size_t page = page_size(bytes);
  const std::size_t p = type == 0 ? 0 : last_page_of_kind(bytes, type);
  ASSERT_TRUE(type == 0 || p != 0) << "no page of kind " << type;
  damage(bytes, p * page, page);
  write_file(f, bytes);
}

void flip(std::string& bytes, std::size_t start, std::size_t size) { bytes[start + size - 40] ^= 0x5A; }
// In an interior page, the first cell's child page number: the page points elsewhere.
void flip_child(std::string& bytes, std::size_t start, std::size_t) {
  const std::size_t cell =
      (static_cast<unsigned char>(bytes[start + 12]) << 8) | static_cast<unsigned char>(bytes[start + 13]);
  bytes[start + cell + 2] ^= 0x5A;
}
void garbage(std::string& bytes, std::size_t start, std::size_t size) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), size, 'x');
}

const std::vector<DamageCase> kDamage = {
    {"garbage", 0, [](const fs::path& f) { write_file(f, std::string(5000, 'x') + "not a database"); }},
    {"truncated", kDamagedCommits,
     [](const fs::path& f) {
       const auto bytes = read_file(f);
       ASSERT_GT(bytes.size(), 8192u);
       write_file(f, bytes.substr(0, bytes.size() / 2));
     }},
    {"truncated by its last page", kDamagedCommits,
     [](const fs::path& f) {
       const auto bytes = read_file(f);
       write_file(f, bytes.substr(0, bytes.size() - page_size(bytes)));
     }},
    {"foreign database", 0,
     [](const fs::path& f) { sql(f, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');"); }},
    // Secure deletion leaves no copy of the row's old bytes behind in the page.
    {"change that does not match its hash", 3,
     [](const fs::path& f) { sql(f, "PRAGMA secure_delete=ON; UPDATE changes SET bytes = x'0102' WHERE rowid = 2"); }},
    {"byte flip in a table leaf page", kDamagedCommits, [](const fs::path& f) { damage_page(f, 13, flip); }},
    {"byte flip in a table interior page", kDamagedCommits, [](const fs::path& f) { damage_page(f, 5, flip_child); }},
    {"byte flip in an index leaf page", kDamagedCommits, [](const fs::path& f) { damage_page(f, 10, flip); }},
    {"byte flip in the schema page", kDamagedCommits, [](const fs::path& f) { damage_page(f, 0, flip); }},
    {"garbage in a table leaf page", kDamagedCommits, [](const fs::path& f) { damage_page(f, 13, garbage); }},
};

class DamagedFile : public PersistTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, IsMovedAsideAndEveryReadableChangeIsKeptAndReported) {
  fs::create_directories(file_.parent_path());
  const auto& damage = GetParam();
  if (damage.commits > 0) {
    ASSERT_NO_FATAL_FAILURE(write_committed_document(file_, damage.commits));
  }
  const auto rows = stored_rows(file_);
  ASSERT_NO_FATAL_FAILURE(damage.damage(file_));
  const auto original = read_file(file_);
  const auto kept_commits = intact_commits(original, rows);
  const int readable = static_cast<int>(kept_commits.size());

  std::ostringstream log;
  auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_st>(log));
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(logger);
  auto opened = persist::open_with_notice(kAppId);
  spdlog::set_default_logger(previous);
  ASSERT_TRUE(opened) << opened.error().message;
  auto& d = opened->document;

  // Row k + 1 holds commit k (the first one makes the text).
  std::cout << GetParam().name << ": " << readable << " changes readable with their dependencies; "
            << opened->notice.value_or("no notice") << "\n";
  if (readable == 0) {
    EXPECT_TRUE(d.keys(doc::ROOT)->empty());
  } else {
    const auto t = d.get(doc::ROOT, "t");
    ASSERT_TRUE(t && *t) << "the first change is readable but was not kept";
    EXPECT_EQ(*d.text(std::get<doc::Object>(**t).id), text_of(kept_commits));
  }

  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(file_.parent_path())) {
    const auto name = e.path().filename().string();
    if (name.starts_with("document.sqlite.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
      aside.push_back(e.path());
    }
  }
  if (!opened->notice && readable == kDamagedCommits) {
    // Damage that reading does not meet (a byte in an index the rows are not read through)
    // loses nothing, and the file stays where it is.
    EXPECT_TRUE(aside.empty());
    return;
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(read_file(aside[0]) == original) << "the moved file differs from the damaged one";
  EXPECT_NE(log.str().find(file_.string()), std::string::npos) << log.str();
  EXPECT_NE(log.str().find(aside[0].string()), std::string::npos) << log.str();
  ASSERT_TRUE(opened->notice);
  EXPECT_NE(opened->notice->find(aside[0].string()), std::string::npos) << *opened->notice;
  if (readable > 0) {
    const auto at = opened->notice->find(std::to_string(readable) + " of ");
    ASSERT_NE(at, std::string::npos) << *opened->notice;
    // How many there were, as far as the file tells: at least those kept, at most those written.
    const int of = std::atoi(opened->notice->c_str() + at + std::to_string(readable).size() + 4);
    std::cout << "kept " << readable << " of " << of << " (" << rows.size() << " written)\n";
    EXPECT_GE(of, readable);
    EXPECT_LE(of, static_cast<int>(rows.size()));
  }

  // The new file is a working document holding what was kept.
  ASSERT_TRUE(d.put(doc::ROOT, "fresh", true));
  ASSERT_TRUE(d.commit());
  d = doc::Document();
  auto reopened = persist::open_with_notice(kAppId);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(reopened->notice) << *reopened->notice;
  EXPECT_TRUE(has_key(reopened->document, "fresh"));
  EXPECT_EQ(has_key(reopened->document, "t"), readable > 0);
  EXPECT_TRUE(read_file(aside[0]) == original) << "the moved file differs from the damaged one";
}

// Every page is checked at opening only after a session that did not end cleanly (killed,
// or one whose commit failed): damage in pages the opening does not read, an index, is found
// then and the file moved aside with every change kept; after a clean end such damage is not
// read and costs nothing.
TEST_F(PersistTest, PagesAreCheckedWholeAtOpeningOnlyAfterASessionThatDidNotEndCleanly) {
  std::vector<int> every(kDamagedCommits);
  std::iota(every.begin(), every.end(), 0);
  for (const bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "closed cleanly" : "did not end cleanly");
    fs::remove_all(file_.parent_path());
    fs::create_directories(file_.parent_path());
    ASSERT_NO_FATAL_FAILURE(write_committed_document(file_, kDamagedCommits));
    // What a killed session leaves: the opening took the mark of a clean end away.
    if (!clean) {
      ASSERT_NO_FATAL_FAILURE(sql(file_, "DELETE FROM closed_cleanly"));
    }
    ASSERT_NO_FATAL_FAILURE(damage_page(file_, 10, garbage));
    auto opened = persist::open_with_notice(kAppId);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(opened->notice.has_value(), !clean) << opened->notice.value_or("no notice");
    const auto t = opened->document.get(doc::ROOT, "t");
    ASSERT_TRUE(t && *t);
    EXPECT_EQ(*opened->document.text(std::get<doc::Object>(**t).id), text_of(every));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, testing::ValuesIn(kDamage),
                         [](const auto& info) { return support::test_name(info.param.name); });

}  // namespace
