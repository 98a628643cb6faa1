// The reader that follows the document against a full `load_model` after every step of
// generated histories: local actions, rolled-back writes, merges of concurrent replicas, the
// structured keys written by `save_model`, collections put anew, and batches of places written
// and forgotten at once.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "doc/actions.h"
#include "doc/model_reader.h"
#include "doc/model_store.h"
#include "doc/place_cache.h"
#include "doc_fixture.h"
#include "support/doc_models.h"
#include "support/model_samples.h"

namespace maps {
namespace {

using testing::replica;

constexpr std::size_t kActionKinds = 13;

// Ids from a small pool, so that later actions meet the entries earlier ones wrote.
std::string pooled_id(samples::Generator& gen) { return "id-" + std::to_string(gen.below(6)); }

MapsAction generated_action(samples::Generator& gen) {
  MapsAction action = gen.action(gen.below(kActionKinds));
  if (auto* upsert = std::get_if<UpsertPlaces>(&action)) {
    for (auto& place : upsert->places) place.id = pooled_id(gen);
  } else if (auto* saved = std::get_if<SetPlaceSaved>(&action)) {
    saved->id = pooled_id(gen);
  } else if (auto* region = std::get_if<AddRegion>(&action)) {
    region->region.id = pooled_id(gen);
  } else if (auto* deleted = std::get_if<DeleteRegion>(&action)) {
    deleted->id = pooled_id(gen);
  } else if (auto* search = std::get_if<CommitSearch>(&action)) {
    search->query = fmt::format("q{}", gen.below(12));
  }
  return action;
}

// Each field that differs between two reads must be among the fields said to change.
void expect_reported(const std::optional<MapModel>& before, const std::optional<MapModel>& after,
                     StoredFields reported) {
  if (!before || !after) {
    if (before != after) {
      EXPECT_EQ(reported, kAllStoredFields);
    }
    return;
  }
  for_each_stored([&](const auto& entry, StoredFields bit) {
    const bool same = (*before).*(entry.member) == (*after).*(entry.member);
    EXPECT_TRUE(same || (reported & bit) != 0) << "field \"" << entry.key << "\" changed unreported";
  });
}

// One random step of a history on `doc`, with `peer` as a concurrent replica.
void step(samples::Generator& gen, kdoc::Document& doc, kdoc::Document& peer) {
  switch (gen.below(10)) {
    case 0: {  // written, then taken back
      apply_action(generated_action(gen), doc);
      doc.rollback();
      break;
    }
    case 1: {  // a concurrent replica's action, merged
      apply_action(generated_action(gen), peer);
      ASSERT_TRUE(peer.commit().has_value());
      ASSERT_TRUE(doc.merge(peer).has_value());
      break;
    }
    case 2: {  // the peer catches up
      ASSERT_TRUE(doc.commit().has_value());
      ASSERT_TRUE(peer.merge(doc).has_value());
      break;
    }
    case 3: {  // every structured key, as a first start writes them
      MapModel model = default_model();
      model.places = {doc_models::place(gen.below(3)), doc_models::place(7, true)};
      model.route = gen.route();
      model.transit = gen.list([&] { return gen.journey(); });
      model.origin = gen.maybe_latlon();
      model.dest_name = gen.text();
      model.regions = {doc_models::region(gen.below(4))};
      save_model(doc, model);
      ASSERT_TRUE(doc.commit().has_value());
      break;
    }
    case 4: {  // a collection put anew
      const kdoc::ObjId root = ensure_root(doc);
      (void)doc.put_object(root, gen.coin() ? "places" : "regions", kdoc::ObjKind::Map);
      ASSERT_TRUE(doc.commit().has_value());
      break;
    }
    case 5: {  // many entries at once: an answer of many places, then a batch of them forgotten
      std::vector<Place> places;
      for (std::size_t k = 0; k < 40; ++k) places.push_back(doc_models::place(100 + gen.below(60), gen.coin()));
      apply_action(UpsertPlaces{places}, doc);
      if (gen.coin()) {
        ASSERT_TRUE(doc.commit().has_value());
      }
      const auto live = load_model(doc).value_or(MapModel{}).places;
      doc_forget_places(doc, places_beyond_bound(doc, live, [](const Place&) { return false; }, gen.below(8), 30));
      break;
    }
    default: {  // an action left open: the read sees it before the commit
      apply_action(generated_action(gen), doc);
      if (gen.coin()) {
        ASSERT_TRUE(doc.commit().has_value());
      }
      break;
    }
  }
}

TEST(ModelReader, FollowingEditsReadsWhatAFullLoadReadsOverGeneratedHistories) {
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    samples::Generator gen(seed);
    kdoc::Document doc = replica(1);
    kdoc::Document peer = replica(2);
    ModelReader reader;
    std::optional<MapModel> before;
    for (int i = 0; i < 60; ++i) {
      step(gen, doc, peer);
      if (HasFatalFailure()) return;
      const auto full = load_model(doc);
      ASSERT_EQ(reader.read(doc), full) << "step " << i;
      expect_reported(before, full, reader.take_changed());
      before = full;
    }
  }
}

TEST(ModelReader, AnUnchangedDocumentIsNotReadAgainAndReportsNoChange) {
  kdoc::Document doc = replica(1);
  apply_action(UpsertPlaces{{doc_models::place(1)}}, doc);
  ASSERT_TRUE(doc.commit().has_value());
  ModelReader reader;
  const auto* first = &reader.read(doc);
  EXPECT_EQ(reader.take_changed(), kAllStoredFields);
  EXPECT_EQ(&reader.read(doc), first);
  EXPECT_EQ(reader.take_changed(), 0);

  apply_action(SetPlaceSaved{doc_models::place(1).id, true}, doc);
  ASSERT_TRUE(reader.read(doc));
  EXPECT_EQ(reader.take_changed(), stored<&MapModel::places>) << "only the place was edited";
  EXPECT_TRUE(reader.read(doc)->places.at(0).saved);
}

TEST(ModelReader, AnotherDocumentIsReadFromScratch) {
  kdoc::Document a = replica(1);
  apply_action(UpsertPlaces{{doc_models::place(1)}}, a);
  kdoc::Document b = replica(2);
  apply_action(UpsertPlaces{{doc_models::place(2)}}, b);
  ModelReader reader;
  ASSERT_EQ(reader.read(a), load_model(a));
  EXPECT_EQ(reader.read(b), load_model(b));
}

TEST(ModelReader, ALegacyTextAndNoModelReadAsLoadModelDoes) {
  kdoc::Document doc = replica(1);
  ModelReader reader;
  EXPECT_EQ(reader.read(doc), std::nullopt);
  const auto text = doc.put_object(kdoc::ROOT, "maps", kdoc::ObjKind::Text);
  ASSERT_TRUE(text);
  ASSERT_TRUE(doc.splice_text(*text, 0, 0, "{\"places\":[]}").has_value());
  EXPECT_EQ(reader.read(doc), load_model(doc));
  apply_action(SetTravelMode{TravelMode::Foot}, doc);
  EXPECT_EQ(reader.read(doc), load_model(doc));
  EXPECT_EQ(reader.read(doc)->mode, TravelMode::Foot);
}

TEST(ModelReader, APlanThatDoesNotReadIsAbsentAsInAFullLoad) {
  kdoc::Document doc = replica(1);
  ModelReader reader;
  Route route = doc_models::route(40, 3);
  route.duration_s = std::numeric_limits<double>::infinity();
  apply_action(SetRoute{route, std::nullopt, "", std::nullopt, "", TravelMode::Car}, doc);
  ASSERT_TRUE(reader.read(doc));
  EXPECT_EQ(reader.read(doc)->route, std::nullopt);
  EXPECT_EQ(reader.read(doc), load_model(doc));
}

}  // namespace
}  // namespace maps
