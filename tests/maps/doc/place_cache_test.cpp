// The bounded cache of places from search answers: which places go, which stay, what a
// forgotten entry keeps, and that merges with a replica that still has them stay sound.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "doc/actions.h"
#include "doc/entries.h"
#include "doc/model_reader.h"
#include "doc/model_store.h"
#include "doc/place_cache.h"
#include "doc_fixture.h"

namespace maps {
namespace {

using testing::fork;
using testing::merge_both;
using testing::replica;

// The id is the answer number with two digits and the place index, so answer 3, place 5 is
// "a03-5"; latitude steps 0.001 per answer and longitude 0.001 per index, so each (answer, k) pair
// has its own position and the endpoint test can hold one place by position alone.
Place answer_place(std::size_t answer, std::size_t k) {
  return new_place(fmt::format("a{:02}-{}", answer, k), fmt::format("Answer {} place {}", answer, k),
                   PlaceCategory::Cafe, "Straße 1", 48.1 + 0.001 * static_cast<double>(answer),
                   11.5 + 0.001 * static_cast<double>(k));
}

// `answers` search answers of eight places each, in order.
void answer_searches(kdoc::Document& doc, std::size_t from, std::size_t answers) {
  // Each answer is its own UpsertPlaces, applied in increasing order of `a`, so a later answer is
  // the more recent one; nothing is committed here.
  for (std::size_t a = from; a < from + answers; ++a) {
    std::vector<Place> places;
    for (std::size_t k = 0; k < 8; ++k) places.push_back(answer_place(a, k));
    apply_action(UpsertPlaces{places}, doc);
  }
}

std::set<std::string> ids_of(const kdoc::Document& doc) {
  std::set<std::string> ids;
  for (const Place& p : load_model(doc).value_or(MapModel{}).places) ids.insert(p.id);
  return ids;
}

// Holds no place, so only what places_beyond_bound itself keeps, such as saved places, stays.
const auto kNothingHeld = [](const Place&) { return false; };

std::set<std::string> ids_in(const std::vector<CachedPlace>& places) {
  std::set<std::string> ids;
  for (const auto& p : places) ids.insert(p.id);
  return ids;
}

// Forgets in steps of `limit` until nothing is beyond the bound.
void forget_beyond(kdoc::Document& doc, const std::function<bool(const Place&)>& held, std::size_t bound,
                   std::size_t limit = 1000) {
  // The model is reloaded on every step because the previous forget changed it; the cap of 100
  // steps turns a bound that is never reached into a test failure instead of an endless loop.
  for (int step = 0; step < 100; ++step) {
    const auto places = load_model(doc).value_or(MapModel{}).places;
    const auto beyond = places_beyond_bound(doc, places, held, bound, limit);
    if (beyond.empty()) return;
    EXPECT_LE(beyond.size(), limit);
    doc_forget_places(doc, beyond);
  }
  ADD_FAILURE() << "places are still beyond the bound after 100 steps";
}

// Twelve answers give 96 places; with answer 3 seen again, recency runs 0, 1, 2, 4 … 11, 3, and
// the expected set of 32 places beyond the bound implies kCachedPlaces keeps 64.
TEST(PlaceCache, TheOldestAnswersGoFirstAndTheMostRecentStay) {
  kdoc::Document doc = replica(1);
  answer_searches(doc, 0, 12);
  // Answer 3 seen again: its places are recent now.
  answer_searches(doc, 3, 1);
  const auto places = load_model(doc)->places;
  const auto beyond = places_beyond_bound(doc, places, kNothingHeld, kCachedPlaces, 1000);
  std::set<std::string> expected;
  for (std::size_t a : {0, 1, 2, 4}) {
    for (std::size_t k = 0; k < 8; ++k) expected.insert(answer_place(a, k).id);
  }
  EXPECT_EQ(ids_in(beyond), expected);
  // Oldest first, so that a step that stops early leaves the newer ones.
  EXPECT_EQ(beyond.front().id, answer_place(0, 0).id);
  // The limit caps the result even though 32 places are beyond the bound.
  EXPECT_EQ(places_beyond_bound(doc, places, kNothingHeld, kCachedPlaces, 3).size(), 3u);
  // A bound of 200 is above the 96 places, so nothing is beyond it.
  EXPECT_TRUE(places_beyond_bound(doc, places, kNothingHeld, 200, 1000).empty());
}

TEST(PlaceCache, SavedEndpointAndSelectedPlacesStayAlsoAfterAMergeWithAReplicaThatHasThem) {
  kdoc::Document doc = replica(1);
  answer_searches(doc, 0, 20);
  const Place saved = answer_place(0, 1);
  const Place selected = answer_place(1, 2);
  const Place endpoint = answer_place(2, 3);
  apply_action(SetPlaceSaved{saved.id, true}, doc);
  kdoc::Document other = fork(doc, 2);
  // The other replica goes on searching while this one forgets.
  answer_searches(other, 20, 1);

  // `selected` is matched by id and `endpoint` by position, so both paths of the held predicate
  // are exercised.
  const auto held = [&](const Place& p) { return p.id == selected.id || p.pos == endpoint.pos; };
  // Before the merge 160 places less the 64 most recent and the 3 kept ones leave 93 beyond the
  // bound, so a limit of 50 forgets them in two steps.
  forget_beyond(doc, held, kCachedPlaces, 50);
  merge_both(doc, other);
  // The merge brings the other replica's answer 20, which pushes the total over the bound again,
  // so a second forget is needed.
  forget_beyond(doc, held, kCachedPlaces);
  ASSERT_NO_FATAL_FAILURE(merge_both(doc, other));

  for (const kdoc::Document* replica_doc : {&doc, &other}) {
    const auto ids = ids_of(*replica_doc);
    for (const Place& kept : {saved, selected, endpoint}) EXPECT_TRUE(ids.contains(kept.id)) << kept.id;
    // The other replica's answer is the newest, so the merge pushes answer 12 out.
    for (std::size_t a = 13; a <= 20; ++a) EXPECT_TRUE(ids.contains(answer_place(a, 0).id)) << a;
    for (std::size_t a = 3; a <= 12; ++a) EXPECT_FALSE(ids.contains(answer_place(a, 0).id)) << a;
    // Answers 13 to 20 make 64 places, plus the saved, selected and endpoint places.
    EXPECT_EQ(ids.size(), kCachedPlaces + 3);
    EXPECT_TRUE(load_model(*replica_doc)->places.front().saved);
  }
  EXPECT_EQ(load_model(doc), load_model(other));
}

// A save on one replica and a forget of the same unsaved place on another, concurrently: the
// save wins, with every field, on both replicas and whichever of them orders its writes first.
TEST(PlaceCache, APlaceSavedWhileAnotherReplicaForgetsItComesBackWholeAfterTheMerge) {
  struct Case {
    std::uint8_t saver;
    std::uint8_t forgetter;
  };
  // Both orders of replica numbers are run so the result does not depend on which replica's
  // concurrent write is ordered first.
  for (const Case c : {Case{1, 2}, Case{2, 1}}) {
    SCOPED_TRACE(fmt::format("saver {}, forgetter {}", c.saver, c.forgetter));
    kdoc::Document saver = replica(c.saver);
    // Nine answers make 72 places, so forgetting down to 64 drops all of answer 0, including place
    // 0-4.
    answer_searches(saver, 0, 9);
    kdoc::Document forgetter = fork(saver, c.forgetter);
    const Place place = answer_place(0, 4);
    // Each reader reads once before the edits, so its read after the merge can be checked against
    // a full load_model.
    ModelReader saver_reader;
    ModelReader forgetter_reader;
    (void)saver_reader.read(saver);
    (void)forgetter_reader.read(forgetter);

    apply_action(SetPlaceSaved{place.id, true}, saver);
    forget_beyond(forgetter, kNothingHeld, kCachedPlaces);
    ASSERT_FALSE(ids_of(forgetter).contains(place.id));
    ASSERT_NO_FATAL_FAILURE(merge_both(saver, forgetter));

    Place expected = place;
    expected.saved = true;
    for (auto [doc, reader] : {std::pair{&saver, &saver_reader}, std::pair{&forgetter, &forgetter_reader}}) {
      const auto model = load_model(*doc);
      ASSERT_TRUE(model);
      const auto back = std::ranges::find(model->places, place.id, &Place::id);
      ASSERT_NE(back, model->places.end());
      EXPECT_EQ(*back, expected);
      // The 64 kept places plus the saved place that came back.
      EXPECT_EQ(model->places.size(), kCachedPlaces + 1);
      EXPECT_EQ(reader->read(*doc), model);
    }
    EXPECT_EQ(load_model(saver), load_model(forgetter));

    // Unsaved again, it is an answer's place like any other: the oldest, so the first to go.
    apply_action(SetPlaceSaved{place.id, false}, saver);
    // Unsaved, place 0-4 is the oldest of 65 places and is the one dropped to reach 64.
    forget_beyond(saver, kNothingHeld, kCachedPlaces);
    EXPECT_FALSE(ids_of(saver).contains(place.id));
    EXPECT_EQ(ids_of(saver).size(), kCachedPlaces);
  }
}

TEST(PlaceCache, AForgottenEntryKeepsOnlyItsMarkAndAnAnswerBringsItBackWhole) {
  kdoc::Document doc = replica(1);
  answer_searches(doc, 0, 1);
  const Place gone = answer_place(0, 0);
  // A bound of 0 with a limit of 8 returns all eight places of answer 0.
  const auto found = places_beyond_bound(doc, load_model(doc)->places, kNothingHeld, 0, 8);
  ASSERT_EQ(found.size(), 8u);
  // Only the first found place and an id that has no entry are passed; the unknown id must not
  // create an entry.
  doc_forget_places(doc, std::vector<CachedPlace>{found.front(), {"no-such-place", 1}});
  const auto entries = get_map(doc, *get_map(doc, kdoc::ROOT, kRootKey), "places");
  const auto entry = get_map(doc, *entries, gone.id);
  ASSERT_TRUE(entry);
  EXPECT_EQ(doc.keys(*entry).value(), std::vector<std::string>{"deleted"});
  EXPECT_TRUE(is_deleted(doc, *entry));
  EXPECT_FALSE(get_map(doc, *entries, "no-such-place"));

  // A save of a forgotten place does not bring it back; only an upsert of the whole place does,
  // with every field.
  apply_action(SetPlaceSaved{gone.id, true}, doc);
  EXPECT_FALSE(ids_of(doc).contains(gone.id)) << "a forgotten place is not saved back";
  apply_action(UpsertPlaces{{gone}}, doc);
  const auto places = load_model(doc)->places;
  const auto back = std::ranges::find(places, gone.id, &Place::id);
  ASSERT_NE(back, places.end());
  EXPECT_EQ(*back, gone);
}

// Two answers give 16 places; a bound of 8 finds answer 0's eight.
TEST(PlaceCache, APlaceSavedOrSeenAgainSinceItWasFoundBeyondTheBoundStays) {
  kdoc::Document doc = replica(1);
  answer_searches(doc, 0, 2);
  const auto found = places_beyond_bound(doc, load_model(doc)->places, kNothingHeld, 8, 100);
  ASSERT_EQ(found.size(), 8u);
  // Place 0-1 is saved and 0-2 seen again after they were found, so the forget skips both: 16 − 6
  // = 10 remain.
  apply_action(SetPlaceSaved{answer_place(0, 1).id, true}, doc);
  apply_action(UpsertPlaces{{answer_place(0, 2)}}, doc);
  doc_forget_places(doc, found);
  const auto ids = ids_of(doc);
  EXPECT_TRUE(ids.contains(answer_place(0, 1).id));
  EXPECT_TRUE(ids.contains(answer_place(0, 2).id));
  EXPECT_FALSE(ids.contains(answer_place(0, 0).id));
  EXPECT_EQ(ids.size(), 10u);
}

TEST(PlaceCache, PlacesOfAnOlderBuildWithoutRanksGoBeforeRankedOnes) {
  kdoc::Document doc = replica(1);
  // These entries are written straight into the places map with write_place_fields alone, not
  // through UpsertPlaces; with 16 places and a bound of 8, these eight are expected beyond it.
  const kdoc::ObjId entries = ensure_map(doc, ensure_root(doc), "places");
  for (std::size_t k = 0; k < 8; ++k) write_entry(doc, entries, answer_place(99, k).id, answer_place(99, k),
                                                   write_place_fields);
  answer_searches(doc, 0, 1);
  const auto beyond = places_beyond_bound(doc, load_model(doc)->places, kNothingHeld, 8, 1000);
  std::vector<std::string> unranked;
  for (std::size_t k = 0; k < 8; ++k) unranked.push_back(answer_place(99, k).id);
  EXPECT_EQ(ids_in(beyond), std::set<std::string>(unranked.begin(), unranked.end()));
}

}  // namespace
}  // namespace maps
