/*
 * Applies maps actions to documents and checks what each one writes, wrapping every action in a
 * MapsActionObject that is applied and then committed. The groups of tests cover search commits
 * and clearing the recents, place and region actions on a seeded model, plan, mode and
 * transit-time actions, and the first action on a document that holds only the legacy JSON text.
 * The last tests merge two replicas to check how concurrent searches, region deletions and saved
 * flags settle. writes_of around apply_action shows which actions write nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/actions.h"
#include "doc/entries.h"
#include "doc/model_store.h"
#include "doc/recents.h"
#include "doc_fixture.h"
#include "support/doc_models.h"

namespace maps {
namespace {

using testing::writes_of;

// Applies through the action object, as the executor does, and commits.
void apply(kdoc::Document& doc, MapsAction action) {
  // Being a void function, this helper can use ASSERT. A failure returns only from the helper, so
  // the calling test goes on.
  MapsActionObject object(std::move(action));
  ASSERT_TRUE(object.apply(doc).has_value());
  ASSERT_TRUE(doc.commit().has_value());
}

// A missing root is reported as a test failure, but kdoc::ROOT is returned so that callers can
// keep running.
kdoc::ObjId root_of(const kdoc::Document& doc) {
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  EXPECT_TRUE(root.has_value());
  return root.value_or(kdoc::ROOT);
}

// A missing map reads as no keys.
std::vector<std::string> keys_of(const kdoc::Document& doc, kdoc::ObjId map) {
  return doc.keys(map).value_or(std::vector<std::string>{});
}

TEST(DocActionObject, DebugTextNamesTheActionAndItIsNotReadOnly) {
  const MapsActionObject object(SetPlaceSaved{"p1", true});
  // rfind with position 0 only checks whether the debug text starts with the action's name.
  EXPECT_EQ(object.debug().rfind("SetPlaceSaved", 0), 0u) << object.debug();
  EXPECT_FALSE(object.is_read_only());
}

// ---- CommitSearch and ClearRecents ---------------------------------------------------------

TEST(DocCommitSearch, BlankQueryWritesNothingEvenWithoutARoot) {
  // The query is blank once ASCII and ideographic spaces are trimmed. No heads means no change was
  // committed, and no root map was created either.
  kdoc::Document doc;
  apply(doc, CommitSearch{" \t\u3000"});
  EXPECT_TRUE(doc.heads().empty());
  EXPECT_EQ(get_value(doc, kdoc::ROOT, kRootKey), std::nullopt);
}

// Each query is trimmed before it is stored. The newest query gets rank 0, so "query n" ends with
// rank 9 - n.
TEST(DocCommitSearch, NineQueriesKeepEightRankedAndOneDeleted) {
  kdoc::Document doc;
  for (int i = 1; i <= 9; ++i) apply(doc, CommitSearch{" query " + std::to_string(i) + " "});
  const kdoc::ObjId root = root_of(doc);
  EXPECT_EQ(read_recents(doc, root), (std::vector<std::string>{"query 9", "query 8", "query 7", "query 6", "query 5",
                                                               "query 4", "query 3", "query 2"}));
  const kdoc::ObjId recents = *get_map(doc, root, "recents");
  // Only eight entries stay ranked. The ninth, "query 1", keeps its key but is marked deleted, so
  // the map still holds 9 keys.
  EXPECT_EQ(keys_of(doc, recents).size(), 9u);
  EXPECT_TRUE(is_deleted(doc, *get_map(doc, recents, recent_key("query 1"))));
  for (std::uint64_t rank = 0; rank < 8; ++rank) {
    const auto entry = get_map(doc, recents, recent_key("query " + std::to_string(9 - rank)));
    EXPECT_EQ(get_u64(doc, *entry, "rank"), rank);
  }
}

TEST(DocCommitSearch, AsciiCaseReplacesButOtherCaseSharesOneEntry) {
  kdoc::Document doc;
  apply(doc, CommitSearch{"café"});
  apply(doc, CommitSearch{"CAFÉ"});
  // "CAFÉ" and "café" differ outside ASCII, so the list keeps both; their one entry ends up
  // holding the older spelling, which comes later in the list.
  EXPECT_EQ(read_recents(doc, root_of(doc)), (std::vector<std::string>{"café"}));
  // "Café" differs from "café" only in ASCII case, so it replaces the entry's text.
  apply(doc, CommitSearch{"Café"});
  EXPECT_EQ(read_recents(doc, root_of(doc)), (std::vector<std::string>{"Café"}));
}

// After ClearRecents, committing a search again starts the list anew with just that query.
TEST(DocCommitSearch, ClearRecentsAndCommitAgain) {
  kdoc::Document doc;
  apply(doc, CommitSearch{"a"});
  apply(doc, CommitSearch{"b"});
  apply(doc, ClearRecents{});
  EXPECT_TRUE(read_recents(doc, root_of(doc)).empty());
  apply(doc, CommitSearch{"a"});
  EXPECT_EQ(read_recents(doc, root_of(doc)), (std::vector<std::string>{"a"}));
}

// ---- places and regions --------------------------------------------------------------------

class DocEntryActions : public ::testing::Test {
 protected:
  // Seeds two places and two regions and commits them, so that each test starts from a committed
  // document.
  void SetUp() override {
    MapModel seed = default_model();
    seed.places = {doc_models::place(1), doc_models::place(2)};
    seed.regions = {doc_models::region(1), doc_models::region(2)};
    save_model(doc_, seed);
    ASSERT_TRUE(doc_.commit());
  }
  // Dereferences the lookups, so the collection and entry must exist.
  kdoc::ObjId entry(std::string_view collection, std::string_view id) {
    return *get_map(doc_, *get_map(doc_, root_of(doc_), collection), id);
  }
  kdoc::Document doc_;
};

// SetPlaceSaved only writes to a live place. An unknown id writes nothing and adds no entry, so
// "places" still holds 2, and a place marked deleted is not touched either.
TEST_F(DocEntryActions, SetPlaceSavedOnlyOnALiveEntry) {
  apply(doc_, SetPlaceSaved{"place-001", true});
  EXPECT_EQ(get_bool(doc_, entry("places", "place-001"), "saved"), true);
  EXPECT_EQ(writes_of(doc_, [&] { apply_action(SetPlaceSaved{"no-such-place", true}, doc_); }), 0u);
  EXPECT_EQ(keys_of(doc_, *get_map(doc_, root_of(doc_), "places")).size(), 2u);
  put_bool(doc_, entry("places", "place-002"), "deleted", true);
  EXPECT_EQ(writes_of(doc_, [&] { apply_action(SetPlaceSaved{"place-002", true}, doc_); }), 0u);
}

// On an empty document, the root and an empty "places" map are created, but no entry for the
// unknown place.
TEST(DocEntryActionsEmpty, SetPlaceSavedMayCreateOnlyTheEmptyMaps) {
  kdoc::Document doc;
  apply(doc, SetPlaceSaved{"p", true});
  const kdoc::ObjId root = root_of(doc);
  EXPECT_EQ(keys_of(doc, root), (std::vector<std::string>{"places"}));
  EXPECT_TRUE(keys_of(doc, *get_map(doc, root, "places")).empty());
}

// UpsertPlaces revives the deleted place with every field of the new value and appends the new
// place. The loaded order is place 1, place 2, place 3.
TEST_F(DocEntryActions, UpsertRevivesADeletedPlaceWithAllItsFields) {
  put_bool(doc_, entry("places", "place-001"), "deleted", true);
  Place renamed = doc_models::place(1);
  renamed.name = "Renamed";
  renamed.saved = false;
  apply(doc_, UpsertPlaces{{renamed, doc_models::place(3)}});
  EXPECT_EQ(load_model(doc_)->places, (std::vector<Place>{renamed, doc_models::place(2), doc_models::place(3)}));
}

// DeleteRegion writes nothing for an unknown id or for a region that is already deleted. AddRegion
// revives the region, and ClearRegions removes them all.
TEST_F(DocEntryActions, DeleteRegionMarksOnlyAnExistingLiveRegion) {
  EXPECT_EQ(writes_of(doc_, [&] { apply_action(DeleteRegion{"unknown"}, doc_); }), 0u);
  apply(doc_, DeleteRegion{"region-001"});
  EXPECT_EQ(load_model(doc_)->regions, (std::vector<DownloadedRegion>{doc_models::region(2)}));
  EXPECT_EQ(writes_of(doc_, [&] { apply_action(DeleteRegion{"region-001"}, doc_); }), 0u);
  apply(doc_, AddRegion{doc_models::region(1)});
  EXPECT_EQ(load_model(doc_)->regions, (std::vector<DownloadedRegion>{doc_models::region(1), doc_models::region(2)}));
  apply(doc_, ClearRegions{});
  EXPECT_TRUE(load_model(doc_)->regions.empty());
}

// ---- mode, plans and transit time ----------------------------------------------------------

TEST(DocPlanActions, SetRouteThenSetTransitKeepsTheRoutePlan) {
  // SetRoute writes the mode text "bike" and a route plan stored as JSON.
  kdoc::Document doc;
  const Route route = doc_models::route(5, 2, TravelMode::Bike);
  apply(doc, SetRoute{route, LatLon{1, 2}, "From", LatLon{3, 4}, "To", TravelMode::Bike});
  const kdoc::ObjId root = root_of(doc);
  EXPECT_EQ(get_text(doc, root, "mode"), "bike");
  const auto plan = read_plan_json(doc, root, "route_plan");
  ASSERT_TRUE(plan && std::holds_alternative<RoutePlan>(*plan));
  EXPECT_EQ(std::get<RoutePlan>(*plan).mode, TravelMode::Bike);

  const auto journeys = doc_models::journeys(2, 2, 3);
  // SetTransit switches the mode to "transit" but leaves the route plan as it was, so the loaded
  // model holds both the route and the journeys.
  apply(doc, SetTransit{journeys, std::nullopt, "Here", LatLon{5, 6}, "There"});
  EXPECT_EQ(get_text(doc, root, "mode"), "transit");
  EXPECT_EQ(read_plan_json(doc, root, "route_plan"), plan);
  const MapModel loaded = *load_model(doc);
  EXPECT_EQ(loaded.route, route);
  EXPECT_EQ(loaded.transit, journeys);
  EXPECT_EQ(loaded.origin_name, "Here");
  EXPECT_EQ(loaded.dest, (LatLon{5, 6}));

  // Back in a non-transit mode, origin_name is read from the route plan ("From") rather than the
  // transit plan ("Here").
  apply(doc, SetTravelMode{TravelMode::Foot});
  EXPECT_EQ(load_model(doc)->origin_name, "From");
}

// Clearing the route and transit rewrites each plan as NoPlan instead of deleting its key.
TEST(DocPlanActions, ClearRouteAndClearTransitRewriteThePlans) {
  kdoc::Document doc;
  apply(doc, SetRoute{doc_models::route(3, 1), {}, "", {}, "", TravelMode::Car});
  apply(doc, SetTransit{doc_models::journeys(1, 1, 2), {}, "", {}, ""});
  apply(doc, ClearRoute{});
  apply(doc, ClearTransit{});
  const kdoc::ObjId root = root_of(doc);
  EXPECT_EQ(read_plan_json(doc, root, "route_plan"), ActivePlan{NoPlan{}});
  EXPECT_EQ(read_plan_json(doc, root, "transit_plan"), ActivePlan{NoPlan{}});
  const MapModel loaded = *load_model(doc);
  EXPECT_EQ(loaded.route, std::nullopt);
  EXPECT_TRUE(loaded.transit.empty());
}

// The value is written even when it is unchanged: the first call makes 2 writes and a repeat makes
// 1. It is stored as JSON text with "mode" and "offset_min".
TEST(DocPlanActions, SetTransitTimeIsWrittenEveryTime) {
  kdoc::Document doc;
  const TransitTime value{TransitTimeMode::Arrive, -90};
  EXPECT_EQ(writes_of(doc, [&] { apply_action(SetTransitTime{value}, doc); }), 2u);
  EXPECT_EQ(writes_of(doc, [&] { apply_action(SetTransitTime{value}, doc); }), 1u);
  EXPECT_EQ(get_text(doc, root_of(doc), "transit_time"), R"({"mode":"Arrive","offset_min":-90})");
  EXPECT_EQ(load_model(doc)->transit_time, value);
}

// The structured keys written by save_model must read the same after every plan, mode and time
// action has run, and no "route_deleted" key may appear.
TEST(DocPlanActions, ActionsLeaveTheStructuredKeysAlone) {
  kdoc::Document doc;
  const MapModel seed = doc_models::sample_sized_model();
  save_model(doc, seed);
  ASSERT_TRUE(doc.commit());
  const kdoc::ObjId root = root_of(doc);
  const auto structured = [&] {
    std::vector<std::optional<kdoc::Value>> values;
    for (const char* key : {"route", "transit", "origin", "origin_name", "dest", "dest_name", "transit_time_mode",
                            "transit_time_offset"}) {
      values.push_back(get_value(doc, root, key));
    }
    return values;
  };
  const auto before = structured();
  for (MapsAction action : std::vector<MapsAction>{
           SetRoute{doc_models::route(4, 1), LatLon{9, 9}, "o", {}, "d", TravelMode::Foot},
           SetTransit{doc_models::journeys(1, 1, 1), {}, "o", {}, "d"}, ClearRoute{}, ClearTransit{},
           SetTransitTime{{TransitTimeMode::Arrive, 5}}, SetTravelMode{TravelMode::Car}}) {
    apply(doc, std::move(action));
  }
  EXPECT_EQ(structured(), before);
  EXPECT_EQ(get_value(doc, root, "route_deleted"), std::nullopt);
}

// ---- the older document --------------------------------------------------------------------

TEST(DocLegacyActions, FirstActionCreatesARootHoldingOnlyItsChange) {
  // The document holds only the legacy JSON text under "maps", and load_model reads the recents
  // from it.
  kdoc::Document doc;
  const auto legacy = doc.put_object(kdoc::ROOT, "maps", kdoc::ObjKind::Text);
  ASSERT_TRUE(legacy);
  ASSERT_TRUE(doc.splice_text(*legacy, 0, 0,
                              R"({"places":[],"recents":["old"],"selected":null,"route":null,"transit":[],)"
                              R"("transit_choice":0,"panel":"Explore","mode":"Foot","query":"","transit_time":)"
                              R"({"mode":"Depart","offset_min":0},"results":[],"origin":null,"origin_name":"x",)"
                              R"("center":{"lat":0,"lon":0},"zoom":2,"status":""})"));
  ASSERT_TRUE(doc.commit());
  ASSERT_EQ(load_model(doc)->recents, (std::vector<std::string>{"old"}));

  // The first action creates a root holding only "mode". From then on the loaded model is the
  // default with just the mode changed, so the legacy recents no longer show.
  apply(doc, SetTravelMode{TravelMode::Bike});
  EXPECT_EQ(keys_of(doc, root_of(doc)), (std::vector<std::string>{"mode"}));
  MapModel expected = default_model();
  expected.mode = TravelMode::Bike;
  EXPECT_EQ(load_model(doc), expected);
}

// ---- two replicas --------------------------------------------------------------------------

TEST(DocReplicas, ConcurrentSearchesMergeIntoMoreThanEightInRankOrder) {
  // After the fork, each replica ranks its six new queries 0 to 5 and pushes q5 to rank 6 and q4
  // to rank 7. Merging gives 12 tied pairs plus q5 and q4, 14 in all.
  kdoc::Document a = testing::replica(1);
  for (const char* q : {"q1", "q2", "q3", "q4", "q5"}) apply(a, CommitSearch{q});
  kdoc::Document b = testing::fork(a, 2);
  for (const char* q : {"a1", "a2", "a3", "a4", "a5", "a6"}) apply(a, CommitSearch{q});
  for (const char* q : {"b1", "b2", "b3", "b4", "b5", "b6"}) apply(b, CommitSearch{q});
  testing::merge_both(a, b);
  // Equal ranks from the two replicas come in key order ("a…" before "b…").
  const std::vector<std::string> expected{"a6", "b6", "a5", "b5", "a4", "b4", "a3",
                                          "b3", "a2", "b2", "a1", "b1", "q5", "q4"};
  EXPECT_EQ(load_model(a)->recents, expected);
  EXPECT_EQ(load_model(b)->recents, expected);
}

// Actions run on each replica after the fork from a replica that already holds region 1.
struct RegionRace {
  const char* name;
  std::vector<MapsAction> on_a;
  std::vector<MapsAction> on_b;
};

class DocRegionRace : public ::testing::TestWithParam<RegionRace> {};

// Whatever b does concurrently, a deletion on a must leave no region on either replica after the
// merge.
TEST_P(DocRegionRace, DeletionWinsOverAConcurrentReAdd) {
  kdoc::Document a = testing::replica(1);
  apply(a, AddRegion{doc_models::region(1)});
  kdoc::Document b = testing::fork(a, 2);
  for (const auto& action : GetParam().on_a) apply(a, action);
  for (const auto& action : GetParam().on_b) apply(b, action);
  testing::merge_both(a, b);
  EXPECT_TRUE(load_model(a)->regions.empty());
  EXPECT_TRUE(load_model(b)->regions.empty());
}

// Keeps region 1's id, so adding it on b is a re-add of the same region and not a new one.
DownloadedRegion renamed_region() {
  DownloadedRegion r = doc_models::region(1);
  r.name = "Renamed";
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Doc, DocRegionRace,
    ::testing::Values(RegionRace{"delete_against_add", {DeleteRegion{"region-001"}}, {AddRegion{renamed_region()}}},
                      RegionRace{"delete_against_delete_and_add",
                                 {DeleteRegion{"region-001"}},
                                 {DeleteRegion{"region-001"}, AddRegion{doc_models::region(1)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// a saves place-001 while b saves it and then clears it. After the merge both replicas must load
// the same saved value, whichever one wins.
TEST(DocReplicas, ConcurrentSavedFlagsSettleOnOneValueOnBoth) {
  kdoc::Document a = testing::replica(1);
  apply(a, UpsertPlaces{{doc_models::place(1)}});
  kdoc::Document b = testing::fork(a, 2);
  apply(a, SetPlaceSaved{"place-001", true});
  apply(b, SetPlaceSaved{"place-001", true});
  apply(b, SetPlaceSaved{"place-001", false});
  testing::merge_both(a, b);
  // Each save writes the place anew, so both replicas' entries are kept side by side.
  EXPECT_EQ(a.get_all(*get_map(a, root_of(a), "places"), "place-001")->size(), 2u);
  const bool saved_a = load_model(a)->places.at(0).saved;
  EXPECT_EQ(load_model(b)->places.at(0).saved, saved_a);
}

}  // namespace
}  // namespace maps
