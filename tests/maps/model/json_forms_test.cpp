/*
 * Checks the JSON forms of the maps model: the exact compact text the writers produce for records,
 * enumerations and the MapsAction and ActivePlan unions, the ordered value form and its agreement
 * with that text, and the debug text. Small builders supply sample records, and parameterized
 * tables pair a writing closure with the exact expected string. An alternative without fields is
 * written as a bare string; any other is an object whose only key is the alternative's name. Text
 * that is not UTF-8 is reported as a writer error rather than written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model/json_forms.h"
#include "model/json_read.h"

namespace maps {
namespace {

// Writes into an empty string and records a test failure if the writer reports an error, returning
// whatever text was produced either way.
template <class T>
std::string compact(const T& value) {
  std::string out;
  EXPECT_TRUE(to_json(value, out).has_value());
  return out;
}

Place cafe() { return new_place("p1", "Café Frischhut", PlaceCategory::Cafe, "Prälat-Zistl-Str. 8", 48.1351, 11.5735); }

// The positional fields follow the order of kRegionText: id, name, min, max, z0, z1, tiles.
DownloadedRegion region() { return {"r1", "Centre", {48.1, 11.5}, {48.2, 11.6}, 10, 16, 4242}; }

// Colours, agency and realtime keep their defaults, which are written as null, null, "" and false.
TransitLeg bus_leg() {
  TransitLeg leg;
  leg.mode = TransitMode::Bus;
  leg.line = "52";
  leg.headsign = "Tierpark";
  leg.from_name = "A";
  leg.to_name = "B";
  leg.dep = "09:00";
  leg.arr = "09:12";
  leg.duration_min = 12;
  leg.num_stops = 5;
  // Integer-valued coordinates are written as 1 and 2, without a fractional part.
  leg.geometry = {{1, 2}};
  return leg;
}

// The positional order is mode, distance, duration, geometry, steps, from, to, matching the key
// order in kRouteText.
Route short_route() {
  return {TravelMode::Bike, 1200.5,      300, {{48.1, 11.5}, {48.2, 11.6}}, {{"Head north", 1200.5, Maneuver::Depart}},
          {48.1, 11.5},     {48.2, 11.6}};
}

// ---- compact forms ----------------------------------------------------------------------------

struct FormCase {
  const char* name;
  // Builds the text when the case runs, so the builders run inside the test.
  std::function<std::string()> write;
  std::string expected;
};

class CompactForm : public testing::TestWithParam<FormCase> {};

TEST_P(CompactForm, IsExactlyTheText) { EXPECT_EQ(GetParam().write(), GetParam().expected); }

// Shared by the Region and AddRegion cases, which shows that AddRegion wraps the region object
// with no inner field name.
const std::string kRegionText =
    R"({"id":"r1","name":"Centre","min":{"lat":48.1,"lon":11.5},"max":{"lat":48.2,"lon":11.6},"z0":10,"z1":16,"tiles":4242})";
// Shared by Route, PlanRoute and SetRoute; duration_s 300 is written without a decimal point.
const std::string kRouteText =
    R"({"mode":"Bike","distance_m":1200.5,"duration_s":300,"geometry":[{"lat":48.1,"lon":11.5},{"lat":48.2,"lon":11.6}],"steps":[{"instruction":"Head north","distance_m":1200.5,"maneuver":"Depart"}],"from":{"lat":48.1,"lon":11.5},"to":{"lat":48.2,"lon":11.6}})";

INSTANTIATE_TEST_SUITE_P(
    Records, CompactForm,
    testing::Values(
        FormCase{"TransitTimeDepartZero", [] { return compact(TransitTime{}); }, R"({"mode":"Depart","offset_min":0})"},
        FormCase{"TransitTimeNegative",
                 [] {
                   // A negative offset is written as a signed integer.
                   return compact(TransitTime{TransitTimeMode::Arrive, -15});
                 },
                 R"({"mode":"Arrive","offset_min":-15})"},
        FormCase{
            "Place", [] { return compact(cafe()); },
            R"({"id":"p1","name":"Café Frischhut","category":"Cafe","address":"Prälat-Zistl-Str. 8","pos":{"lat":48.1351,"lon":11.5735},"saved":false})"},
        FormCase{"Region", [] { return compact(region()); }, kRegionText},
        FormCase{"Route", [] { return compact(short_route()); }, kRouteText},
        FormCase{
            "LegWithoutColours", [] { return compact(bus_leg()); },
            R"({"mode":"Bus","line":"52","headsign":"Tierpark","from_name":"A","to_name":"B","dep":"09:00","arr":"09:12","duration_min":12,"num_stops":5,"geometry":[{"lat":1,"lon":2}],"color":null,"text_color":null,"agency":"","realtime":false})"},
        FormCase{"JourneyWithoutLegs",
                 [] {
                   // An empty leg list is written as [].
                   return compact(TransitJourney{"09:00", "09:30", 30, 0, {}});
                 },
                 R"({"dep":"09:00","arr":"09:30","duration_min":30,"transfers":0,"legs":[]})"},
        FormCase{"EscapedText", [] { return compact(MapsAction{CommitSearch{"a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f é"}}); },
                 "{\"CommitSearch\":{\"query\":\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é\"}}"},
        FormCase{"NonFiniteFloatsAreNull",
                 [] {
                   // NaN and negative infinity are both written as null.
                   return compact(
                       LatLon{std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()});
                 },
                 R"({"lat":null,"lon":null})"},
        FormCase{"ShortestFloats",
                 [] {
                   // 0.1 + 0.2 needs all seventeen digits to read back as the same double, whereas
                   // 1e300 is shortest in exponent form.
                   return compact(LatLon{0.1 + 0.2, 1e300});
                 },
                 R"({"lat":0.30000000000000004,"lon":1e300})"},
        FormCase{"ExponentsWithoutPlusOrLeadingZeros",
                 [] {
                   // Exponents drop the plus sign and leading zeros: 1e-5 rather than 1e-05, and
                   // 1e21 rather than 1e+21.
                   return compact(LatLon{1e-5, 1e21});
                 },
                 R"({"lat":1e-5,"lon":1e21})"},
        FormCase{"NegativeExponents",
                 [] {
                   // A negative mantissa and a three-digit negative exponent keep their digits as
                   // they are.
                   return compact(LatLon{-2.5e-7, 1e-300});
                 },
                 R"({"lat":-2.5e-7,"lon":1e-300})"},
        FormCase{"NegativeZeroKeepsItsSign",
                 [] {
                   // Negative zero is written as -0.0 so its sign survives, and the smallest
                   // subnormal is written as 5e-324.
                   return compact(LatLon{-0.0, 5e-324});
                 },
                 R"({"lat":-0.0,"lon":5e-324})"}),
    [](const auto& info) { return info.param.name; });

// Unit alternatives such as NoPlan and ClearRecents become bare strings; the others become a
// single-key object.
INSTANTIATE_TEST_SUITE_P(
    Unions, CompactForm,
    testing::Values(
        FormCase{"PlanNone", [] { return compact(ActivePlan{NoPlan{}}); }, "\"None\""},
        FormCase{
            "PlanRoute",
            [] {
              // An absent destination is written as null, while the key itself stays in place.
              return compact(
                  ActivePlan{RoutePlan{short_route(), LatLon{1, 2}, "Here", std::nullopt, "There", TravelMode::Foot}});
            },
            R"({"Route":{"route":)" + kRouteText +
                R"(,"origin":{"lat":1,"lon":2},"origin_name":"Here","dest":null,"dest_name":"There","mode":"Foot"}})"},
        FormCase{
            "PlanTransit",
            [] {
              // Empty text and an empty journey list are still written, as "" and [].
              return compact(ActivePlan{TransitPlan{{}, std::nullopt, "", LatLon{3, 4}, "B"}});
            },
            R"({"Transit":{"transit":[],"origin":null,"origin_name":"","dest":{"lat":3,"lon":4},"dest_name":"B"}})"},
        FormCase{"ClearRecents", [] { return compact(MapsAction{ClearRecents{}}); }, "\"ClearRecents\""},
        FormCase{"ClearRoute", [] { return compact(MapsAction{ClearRoute{}}); }, "\"ClearRoute\""},
        FormCase{"ClearTransit", [] { return compact(MapsAction{ClearTransit{}}); }, "\"ClearTransit\""},
        FormCase{"ClearRegions", [] { return compact(MapsAction{ClearRegions{}}); }, "\"ClearRegions\""},
        FormCase{"SetPlaceSaved",
                 [] {
                   return compact(MapsAction{SetPlaceSaved{"p1", true}});
                 },
                 R"({"SetPlaceSaved":{"id":"p1","saved":true}})"},
        FormCase{"UpsertPlacesEmpty", [] { return compact(MapsAction{UpsertPlaces{}}); },
                 R"({"UpsertPlaces":{"places":[]}})"},
        FormCase{"CommitSearch", [] { return compact(MapsAction{CommitSearch{"coffee"}}); },
                 R"({"CommitSearch":{"query":"coffee"}})"},
        FormCase{"SetTravelMode", [] { return compact(MapsAction{SetTravelMode{TravelMode::Transit}}); },
                 R"({"SetTravelMode":{"mode":"Transit"}})"},
        FormCase{"SetTransitTime",
                 [] {
                   // The nested TransitTime sits under the key "value".
                   return compact(MapsAction{SetTransitTime{{TransitTimeMode::Arrive, 30}}});
                 },
                 R"({"SetTransitTime":{"value":{"mode":"Arrive","offset_min":30}}})"},
        FormCase{
            "SetRoute",
            [] {
              // SetRoute writes the same six keys, in the same order, as the route plan.
              return compact(MapsAction{
                  SetRoute{short_route(), std::nullopt, "Map centre", LatLon{5, 6}, "Zoo", TravelMode::Bike}});
            },
            R"({"SetRoute":{"route":)" + kRouteText +
                R"(,"origin":null,"origin_name":"Map centre","dest":{"lat":5,"lon":6},"dest_name":"Zoo","mode":"Bike"}})"},
        FormCase{
            "SetTransit",
            [] {
              // A journey inside a list keeps its own key order and its empty legs.
              return compact(
                  MapsAction{SetTransit{{TransitJourney{"1", "2", 3, 4, {}}}, std::nullopt, "", std::nullopt, ""}});
            },
            R"({"SetTransit":{"transit":[{"dep":"1","arr":"2","duration_min":3,"transfers":4,"legs":[]}],"origin":null,"origin_name":"","dest":null,"dest_name":""}})"},
        FormCase{"AddRegionHoldsTheRegionItself", [] { return compact(MapsAction{AddRegion{region()}}); },
                 R"({"AddRegion":)" + kRegionText + "}"},
        FormCase{"DeleteRegion", [] { return compact(MapsAction{DeleteRegion{"r1"}}); },
                 R"({"DeleteRegion":{"id":"r1"}})"},
        FormCase{"Enumeration", [] { return compact(Maneuver::SharpRight); }, "\"SharpRight\""}),
    [](const auto& info) { return info.param.name; });

// {"mode":"Depart","offset_min":0} is 32 bytes and "None" with its quotes is 6, so any stray
// whitespace would change these sizes.
TEST(CompactForm, TransitTimeIsThirtyTwoBytes) {
  EXPECT_EQ(compact(TransitTime{}).size(), 32u);
  EXPECT_EQ(compact(ActivePlan{NoPlan{}}).size(), 6u);
}

// The writer appends to the buffer; it does not clear it first.
TEST(CompactForm, AppendsToTheBuffer) {
  std::string out = "prefix:";
  ASSERT_TRUE(maps_action_to_json(ClearRoute{}, out));
  EXPECT_EQ(out, "prefix:\"ClearRoute\"");
}

// A lone 0xE9 byte with no continuation bytes is invalid UTF-8, and both the text writer and the
// value writer refuse it.
TEST(CompactForm, TextThatIsNotUtf8IsAWriterError) {
  std::string out;
  const auto written = maps_action_to_json(CommitSearch{"caf\xe9"}, out);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "text is not valid UTF-8");
  EXPECT_FALSE(maps_action_to_value(CommitSearch{"caf\xe9"}));
}

// The value form keeps the fields in declaration order, and serializing it gives exactly the
// compact bytes.
TEST(ValueForm, HasTheKeysInOrderAndGivesTheSameBytes) {
  const MapsAction action = SetRoute{short_route(), LatLon{1, 2}, "A", std::nullopt, "B", TravelMode::Car};
  const auto value = maps_action_to_value(action);
  ASSERT_TRUE(value);
  ASSERT_TRUE(value->is_object());
  ASSERT_EQ(value->size(), 1u);
  const auto& fields = (*value)["SetRoute"];
  std::vector<std::string> keys;
  for (const auto& [key, item] : fields.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"route", "origin", "origin_name", "dest", "dest_name", "mode"}));
  EXPECT_TRUE(fields["dest"].is_null());
  // duration_s is a float in the value form even though the compact text shows 300 without a
  // decimal point.
  EXPECT_TRUE(fields["route"]["duration_s"].is_number_float());
  std::string text;
  value_to_json(*value, text);
  EXPECT_EQ(text, compact(action));
}

// Integer fields stay integers (unsigned for tiles), NaN becomes null, and a unit alternative is a
// plain string value.
TEST(ValueForm, IntegersAreIntegersAndNonFiniteFloatsNull) {
  const auto value = transit_time_to_value({TransitTimeMode::Depart, -15});
  ASSERT_TRUE(value);
  EXPECT_TRUE((*value)["offset_min"].is_number_integer());
  EXPECT_EQ((*value)["offset_min"].get<int>(), -15);
  const auto region_value = downloaded_region_to_value(region());
  EXPECT_TRUE((*region_value)["tiles"].is_number_unsigned());
  const auto nan = latlon_to_value({std::nan(""), 1});
  EXPECT_TRUE((*nan)["lat"].is_null());
  EXPECT_EQ(*maps_action_to_value(ClearRegions{}), nlohmann::ordered_json("ClearRegions"));
}

// ---- debug text -------------------------------------------------------------------------------

struct DebugCase {
  const char* name;
  MapsAction action;
  std::string expected;
};

class DebugText : public testing::TestWithParam<DebugCase> {};

// Appends the debug text of the action to out.
TEST_P(DebugText, HasTheShapeOfTheAction) {
  std::string out;
  debug_maps_action(GetParam().action, out);
  EXPECT_EQ(out, GetParam().expected);
}

// Strings are quoted with escapes, enumerations are bare, optionals print as Some(...) or None,
// integer-valued floats keep ".0", and a wrapper alternative such as AddRegion prints its content
// in parentheses.
INSTANTIATE_TEST_SUITE_P(
    Actions, DebugText,
    testing::Values(
        DebugCase{"Unit", ClearRecents{}, "ClearRecents"},
        DebugCase{"Fields", SetPlaceSaved{"p\"1", true}, R"(SetPlaceSaved { id: "p\"1", saved: true })"},
        DebugCase{"Enumeration", SetTravelMode{TravelMode::Foot}, "SetTravelMode { mode: Foot }"},
        DebugCase{"NestedRecord", SetTransitTime{{TransitTimeMode::Arrive, -5}},
                  "SetTransitTime { value: TransitTime { mode: Arrive, offset_min: -5 } }"},
        DebugCase{
            "Newtype", AddRegion{region()},
            R"(AddRegion(DownloadedRegion { id: "r1", name: "Centre", min: LatLon { lat: 48.1, lon: 11.5 }, max: LatLon { lat: 48.2, lon: 11.6 }, z0: 10, z1: 16, tiles: 4242 }))"},
        DebugCase{
            "ListsAndOptionals",
            SetTransit{{TransitJourney{"a", "b", 1, 0, {}}}, LatLon{1, 2}, "x\n", std::nullopt, ""},
            R"(SetTransit { transit: [TransitJourney { dep: "a", arr: "b", duration_min: 1, transfers: 0, legs: [] }], origin: Some(LatLon { lat: 1.0, lon: 2.0 }), origin_name: "x\n", dest: None, dest_name: "" })"},
        DebugCase{
            "Places", UpsertPlaces{{cafe()}},
            R"(UpsertPlaces { places: [Place { id: "p1", name: "Café Frischhut", category: Cafe, address: "Prälat-Zistl-Str. 8", pos: LatLon { lat: 48.1351, lon: 11.5735 }, saved: false }] })"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace maps
