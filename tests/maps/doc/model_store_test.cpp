/*
 * Tests how load_model chooses among the structured keys under the root map, the JSON plan strings
 * and the older whole-model text, and how save_model and sync_from_document round-trip the stored
 * fields. A parameterised table writes content below the root and lists how the loaded model must
 * differ from default_model. Round-trip tests compare the loaded model with stored_part, which
 * keeps only the fields the document holds. Other tests check which keys a save leaves out, that
 * an unchanged resave writes only the two plans, and when the legacy text is still read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doc/access.h"
#include "doc/entries.h"
#include "doc/model_store.h"
#include "doc_fixture.h"
#include "support/doc_models.h"

namespace maps {
namespace {

// Stored values and plan values differ in mode, coordinates and times, so each expectation shows
// which source won.
const Route kStoredRoute{TravelMode::Car, 1000, 120, {{1, 1}, {2, 2}}, {{"Go", 5, Maneuver::Depart}}, {1, 1}, {2, 2}};
const Route kPlanRoute{TravelMode::Bike, 2000, 600, {{3, 3}}, {}, {3, 3}, {4, 4}};
const std::vector<TransitJourney> kStoredTransit{{"09:00", "09:10", 10, 0, {}}};
const std::vector<TransitJourney> kPlanTransit{{"10:00", "10:30", 30, 1, {}}, {"11:00", "11:05", 5, 0, {}}};
const LatLon kStoredOrigin{5, 5};
const LatLon kPlanOrigin{6, 6};
const LatLon kPlanDest{7, 7};

// Writes the structured origin and both names but no dest, so that cases can write a dest of their
// own.
void structured_endpoints(kdoc::Document& doc, kdoc::ObjId root) {
  put_latlon(doc, root, "origin", kStoredOrigin);
  put_text(doc, root, "origin_name", "Stored origin");
  put_text(doc, root, "dest_name", "Stored dest");
}

// Applies to an expected model exactly what structured_endpoints writes; dest stays at its default
// because it is never written there.
void expect_structured_endpoints(MapModel& m) {
  m.origin = kStoredOrigin;
  m.origin_name = "Stored origin";
  m.dest_name = "Stored dest";
}

void route_plan(kdoc::Document& doc, kdoc::ObjId root) {
  put_plan_json(doc, root, "route_plan",
                RoutePlan{kPlanRoute, kPlanOrigin, "Route origin", kPlanDest, "Route dest", TravelMode::Bike});
}

// The transit plan has no origin, so when its endpoints win the loaded origin becomes empty.
void transit_plan(kdoc::Document& doc, kdoc::ObjId root) {
  put_plan_json(doc, root, "transit_plan",
                TransitPlan{kPlanTransit, std::nullopt, "Transit origin", kPlanDest, "Transit dest"});
}

// Writes a string scalar with the document's plain put; cases use it for JSON strings and for
// values that put_text would write differently.
void put_string(kdoc::Document& doc, kdoc::ObjId root, std::string_view key, std::string value) {
  ASSERT_TRUE(doc.put(root, key, std::move(value)));
}

// Document content below "maps_v2", and how the loaded model differs from the default one.
struct LoadCase {
  const char* name;
  // Receives the document and the root map that ensure_root has just made.
  std::function<void(kdoc::Document&, kdoc::ObjId)> content;
  // Edits a copy of default_model into the model the load must return.
  std::function<void(MapModel&)> expected;
};

class LoadPrecedence : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadPrecedence, LoadsTheWinningSource) {
  kdoc::Document doc;
  // Each case starts from an empty document plus the root map, which is why empty_root must load
  // exactly default_model.
  GetParam().content(doc, ensure_root(doc));
  MapModel expected = default_model();
  GetParam().expected(expected);
  EXPECT_EQ(load_model(doc), expected);
}

const LoadCase kLoadCases[] = {
    {"empty_root", [](auto&, auto) {}, [](MapModel&) {}},
    {"route_map_without_plan", [](kdoc::Document& d, kdoc::ObjId r) { write_route(d, r, kStoredRoute); },
     [](MapModel& m) { m.route = kStoredRoute; }},
    {"route_plan_none_hides_the_route_map",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_route(d, r, kStoredRoute);
       // A plan of NoPlan hides the route map completely, even though that map is readable.
       put_plan_json(d, r, "route_plan", NoPlan{});
     },
     [](MapModel&) {}},
    {"route_plan_shows_its_route_although_route_deleted",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_route(d, r, kStoredRoute);
       put_bool(d, r, "route_deleted", true);
       // The plan wins over route_deleted. In the default mode its endpoints and names also
       // replace the structured ones, which are absent here.
       route_plan(d, r);
     },
     [](MapModel& m) {
       m.route = kPlanRoute;
       m.origin = kPlanOrigin;
       m.origin_name = "Route origin";
       m.dest = kPlanDest;
       m.dest_name = "Route dest";
     }},
    {"route_deleted_hides_the_route_map_without_plan",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_route(d, r, kStoredRoute);
       put_bool(d, r, "route_deleted", true);
     },
     [](MapModel&) {}},
    {"unparsable_route_plan_keeps_the_route_map",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_route(d, r, kStoredRoute);
       // Truncated JSON fails to parse and counts as no plan, so the route map shows again instead
       // of nothing.
       put_string(d, r, "route_plan", "{\"Route\":");
     },
     [](MapModel& m) { m.route = kStoredRoute; }},
    {"transit_plan_under_route_plan_is_ignored",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_route(d, r, kStoredRoute);
       // A transit plan stored under route_plan has the wrong kind and is ignored as though
       // absent.
       put_plan_json(d, r, "route_plan", TransitPlan{kPlanTransit, {}, "x", {}, "y"});
     },
     [](MapModel& m) { m.route = kStoredRoute; }},
    {"transit_list_without_plan", [](kdoc::Document& d, kdoc::ObjId r) { write_transit(d, r, kStoredTransit); },
     [](MapModel& m) { m.transit = kStoredTransit; }},
    {"transit_plan_none_hides_the_transit_list",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_transit(d, r, kStoredTransit);
       put_plan_json(d, r, "transit_plan", NoPlan{});
     },
     [](MapModel&) {}},
    {"transit_deleted_hides_the_list_but_not_the_plan",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_transit(d, r, kStoredTransit);
       put_bool(d, r, "transit_deleted", true);
       // transit_deleted hides only the structured list; the plan still supplies the journeys, and
       // in the default mode its endpoints are not used.
       transit_plan(d, r);
     },
     [](MapModel& m) { m.transit = kPlanTransit; }},
    {"transit_deleted_without_plan",
     [](kdoc::Document& d, kdoc::ObjId r) {
       write_transit(d, r, kStoredTransit);
       put_bool(d, r, "transit_deleted", true);
     },
     [](MapModel&) {}},
    {"transit_time_json_overrides_the_structured_keys",
     [](kdoc::Document& d, kdoc::ObjId r) {
       put_text(d, r, "transit_time_mode", "depart");
       put_transit_time_offset(d, r, "transit_time_offset", 0);
       // The JSON value wins over structured keys that say depart with offset 0.
       put_string(d, r, "transit_time", R"({"mode":"Arrive","offset_min":30})");
     },
     [](MapModel& m) {
       m.transit_time = {TransitTimeMode::Arrive, 30};
     }},
    {"unparsable_transit_time_keeps_the_structured_keys",
     [](kdoc::Document& d, kdoc::ObjId r) {
       put_text(d, r, "transit_time_mode", "arrive");
       put_transit_time_offset(d, r, "transit_time_offset", -15);
       // The lowercase "arrive" inside the JSON does not parse, so the structured keys hold:
       // lowercase "arrive" there is read as Arrive, with offset -15.
       put_string(d, r, "transit_time", R"({"mode":"arrive","offset_min":30})");
     },
     [](MapModel& m) {
       m.transit_time = {TransitTimeMode::Arrive, -15};
     }},
    {"transit_time_mode_other_than_arrive_is_depart",
     [](kdoc::Document& d, kdoc::ObjId r) {
       // The structured mode key is matched by exact text, so the capitalised "Arrive" falls back
       // to Depart.
       put_text(d, r, "transit_time_mode", "Arrive");
       put_transit_time_offset(d, r, "transit_time_offset", 20);
     },
     [](MapModel& m) {
       m.transit_time = {TransitTimeMode::Depart, 20};
     }},
    {"offset_keeps_its_low_32_bits",
     [](kdoc::Document& d, kdoc::ObjId r) {
       // 2^32 - 5 = 4294967291; its low 32 bits, read as signed, give -5.
       put_transit_time_offset(d, r, "transit_time_offset", (std::int64_t{1} << 32) - 5);
     },
     [](MapModel& m) {
       m.transit_time = {TransitTimeMode::Depart, -5};
     }},
    {"offset_beyond_the_signed_range_reads_as_absent",
     [](kdoc::Document& d, kdoc::ObjId r) { ASSERT_TRUE(d.put(r, "transit_time_offset", std::uint64_t{1} << 63)); },
     [](MapModel&) {}},
    {"unknown_mode_key_reads_as_car", [](kdoc::Document& d, kdoc::ObjId r) { put_text(d, r, "mode", "Bike"); },
     [](MapModel&) {}},
    {"mode_as_string_scalar", [](kdoc::Document& d, kdoc::ObjId r) { put_string(d, r, "mode", "foot"); },
     [](MapModel& m) { m.mode = TravelMode::Foot; }},
    {"structured_endpoints_without_plans",
     [](kdoc::Document& d, kdoc::ObjId r) {
       structured_endpoints(d, r);
       put_latlon(d, r, "dest", {8, 8});
       // A dest missing lat is incomplete, so dest stays absent while the names and the origin
       // load.
       ASSERT_TRUE(d.delete_key(*get_map(d, r, "dest"), "lat"));
     },
     expect_structured_endpoints},
    {"route_plan_endpoints_win_in_a_road_mode",
     [](kdoc::Document& d, kdoc::ObjId r) {
       structured_endpoints(d, r);
       put_text(d, r, "mode", "foot");
       // In a road mode the route plan's endpoints win, and the transit plan still supplies the
       // journey list.
       route_plan(d, r);
       transit_plan(d, r);
     },
     [](MapModel& m) {
       m.mode = TravelMode::Foot;
       m.route = kPlanRoute;
       m.transit = kPlanTransit;
       m.origin = kPlanOrigin;
       m.origin_name = "Route origin";
       m.dest = kPlanDest;
       m.dest_name = "Route dest";
     }},
    {"transit_plan_endpoints_win_in_transit_mode",
     [](kdoc::Document& d, kdoc::ObjId r) {
       structured_endpoints(d, r);
       put_text(d, r, "mode", "transit");
       // In transit mode the transit plan's endpoints win, including its absent origin, which
       // clears the structured one.
       route_plan(d, r);
       transit_plan(d, r);
     },
     [](MapModel& m) {
       m.mode = TravelMode::Transit;
       m.route = kPlanRoute;
       m.transit = kPlanTransit;
       m.origin = std::nullopt;
       m.origin_name = "Transit origin";
       m.dest = kPlanDest;
       m.dest_name = "Transit dest";
     }},
    {"transit_mode_with_only_a_route_plan_keeps_the_structured_endpoints",
     [](kdoc::Document& d, kdoc::ObjId r) {
       structured_endpoints(d, r);
       put_text(d, r, "mode", "transit");
       // Without a transit plan the structured endpoints stay, even though the route plan supplies
       // the route.
       route_plan(d, r);
     },
     [](MapModel& m) {
       m.mode = TravelMode::Transit;
       m.route = kPlanRoute;
       expect_structured_endpoints(m);
     }},
    {"places_by_id_without_deleted_or_broken_entries",
     [](kdoc::Document& d, kdoc::ObjId r) {
       const kdoc::ObjId places = ensure_map(d, r, "places");
       for (const char* id : {"b", "a", "gone", "broken"}) {
         write_entry(d, places, id, Place{id, id, PlaceCategory::Bar, "", {1, 1}, false}, write_place_fields);
       }
       // "gone" is flagged deleted and "broken" loses pos, so both are dropped; the rest come back
       // sorted by id as a, b, c.
       put_bool(d, *get_map(d, places, "gone"), "deleted", true);
       ASSERT_TRUE(d.delete_key(*get_map(d, places, "broken"), "pos"));
       // Keyed by another text: the id comes from the entry.
       write_entry(d, places, "0", Place{"c", "c", PlaceCategory::Bar, "", {1, 1}, true}, write_place_fields);
     },
     [](MapModel& m) {
       m.places = {{"a", "a", PlaceCategory::Bar, "", {1, 1}, false},
                   {"b", "b", PlaceCategory::Bar, "", {1, 1}, false},
                   {"c", "c", PlaceCategory::Bar, "", {1, 1}, true}};
     }},
    {"regions_by_id_without_deleted_entries",
     [](kdoc::Document& d, kdoc::ObjId r) {
       const kdoc::ObjId regions = ensure_map(d, r, "regions");
       // Regions are written as 2, 0, 1 and region 1 is then flagged deleted; the load gives 0
       // then 2, whatever order they were written in.
       for (std::size_t i : {2, 0, 1}) {
         write_entry(d, regions, doc_models::region(i).id, doc_models::region(i), write_region_fields);
       }
       put_bool(d, *get_map(d, regions, doc_models::region(1).id), "deleted", true);
     },
     [](MapModel& m) {
       m.regions = {doc_models::region(0), doc_models::region(2)};
     }},
};

// Names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Doc, LoadPrecedence, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The stored fields of a model, the rest left at their defaults.
MapModel stored_part(const MapModel& m) {
  // Copies the eleven fields the document stores and resets everything else, such as selected,
  // query and zoom, to the defaults.
  MapModel s = default_model();
  s.places = m.places;
  s.recents = m.recents;
  s.route = m.route;
  s.transit = m.transit;
  s.mode = m.mode;
  s.origin = m.origin;
  s.origin_name = m.origin_name;
  s.dest = m.dest;
  s.dest_name = m.dest_name;
  s.transit_time = m.transit_time;
  s.regions = m.regions;
  return s;
}

TEST(DocLoadSave, EmptyDocumentHoldsNoModel) {
  kdoc::Document doc;
  EXPECT_EQ(load_model(doc), std::nullopt);
  MapModel live = doc_models::sample_sized_model();
  const MapModel before = live;
  // With no model in the document, sync returns false, leaves the live model alone and writes
  // nothing.
  EXPECT_FALSE(sync_from_document(doc, live));
  EXPECT_EQ(live, before);
  EXPECT_EQ(doc.pending_ops(), 0u);
}

TEST(DocLoadSave, DefaultModelRoundTripsWithBothPlansNone) {
  kdoc::Document doc;
  save_model(doc, default_model());
  EXPECT_EQ(load_model(doc), default_model());
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  // With no route and no transit, both plans are stored as the JSON string of the None
  // alternative.
  EXPECT_EQ(get_value(doc, *root, "route_plan"), kdoc::Value{std::string("\"None\"")});
  EXPECT_EQ(get_value(doc, *root, "transit_plan"), kdoc::Value{std::string("\"None\"")});
}

class DocRoundTrip : public ::testing::TestWithParam<MapModel> {};

TEST_P(DocRoundTrip, StoredFieldsComeBack) {
  kdoc::Document doc;
  MapModel model = GetParam();
  // These in-memory fields are given non-default values that must not come back from a load.
  model.selected = "place-001";
  model.query = "in memory only";
  model.zoom = 3;
  save_model(doc, model);
  EXPECT_EQ(load_model(doc), stored_part(model));
  // A second save over the first, of a smaller model, leaves no trace of the first.
  MapModel smaller = doc_models::model(2, 1, 3, 1, 1, 1, 2, 1);
  // The second save also drops the route, so leftover route data from the first save would show up
  // in the comparison.
  smaller.route.reset();
  save_model(doc, smaller);
  EXPECT_EQ(load_model(doc), stored_part(smaller));
}

INSTANTIATE_TEST_SUITE_P(Doc, DocRoundTrip,
                         ::testing::Values(doc_models::sample_sized_model(), doc_models::big_model()));

TEST(DocLoadSave, SavingNoRouteLeavesTheRouteMapButLoadsNone) {
  kdoc::Document doc;
  MapModel model = doc_models::sample_sized_model();
  save_model(doc, model);
  model.route.reset();
  // The route map stays readable, but the plan written with the empty route hides it, as in
  // route_plan_none_hides_the_route_map.
  save_model(doc, model);
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  ASSERT_TRUE(get_map(doc, *root, "route"));
  EXPECT_TRUE(read_route(doc, *get_map(doc, *root, "route")));
  EXPECT_EQ(load_model(doc)->route, std::nullopt);
}

TEST(DocLoadSave, SaveWritesNeitherTransitTimeNorLegacyKeys) {
  kdoc::Document doc;
  save_model(doc, doc_models::sample_sized_model());
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  // A save writes neither the JSON transit time nor the deletion flags, and the legacy "maps" text
  // is not written at the document root.
  for (const char* key : {"transit_time", "route_deleted", "transit_deleted"}) {
    EXPECT_EQ(get_value(doc, *root, key), std::nullopt) << key;
  }
  EXPECT_EQ(get_value(doc, kdoc::ROOT, "maps"), std::nullopt);
}

TEST(DocLoadSave, ResavingAnUnchangedModelRewritesNoScalar) {
  kdoc::Document doc;
  MapModel model = doc_models::sample_sized_model();
  // With the route and transit empty, the second save of the same model must skip every unchanged
  // scalar and entry; writes_of commits first, so only this save's operations are counted.
  model.route.reset();
  model.transit.clear();
  save_model(doc, model);
  // Only the two plans are written every time.
  EXPECT_EQ(testing::writes_of(doc, [&] { save_model(doc, model); }), 2u);
}

TEST(DocLoadSave, SyncReplacesOnlyTheStoredFields) {
  kdoc::Document doc;
  const MapModel stored = doc_models::sample_sized_model();
  save_model(doc, stored);
  MapModel live = default_model();
  live.selected = "gone";
  live.transit_choice = 7;
  live.panel = PanelMode::Directions;
  live.query = "q";
  live.results = {doc_models::place(99)};
  live.center = {1, 2};
  live.zoom = 9;
  live.status = "Routing…";
  // Expected means the document's stored fields plus the live model's in-memory fields, all of
  // which sync must leave untouched.
  MapModel expected = stored_part(stored);
  expected.selected = live.selected;
  expected.transit_choice = live.transit_choice;
  expected.panel = live.panel;
  expected.query = live.query;
  expected.results = live.results;
  expected.center = live.center;
  expected.zoom = live.zoom;
  expected.status = live.status;
  EXPECT_TRUE(sync_from_document(doc, live));
  EXPECT_EQ(live, expected);
}

// ---- the older whole-model text ------------------------------------------------------------

constexpr const char* kLegacyModel =
    R"({"places":[{"id":"p1","name":"Café","category":"Cafe","address":"","pos":{"lat":1.5,"lon":2.5},"saved":true}],)"
    R"("recents":["Marienplatz"],"selected":"p1","route":null,"transit":[],"transit_choice":0,)"
    R"("panel":"Directions","mode":"Foot","query":"caf","origin_query":"","dest_query":"",)"
    R"("transit_time":{"mode":"Arrive","offset_min":15},"results":[],"origin":null,)"
    R"("origin_name":"Map centre","dest":null,"dest_name":"","center":{"lat":1,"lon":2},)"
    R"("zoom":12.5,"status":"","regions":[]})";

// The model that kLegacyModel loads to; unlike the structured root, the legacy text also carries
// in-memory fields such as selected, panel, query, center and zoom.
MapModel legacy_model() {
  MapModel m = default_model();
  m.places = {{"p1", "Café", PlaceCategory::Cafe, "", {1.5, 2.5}, true}};
  m.recents = {"Marienplatz"};
  m.selected = "p1";
  m.panel = PanelMode::Directions;
  m.mode = TravelMode::Foot;
  m.query = "caf";
  m.transit_time = {TransitTimeMode::Arrive, 15};
  m.center = {1, 2};
  m.zoom = 12.5;
  return m;
}

void put_legacy_text(kdoc::Document& doc, std::string_view text) {
  // A text object under "maps" at the document root, with the whole text spliced in at position 0.
  const auto object = doc.put_object(kdoc::ROOT, "maps", kdoc::ObjKind::Text);
  ASSERT_TRUE(object);
  ASSERT_TRUE(doc.splice_text(*object, 0, 0, text));
}

TEST(DocLegacy, WholeModelTextLoadsWithItsInMemoryFields) {
  kdoc::Document doc;
  put_legacy_text(doc, kLegacyModel);
  EXPECT_EQ(load_model(doc), legacy_model());
  MapModel live = default_model();
  live.zoom = 3;
  // Sync takes only the stored fields from the text, so zoom keeps the live value 3.
  ASSERT_TRUE(sync_from_document(doc, live));
  MapModel expected = stored_part(legacy_model());
  expected.zoom = 3;
  EXPECT_EQ(live, expected);
}

TEST(DocLegacy, RootHoldingATextFallsBackToTheLegacyModel) {
  kdoc::Document doc;
  put_legacy_text(doc, kLegacyModel);
  // A string scalar under kRootKey is not a structured root, so the legacy text is still used.
  ASSERT_TRUE(doc.put(kdoc::ROOT, kRootKey, std::string("{}")));
  EXPECT_EQ(load_model(doc), legacy_model());
}

TEST(DocLegacy, OnlyAParsableTextObjectCounts) {
  kdoc::Document unparsable;
  // A text holding only a places list loads no model, and neither does the full model stored as a
  // string scalar rather than a text object.
  put_legacy_text(unparsable, "{\"places\":[]}");
  EXPECT_EQ(load_model(unparsable), std::nullopt);
  kdoc::Document scalar;
  ASSERT_TRUE(scalar.put(kdoc::ROOT, "maps", std::string(kLegacyModel)));
  EXPECT_EQ(load_model(scalar), std::nullopt);
}

TEST(DocLegacy, StructuredRootHidesTheLegacyModel) {
  kdoc::Document doc;
  put_legacy_text(doc, kLegacyModel);
  // An empty structured root takes precedence: the load gives default_model and ignores the legacy
  // text.
  ensure_root(doc);
  EXPECT_EQ(load_model(doc), default_model());
}

}  // namespace
}  // namespace maps
