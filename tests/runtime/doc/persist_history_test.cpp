// The document file over a long history: opening from a snapshot and the changes after it
// reads what replaying every change reads, a peer holding an old copy still merges with the
// file both ways, a file of the older layout (changes only) opens and gains the new tables,
// and every opening writes under an actor of its own.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kavra_ui/doc/change_hash.h"
#include "kavra_ui/doc/document.h"
#include "kavra_ui/persist/persist.h"
#include "support/persist_checks.h"
#include "support/temp_dir.h"

namespace doc = kavra_ui::doc;
namespace persist = kavra_ui::persist;
namespace fs = std::filesystem;

namespace {

// Everything a reader sees below an object, as text: keys, all concurrent values, list
// elements and texts, recursively.
void dump(const doc::Document& d, doc::ObjId obj, std::string& out);

void dump_value(const doc::Document& d, const doc::Value& v, std::string& out) {
  std::visit(
      [&](const auto& x) {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, doc::Object>) {
          out += "{";
          dump(d, x.id, out);
          out += "}";
        } else if constexpr (std::is_same_v<V, std::string>) {
          out += "\"" + x + "\"";
        } else {
          out += std::to_string(x);
        }
      },
      v);
}

void dump(const doc::Document& d, doc::ObjId obj, std::string& out) {
  if (auto keys = d.keys(obj)) {
    for (const auto& key : *keys) {
      out += key + "=";
      const auto values = d.get_all(obj, key).value_or(std::vector<doc::Value>{});
      for (const auto& v : values) dump_value(d, v, out);
      out += ";";
    }
    return;
  }
  if (auto text = d.text(obj)) {
    out += "'" + *text + "'";
    return;
  }
  const std::size_t n = d.length(obj).value_or(0);
  for (std::size_t i = 0; i < n; ++i) dump_value(d, **d.get_at(obj, i), out);
}

std::string content(const doc::Document& d) {
  std::string out;
  dump(d, doc::ROOT, out);
  return out;
}

// A history of maps, lists, texts and overwritten values, `commits` changes long.
void write_history(doc::Document& d, int from, int commits) {
  auto list = d.get(doc::ROOT, "list");
  doc::ObjId l =
      list && *list ? std::get<doc::Object>(**list).id : *d.put_object(doc::ROOT, "list", doc::ObjKind::List);
  for (int k = from; k < from + commits; ++k) {
    auto entry = *d.insert_object(l, 0, doc::ObjKind::Map);
    auto name = *d.put_object(entry, "name", doc::ObjKind::Text);
    ASSERT_TRUE(d.splice_text(name, 0, 0, "Straße " + std::to_string(k)));
    ASSERT_TRUE(d.put(doc::ROOT, "last", static_cast<std::int64_t>(k)));
    if (k % 5 == 4) {
      ASSERT_TRUE(d.delete_at(l, 1 + static_cast<std::size_t>(k) % 3));
    }
    ASSERT_TRUE(d.put(entry, "x", 0.5 * k));
    ASSERT_TRUE(d.commit());
  }
}

std::int64_t snapshot_upto(const fs::path& file) {
  return support::number_in_file(file, "SELECT upto FROM snapshot WHERE id = 1").value_or(-1);
}

class PersistHistory : public testing::Test {
 protected:
  doc::Document open() {
    auto d = persist::open_file(file_);
    EXPECT_TRUE(d) << (d ? "" : d.error().message);
    return std::move(*d);
  }

  support::TempDir dir_{"kavra-persist-history"};
  fs::path file_ = dir_ / "document.sqlite";
};

TEST_F(PersistHistory, ASnapshotAndTheChangesAfterItReadAsTheWholeHistoryReplayed) {
  doc::Document memory;  // the same history, never stored
  {
    auto d = open();
    ASSERT_NO_FATAL_FAILURE(write_history(d, 0, 150));
    ASSERT_TRUE(memory.merge(d));
  }
  EXPECT_EQ(snapshot_upto(file_), 150) << "a document that stored many rows leaves a snapshot of them as it closes";
  {
    auto d = open();
    ASSERT_NO_FATAL_FAILURE(write_history(d, 150, 20));
    ASSERT_TRUE(memory.merge(d));
  }
  EXPECT_EQ(snapshot_upto(file_), 150) << "a few rows more are not worth a snapshot";
  auto reopened = open();  // the snapshot, then the 20 rows after it
  EXPECT_EQ(reopened.heads(), memory.heads());
  EXPECT_EQ(content(reopened), content(memory));
  // Its history is whole: a save of it loads as the replayed one.
  auto saved = doc::Document::load(*reopened.save());
  ASSERT_TRUE(saved);
  EXPECT_EQ(content(*saved), content(memory));
  EXPECT_EQ(saved->heads(), memory.heads());
}

TEST_F(PersistHistory, APeerWithAnOldCopyMergesWithTheCompactedFileAndBothConverge) {
  doc::Document peer;
  {
    auto d = open();
    ASSERT_NO_FATAL_FAILURE(write_history(d, 0, 100));
    ASSERT_TRUE(peer.merge(d));  // the peer's copy ends at these heads
    ASSERT_NO_FATAL_FAILURE(write_history(d, 100, 80));
  }
  ASSERT_EQ(snapshot_upto(file_), 180) << "the 180 rows were compacted into a snapshot at closing";
  ASSERT_NO_FATAL_FAILURE(write_history(peer, 1000, 5));  // concurrent with the file's last 80

  auto d = open();
  ASSERT_TRUE(peer.merge(d)) << "the file's history since the peer's heads is read from the file";
  ASSERT_TRUE(d.merge(peer));
  EXPECT_EQ(d.heads(), peer.heads());
  EXPECT_EQ(content(d), content(peer));
  d = doc::Document();
  auto again = open();
  EXPECT_EQ(content(again), content(peer));
}

// The sum of an expression over the rows of the changes table.
std::int64_t sum_of_changes(const fs::path& file, const char* expression) {
  const std::string sql = std::string("SELECT sum(") + expression + ") FROM changes";
  return support::number_in_file(file, sql.c_str()).value_or(-1);
}

// Long strings that no one reads any more (plans replaced by later ones) leave the rows a
// snapshot covers; a peer that still lacks those rows merges all the same.
TEST_F(PersistHistory, OverwrittenLongStringsLeaveTheFileAndAPeerWithOldHeadsStillMerges) {
  const auto plan = [](int k) {
    std::string out;
    std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(k + 1);
    for (int i = 0; i < 3000; ++i) out += static_cast<char>('a' + ((x = x * 1103515245u + 12345u) >> 16) % 26);
    return out;
  };
  constexpr int kPlans = 70;
  doc::Document peer;
  // Sessions of 30 plans: the first two leave too few rows for a snapshot, the third one
  // compacts all of them as it closes.
  const auto session = [&](int from, int to) {
    auto d = open();
    for (int k = from; k < to; ++k) {
      ASSERT_TRUE(d.put(doc::ROOT, "route_plan", plan(k)));
      ASSERT_TRUE(d.put(doc::ROOT, "count", static_cast<std::int64_t>(k)));
      ASSERT_TRUE(d.commit());
      if (k == 9) {
        ASSERT_TRUE(peer.merge(d));
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(session(0, 30));
  ASSERT_NO_FATAL_FAILURE(session(30, 60));
  EXPECT_EQ(snapshot_upto(file_), -1);
  const auto before = sum_of_changes(file_, "length(bytes)");
  const auto file_before = fs::file_size(file_);
  EXPECT_EQ(sum_of_changes(file_, "detached"), 60);
  ASSERT_NO_FATAL_FAILURE(session(60, kPlans));  // the snapshot covers every row, and only the last plan is kept
  EXPECT_EQ(snapshot_upto(file_), kPlans);
  EXPECT_LT(fs::file_size(file_) * 2, file_before) << "the room the plans took was not given back at closing";
  EXPECT_EQ(sum_of_changes(file_, "detached"), 1);
  EXPECT_LT(sum_of_changes(file_, "length(bytes)") * 5, before) << "the overwritten plans stayed";

  ASSERT_TRUE(peer.put(doc::ROOT, "route_plan", std::string("the peer's own")));
  ASSERT_TRUE(peer.commit());
  auto d = open();
  EXPECT_EQ(std::get<std::string>(**d.get(doc::ROOT, "route_plan")), plan(kPlans - 1));
  ASSERT_TRUE(peer.merge(d)) << "the rows since the peer's heads are read from the file";
  ASSERT_TRUE(d.merge(peer));
  EXPECT_EQ(d.heads(), peer.heads());
  EXPECT_EQ(content(d), content(peer));
  EXPECT_EQ(d.get_all(doc::ROOT, "route_plan")->size(), 2u);
  d = doc::Document();
  auto again = open();
  EXPECT_EQ(content(again), content(peer));
  auto saved = doc::Document::load(*again.save());
  ASSERT_TRUE(saved) << "the shortened history saves and loads";
  EXPECT_EQ(content(*saved), content(peer));
}

// A snapshot in a form this build does not read (an older one) costs a replay of the rows.
TEST_F(PersistHistory, ASnapshotThatDoesNotReadIsReplacedByReplayingTheRows) {
  doc::Document memory;
  {
    auto d = open();
    ASSERT_NO_FATAL_FAILURE(write_history(d, 0, 80));
    ASSERT_TRUE(memory.merge(d));
  }
  ASSERT_EQ(snapshot_upto(file_), 80);
  // The first snapshots' form has another version byte; the hash is made to match.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT bytes FROM snapshot WHERE id = 1", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
  std::vector<std::uint8_t> older(data, data + sqlite3_column_bytes(s, 0));
  sqlite3_finalize(s);
  ASSERT_GT(older.size(), 8u);
  older[7] = 1;
  const auto hash = doc::sha256(older);
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE snapshot SET bytes = ?, hash = ? WHERE id = 1", -1, &s, nullptr), SQLITE_OK);
  sqlite3_bind_blob(s, 1, older.data(), static_cast<int>(older.size()), SQLITE_STATIC);
  sqlite3_bind_blob(s, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);
  auto opened = persist::open_file_with_notice(file_);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_FALSE(opened->notice);
  EXPECT_EQ(content(opened->document), content(memory));
  EXPECT_EQ(opened->document.heads(), memory.heads());
}

// A row behind the snapshot is read only when a save or a merge needs it: one that no longer
// reads is a failure of that save or merge, not an exception.
TEST_F(PersistHistory, ADamagedRowBehindTheSnapshotFailsTheSaveThatNeedsIt) {
  {
    auto d = open();
    ASSERT_NO_FATAL_FAILURE(write_history(d, 0, 80));
  }
  ASSERT_EQ(snapshot_upto(file_), 80);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE changes SET bytes = x'0102', packed = 0 WHERE rowid = 5", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto d = open();
  EXPECT_TRUE(d.get(doc::ROOT, "last")->has_value()) << "the snapshot holds the state";
  const auto saved = d.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, doc::ErrorCode::Storage);
  doc::Document peer;
  EXPECT_FALSE(peer.merge(d));
  EXPECT_TRUE(peer.keys(doc::ROOT)->empty()) << "a refused merge takes nothing";
}

// Rows behind the snapshot are checked at opening against the checksum of their stored bytes,
// and against their hash where that is missing (rows of earlier builds) or does not match; rows
// without one get it as the document closes.
TEST_F(PersistHistory, RowsBehindTheSnapshotAreCheckedByTheirChecksumOrElseTheirHash) {
  struct Case {
    const char* what;
    const char* sql;
    bool damaged;
  };
  const Case cases[] = {
      {"no checksums (an earlier build's rows)", "UPDATE changes SET checksum = 0", false},
      {"a damaged checksum", "UPDATE changes SET checksum = checksum + 1 WHERE rowid = 7", false},
      {"a damaged row", "UPDATE changes SET bytes = x'0102', packed = 0 WHERE rowid = 7", true},
      {"a damaged row without a checksum", "UPDATE changes SET bytes = x'0102', packed = 0, checksum = 0 WHERE rowid = 7",
       true},
  };
  const auto unsummed = [&] {
    return support::number_in_file(file_, "SELECT count(*) FROM changes WHERE checksum = 0").value_or(-1);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    doc::Document memory;
    {
      auto d = open();
      ASSERT_NO_FATAL_FAILURE(write_history(d, 0, 80));
      ASSERT_TRUE(memory.merge(d));
    }
    ASSERT_EQ(snapshot_upto(file_), 80);
    ASSERT_EQ(unsummed(), 0) << "every row is stored with its checksum";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
      auto opened = persist::open_file_with_notice(file_);
      ASSERT_TRUE(opened) << opened.error().message;
      EXPECT_EQ(opened->notice.has_value(), c.damaged) << opened->notice.value_or("no notice");
      if (c.damaged) continue;
      EXPECT_EQ(content(opened->document), content(memory));
    }
    EXPECT_EQ(unsummed(), 0) << "the rows without a checksum got one as the document closed";
    auto again = persist::open_file_with_notice(file_);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->notice);
  }
}

TEST_F(PersistHistory, AFileOfTheOlderLayoutOpensAndGainsTheNewTables) {
  // The older layout: one table of changes, written here by hand.
  std::vector<std::pair<doc::ChangeHash, std::vector<std::uint8_t>>> rows;
  struct Capture : doc::ChangeSink {
    std::vector<std::pair<doc::ChangeHash, std::vector<std::uint8_t>>>* out;
    explicit Capture(decltype(out) o) : out(o) {}
    doc::Result<void> store(std::span<const doc::StoredChange> changes) override {
      for (const auto& c : changes)
        out->emplace_back(c.hash, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
      return {};
    }
  };
  doc::Document source;
  source.set_change_sink(std::make_unique<Capture>(&rows));
  ASSERT_NO_FATAL_FAILURE(write_history(source, 0, 70));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; CREATE TABLE changes (hash BLOB NOT NULL UNIQUE, bytes BLOB NOT NULL);"
                   "PRAGMA application_id=1263948356",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO changes (hash, bytes) VALUES (?, ?)", -1, &insert, nullptr), SQLITE_OK);
  for (const auto& [hash, bytes] : rows) {
    sqlite3_bind_blob(insert, 1, hash.data(), 32, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);

  {
    auto opened = persist::open_file_with_notice(file_);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_FALSE(opened->notice);
    EXPECT_EQ(content(opened->document), content(source));
    ASSERT_TRUE(opened->document.put(doc::ROOT, "after", true));
    ASSERT_TRUE(opened->document.commit());
  }
  EXPECT_EQ(snapshot_upto(file_), 71) << "the rows read and the one stored";
  auto reopened = open();
  EXPECT_TRUE(reopened.get(doc::ROOT, "after")->has_value());
  EXPECT_EQ(reopened.heads().size(), 1u);
}

// No opening writes under another one's actor, whether they are open at the same time or one
// after the other: a change can never take the place of another's.
TEST_F(PersistHistory, EveryOpeningWritesUnderAnActorOfItsOwn) {
  doc::ActorId first;
  doc::ActorId second_actor;
  {
    auto d = open();
    first = d.actor_id();
    ASSERT_TRUE(d.put(doc::ROOT, "a", true));
    ASSERT_TRUE(d.commit());
    auto second = open();
    second_actor = second.actor_id();
    EXPECT_NE(second_actor, first);
    ASSERT_TRUE(second.put(doc::ROOT, "b", true));
    ASSERT_TRUE(second.commit());
  }
  auto again = open();
  EXPECT_NE(again.actor_id(), first);
  EXPECT_NE(again.actor_id(), second_actor);
  ASSERT_TRUE(again.put(doc::ROOT, "c", true));
  ASSERT_TRUE(again.commit());
  again = doc::Document();
  auto last = open();
  for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(last.get(doc::ROOT, key)->has_value()) << key;
}

TEST_F(PersistHistory, LargeChangesAreKeptDeflatedAndReadBackWhole) {
  std::string plan;
  for (int i = 0; i < 2000; ++i) plan += "[48.13" + std::to_string(i % 97) + ",11.57" + std::to_string(i % 89) + "],";
  {
    auto d = open();
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(d.put(doc::ROOT, "route_plan", plan + std::to_string(k)));
      ASSERT_TRUE(d.commit());
    }
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sum(length(bytes)), sum(packed) FROM changes", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  const auto stored = sqlite3_column_int64(s, 0);
  const auto raw = sqlite3_column_int64(s, 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
  EXPECT_GT(raw, 3 * static_cast<std::int64_t>(plan.size()));
  EXPECT_LT(stored * 3, raw) << "the plans were not deflated";

  doc::Document peer;
  auto d = open();
  EXPECT_EQ(std::get<std::string>(**d.get(doc::ROOT, "route_plan")), plan + "2");
  ASSERT_TRUE(peer.merge(d)) << "the inflated history merges";
  EXPECT_EQ(peer.heads(), d.heads());
}

}  // namespace
