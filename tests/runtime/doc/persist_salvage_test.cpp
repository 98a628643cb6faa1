// What a damaged document file still gives: one flipped byte in each single change row and in
// each snapshot row of a real file (its SQLite pages still valid), and for each the saved
// places kept of those stored. A damaged row costs only the changes that build on what it
// made; rows behind a snapshot that reads cost nothing of what the document shows; a damaged
// newest snapshot falls back to the older one, and no salvage shows an older plan than the
// newest snapshot that reads.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "kavra_ui/persist/persist.h"
#include "support/temp_dir.h"

namespace doc = kavra_ui::doc;
namespace persist = kavra_ui::persist;
namespace fs = std::filesystem;

namespace {

std::string place_id(int k) { return fmt::format("place-{:03}", k); }

// A plan long enough to be kept apart from its change's hash, and dropped from the file once
// overwritten and held by the snapshots.
std::string plan(int phase) {
  return fmt::format("plan {} ", phase) + std::string(2000, static_cast<char>('a' + phase));
}

// A row of the first opening makes the places map; then each row saves one place under it (an
// entry with its name and the saved mark) and counts it in a key every place row overwrites.
// The first row of an opening puts that opening's plan too. Answers the place of each row.
void write_places(const fs::path& file, int phase, int from, int count, std::vector<std::optional<int>>& place_of_row) {
  auto d = persist::open_file(file);
  ASSERT_TRUE(d) << d.error().message;
  doc::ObjId places;
  if (from == 0) {
    places = *d->put_object(doc::ROOT, "places", doc::ObjKind::Map);
    ASSERT_TRUE(d->commit());
    place_of_row.push_back(std::nullopt);
  } else {
    places = std::get<doc::Object>(**d->get(doc::ROOT, "places")).id;
  }
  for (int k = from; k < from + count; ++k) {
    const auto entry = *d->put_object(places, place_id(k), doc::ObjKind::Map);
    ASSERT_TRUE(d->put(entry, "name", fmt::format("Place {}", k)));
    ASSERT_TRUE(d->put(entry, "saved", true));
    ASSERT_TRUE(d->put(doc::ROOT, "seen", static_cast<std::int64_t>(k)));
    if (k == from) {
      ASSERT_TRUE(d->put(doc::ROOT, "plan", plan(phase)));
    }
    ASSERT_TRUE(d->commit());
    place_of_row.push_back(k);
  }
}

std::set<int> saved_places(const doc::Document& d) {
  std::set<int> out;
  const auto places = d.get(doc::ROOT, "places");
  if (!places || !*places) return out;
  const auto map = std::get<doc::Object>(**places).id;
  for (const auto& key : d.keys(map).value_or(std::vector<std::string>{})) {
    const auto entry = std::get<doc::Object>(**d.get(map, key)).id;
    const auto saved = d.get(entry, "saved");
    const auto name = d.get(entry, "name");
    const int k = std::stoi(key.substr(6));
    if (saved && *saved && std::get<bool>(**saved) && name && *name &&
        std::get<std::string>(**name) == fmt::format("Place {}", k)) {
      out.insert(k);
    }
  }
  return out;
}

std::string plan_of(const doc::Document& d) {
  const auto p = d.get(doc::ROOT, "plan");
  return p && *p ? std::get<std::string>(**p).substr(0, 7) : "none";
}

// One byte of the bytes column flipped, as bit rot inside the row leaves it: SQLite writes the
// page, so every page still checks. Secure deletion leaves no copy of the old bytes behind.
void flip_byte(const fs::path& file, const std::string& table, const std::string& where) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, fmt::format("SELECT bytes FROM {} WHERE {}", table, where).c_str(), -1, &read, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW) << table << " " << where;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(read, 0));
  std::vector<std::uint8_t> bytes(data, data + sqlite3_column_bytes(read, 0));
  sqlite3_finalize(read);
  bytes[bytes.size() / 2] ^= 0x20;
  sqlite3_stmt* write = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, fmt::format("UPDATE {} SET bytes = ? WHERE {}", table, where).c_str(), -1, &write,
                               nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(write, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(write), SQLITE_DONE);
  sqlite3_finalize(write);
  sqlite3_close(db);
}

struct Damage {
  std::string name;
  std::string table;
  std::string where;
  std::set<int> lost;  // the places that build on what the damaged row made
  std::string plan;    // the plan the document shows
  // The changes of the file kept, as the notice tells them; nothing when nothing is lost and
  // the file opens as it is.
  std::optional<std::size_t> kept;
};

class PersistSalvage : public testing::Test {
 protected:
  // Opens a copy of the file with one damage and checks what it keeps: every place that does
  // not build on the damaged row, saved as it was, the plan named, the counts in the notice;
  // the file made anew then opens without a word and holds the same.
  void check(const Damage& damage, int places, std::size_t rows) {
    SCOPED_TRACE(damage.name);
    const auto dir = dir_ / fmt::format("case-{}", ++cases_);
    fs::create_directories(dir);
    const auto file = dir / "document.sqlite";
    fs::copy_file(file_, file);
    ASSERT_NO_FATAL_FAILURE(flip_byte(file, damage.table, damage.where));
    auto opened = persist::open_file_with_notice(file);
    ASSERT_TRUE(opened) << opened.error().message;
    const auto kept = saved_places(opened->document);
    std::set<int> expected;
    for (int k = 0; k < places; ++k) {
      if (!damage.lost.contains(k)) expected.insert(k);
    }
    std::cout << fmt::format("{}: {} of {} saved places kept; {}\n", damage.name, kept.size(), places,
                             opened->notice.value_or("no notice"));
    EXPECT_EQ(kept, expected) << "every place that does not build on the damaged row is kept";
    EXPECT_EQ(plan_of(opened->document), damage.plan);
    if (damage.kept) {
      ASSERT_TRUE(opened->notice) << "the damage is told";
      EXPECT_NE(opened->notice->find(fmt::format("{} of {} changes were kept", *damage.kept, rows)), std::string::npos)
          << *opened->notice;
    } else {
      EXPECT_FALSE(opened->notice) << *opened->notice;
    }
    opened->document = doc::Document();
    auto again = persist::open_file_with_notice(file);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(again->notice) << *again->notice;
    EXPECT_EQ(saved_places(again->document), expected);
    EXPECT_EQ(plan_of(again->document), damage.plan);
  }

  support::TempDir dir_{"kavra-persist-salvage"};
  fs::path file_ = dir_ / "document.sqlite";
  int cases_ = 0;
};

// Rows alone, as a file of fewer changes than a snapshot waits for holds them.
TEST_F(PersistSalvage, ADamagedRowCostsOnlyThePlacesThatBuildOnIt) {
  std::vector<std::optional<int>> place_of_row;
  ASSERT_NO_FATAL_FAILURE(write_places(file_, 0, 0, 40, place_of_row));
  for (std::size_t r = 0; r < place_of_row.size(); ++r) {
    Damage damage{fmt::format("row {}", r + 1), "changes", fmt::format("rowid = {}", r + 1), {}, "plan 0 ", 40};
    if (place_of_row[r]) {
      damage.lost = {*place_of_row[r]};
      // The first place's row puts the plan.
      if (*place_of_row[r] == 0) damage.plan = "none";
    } else {
      // Every place is written into the map the first row made.
      for (int k = 0; k < 40; ++k) damage.lost.insert(k);
      damage.plan = "none";
      damage.kept = 0;
    }
    ASSERT_NO_FATAL_FAILURE(check(damage, 40, place_of_row.size()));
  }
}

std::int64_t snapshot_upto(const fs::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  std::int64_t upto = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, fmt::format("SELECT upto FROM {}", table).c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      upto = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return upto;
}

// Three openings: the first two each leave a snapshot as they close (the second one's is the
// newest, the first one's the older), the third only rows after them.
TEST_F(PersistSalvage, ARowBehindASnapshotThatReadsCostsNothingShownAndADamagedNewestFallsBackToTheOlder) {
  std::vector<std::optional<int>> place_of_row;
  ASSERT_NO_FATAL_FAILURE(write_places(file_, 1, 0, 64, place_of_row));
  ASSERT_NO_FATAL_FAILURE(write_places(file_, 2, 64, 64, place_of_row));
  ASSERT_NO_FATAL_FAILURE(write_places(file_, 3, 128, 10, place_of_row));
  const auto newest = snapshot_upto(file_, "snapshot");
  ASSERT_EQ(newest, 129);
  ASSERT_EQ(snapshot_upto(file_, "older_snapshot"), 65);
  const std::size_t rows = place_of_row.size();
  const int places = 138;
  std::vector<Damage> cases;
  for (std::size_t r = 0; r < rows; ++r) {
    Damage damage{fmt::format("row {}", r + 1), "changes", fmt::format("rowid = {}", r + 1), {}, "plan 3 ", rows - 1};
    if (static_cast<std::int64_t>(r + 1) > newest) {
      damage.lost = {*place_of_row[r]};
      // The plan of the third opening is lost with its row: the newest snapshot's shows.
      if (*place_of_row[r] == 128) damage.plan = "plan 2 ";
    }
    cases.push_back(std::move(damage));
  }
  cases.push_back({"the newest snapshot", "snapshot", "id = 1", {}, "plan 3 ", std::nullopt});
  cases.push_back({"the older snapshot", "older_snapshot", "id = 1", {}, "plan 3 ", std::nullopt});
  for (const auto& damage : cases) ASSERT_NO_FATAL_FAILURE(check(damage, places, rows));
}

}  // namespace
