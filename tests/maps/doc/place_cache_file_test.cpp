// Forgotten places in the document file: what no read reaches any more leaves the file's
// snapshot, and a replica that still edits such a place merges with the reopened document.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doc/actions.h"
#include "doc/model_reader.h"
#include "doc/model_store.h"
#include "doc/place_cache.h"
#include "doc_fixture.h"
#include "kavra_ui/persist/persist.h"
#include "support/persist_checks.h"
#include "support/temp_dir.h"

namespace maps {
namespace {

namespace fs = std::filesystem;
using testing::fork;
using testing::merge_both;

// Names long enough that what the places hold, not the entries' marks, makes up the file.
Place answer_place(std::size_t answer, std::size_t k, std::string_view word = "Answer") {
  return new_place(fmt::format("a{:03}-{}", answer, k),
                   fmt::format("{} {} place {} on the long road past the old mill", word, answer, k),
                   PlaceCategory::Cafe, fmt::format("Lange Straße {}, {} Stadt", k, answer),
                   48.1 + 0.001 * static_cast<double>(answer), 11.5 + 0.001 * static_cast<double>(k));
}

void answer_searches(kdoc::Document& doc, std::size_t from, std::size_t answers) {
  for (std::size_t a = from; a < from + answers; ++a) {
    std::vector<Place> places;
    for (std::size_t k = 0; k < 8; ++k) places.push_back(answer_place(a, k));
    apply_action(UpsertPlaces{places}, doc);
    ASSERT_TRUE(doc.commit());
  }
}

void forget_all_beyond_the_bound(kdoc::Document& doc) {
  const auto places = load_model(doc).value_or(MapModel{}).places;
  doc_forget_places(doc, places_beyond_bound(
                             doc, places, [](const Place&) { return false; }, kCachedPlaces, places.size()));
  ASSERT_TRUE(doc.commit());
}

kdoc::Document open(const fs::path& file) {
  auto doc = kavra_ui::persist::open_file(file);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : kdoc::Document{};
}

// The size of the newest snapshot in the file; nothing when it has none.
std::optional<std::int64_t> snapshot_bytes(const fs::path& file) {
  return support::number_in_file(file, "SELECT length(bytes) FROM snapshot WHERE id = 1");
}

class PlaceCacheFile : public ::testing::Test {
 protected:
  support::TempDir dir_{"kavra-place-cache-file"};
  fs::path file_ = dir_ / "document.sqlite";
};

// 70 answers of 8 places, then all but the 64 most recent forgotten: the snapshot written as
// the document closes holds the kept places only, and the reopened file reads as the document did.
TEST_F(PlaceCacheFile, ForgottenPlacesLeaveTheSnapshotAndTheReopenedFileReadsTheSame) {
  std::int64_t with_every_place = 0;
  {
    kdoc::Document doc = open(file_);
    ASSERT_NO_FATAL_FAILURE(answer_searches(doc, 0, 70));
  }
  ASSERT_TRUE(snapshot_bytes(file_));
  with_every_place = *snapshot_bytes(file_);
  std::optional<MapModel> before;
  {
    kdoc::Document doc = open(file_);
    ASSERT_EQ(load_model(doc)->places.size(), 560u);
    ASSERT_NO_FATAL_FAILURE(forget_all_beyond_the_bound(doc));
    // Another 64 rows, so that closing writes a snapshot.
    for (int k = 0; k < 64; ++k) {
      apply_action(SetTravelMode{k % 2 == 0 ? TravelMode::Foot : TravelMode::Car}, doc);
      ASSERT_TRUE(doc.commit());
    }
    before = load_model(doc);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->places.size(), kCachedPlaces);
  }
  ASSERT_TRUE(snapshot_bytes(file_));
  const std::int64_t with_kept_places = *snapshot_bytes(file_);
  std::cout << fmt::format("snapshot: {} bytes with 560 places, {} with the {} kept\n", with_every_place,
                           with_kept_places, kCachedPlaces);
  EXPECT_LT(with_kept_places * 3, with_every_place) << "the texts of forgotten places left the snapshot";

  kdoc::Document reopened = open(file_);
  EXPECT_EQ(load_model(reopened), before);
  // What it makes and writes from here on reads back as in any document.
  ModelReader reader;
  (void)reader.read(reopened);
  ASSERT_NO_FATAL_FAILURE(answer_searches(reopened, 70, 2));
  apply_action(SetPlaceSaved{answer_place(71, 3).id, true}, reopened);
  EXPECT_EQ(reader.read(reopened), load_model(reopened));
  EXPECT_EQ(load_model(reopened)->places.size(), kCachedPlaces + 16);
}

// A replica that had the places before they were forgotten edits them (an answer that renames
// some, a save of one) while this one forgets them and reopens its file from the snapshot that
// left them out. Merged both ways, the two read the same, and as a document that never left
// anything out; the incremental read-back agrees with a full read.
TEST_F(PlaceCacheFile, AReplicaEditingForgottenPlacesMergesWithTheReopenedFileBothWays) {
  kdoc::Document keeper = testing::replica(9);  // every change, never from a snapshot
  kdoc::Document peer = testing::replica(2);
  {
    kdoc::Document doc = open(file_);
    ASSERT_NO_FATAL_FAILURE(answer_searches(doc, 0, 20));
    ASSERT_TRUE(peer.merge(doc));
    ASSERT_NO_FATAL_FAILURE(forget_all_beyond_the_bound(doc));
    for (int k = 0; k < 64; ++k) {
      apply_action(SetTravelMode{k % 2 == 0 ? TravelMode::Foot : TravelMode::Car}, doc);
      ASSERT_TRUE(doc.commit());
    }
    ASSERT_TRUE(keeper.merge(doc));
  }
  ASSERT_TRUE(snapshot_bytes(file_));

  // The peer, concurrently: answer 0 again under other names (texts of forgotten places
  // edited), then one of its places saved and renamed once more.
  std::vector<Place> renamed;
  for (std::size_t k = 0; k < 8; ++k) renamed.push_back(answer_place(0, k, "Renamed"));
  apply_action(UpsertPlaces{renamed}, peer);
  ASSERT_TRUE(peer.commit());
  apply_action(SetPlaceSaved{answer_place(1, 5).id, true}, peer);
  ASSERT_TRUE(peer.commit());
  Place saved_renamed = answer_place(1, 5, "Saved");
  saved_renamed.saved = true;
  apply_action(UpsertPlaces{{saved_renamed}}, peer);
  ASSERT_TRUE(peer.commit());

  kdoc::Document reopened = open(file_);
  ModelReader reader;
  (void)reader.read(reopened);
  ASSERT_NO_FATAL_FAILURE(merge_both(reopened, peer));
  ASSERT_NO_FATAL_FAILURE(merge_both(keeper, peer));
  const auto model = load_model(reopened);
  ASSERT_TRUE(model);
  EXPECT_EQ(model, load_model(peer));
  EXPECT_EQ(model, load_model(keeper));
  EXPECT_EQ(reader.read(reopened), model);
  EXPECT_EQ(reopened.heads(), peer.heads());
  const auto saved = std::ranges::find(model->places, answer_place(1, 5).id, &Place::id);
  ASSERT_NE(saved, model->places.end());
  EXPECT_TRUE(saved->saved);
  EXPECT_EQ(*saved, saved_renamed);

  // Once more through the file: the merged document closes, reopens and still reads the same.
  for (int k = 0; k < 64; ++k) {
    apply_action(SetTravelMode{k % 2 == 0 ? TravelMode::Foot : TravelMode::Car}, reopened);
    ASSERT_TRUE(reopened.commit());
  }
  const auto last = load_model(reopened);
  reopened = kdoc::Document{};
  reopened = open(file_);
  EXPECT_EQ(load_model(reopened), last);
  ASSERT_NO_FATAL_FAILURE(merge_both(reopened, peer));
  EXPECT_EQ(load_model(reopened), load_model(peer));
}

}  // namespace
}  // namespace maps
