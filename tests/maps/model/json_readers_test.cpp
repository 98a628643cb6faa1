/*
 * Tests the JSON readers for the map model types: which inputs they reject and with what exact
 * error text and position, and which inputs they accept. Each reader is wrapped into a ReadFn that
 * throws away the parsed value and keeps only the error. That lets one parameterised test run a
 * single table of record, union and syntax failures. The later plain tests cover the accepted
 * forms: array and object layouts, keys in any order, skipped unknown keys, defaulted trailing
 * fields, integer limits, escapes, the two union spellings and the nesting limit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/json_forms.h"

namespace maps {
namespace {

using Outcome = std::expected<void, JsonError>;
using ReadFn = std::function<Outcome(std::string_view)>;

// Keeps only success or the JsonError. This lets readers for different T share the ErrorCase table
// and the single HasTheExactMessage test.
template <class T>
ReadFn text_reader() {
  return [](std::string_view input) -> Outcome {
    auto r = from_json_text<T>(input);
    if (!r) return std::unexpected(r.error());
    return {};
  };
}

// Reads through the byte-slice entry point, going from json_bytes into
// json_from_slice_maps_action. The MapsAction cases therefore exercise that path rather than
// from_json_text<MapsAction>.
ReadFn action_reader() {
  return [](std::string_view input) -> Outcome {
    auto r = json_from_slice_maps_action(json_bytes(input));
    if (!r) return std::unexpected(r.error());
    return {};
  };
}

const std::string kLatLon = R"({"lat":1,"lon":2})";
// The object form of a Place with all six keys in the same order as the positional array form used
// further down. ArrayFormReadsLikeTheObjectForm and the key-order test compare their results
// against this.
const std::string kPlace =
    R"({"id":"p","name":"n","category":"Cafe","address":"","pos":{"lat":1,"lon":2},"saved":true})";
// Holds the four leading DownloadedRegion keys with no braces and no trailing comma. Callers wrap
// it in "{" and append ",z0,z1,tiles" so that each test varies only the zoom and tile values.
const std::string kRegionFields = R"("id":"r","name":"n","min":{"lat":1,"lon":2},"max":{"lat":3,"lon":4})";

// ---- error messages ---------------------------------------------------------------------------

struct ErrorCase {
  // Becomes the test-name suffix through the lambda given to each INSTANTIATE_TEST_SUITE_P.
  // GoogleTest requires these suffixes to be unique and made only of letters, digits and
  // underscores.
  const char* name;
  ReadFn read;
  std::string input;
  std::string message;
};

class ReaderError : public testing::TestWithParam<ErrorCase> {};

// Checks the message text exactly, but checks positions only as being 1-based. Exact line and
// column values are tested separately in ErrorPosition.
TEST_P(ReaderError, HasTheExactMessage) {
  const ErrorCase& c = GetParam();
  const Outcome outcome = c.read(c.input);
  ASSERT_FALSE(outcome) << c.input;
  EXPECT_EQ(outcome.error().message, c.message);
  EXPECT_GE(outcome.error().line, 1u);
  EXPECT_GE(outcome.error().column, 1u);
}

// Field-level failures. Key matching is case-sensitive, so "Lat" is skipped as unknown and `lat`
// is reported missing. A repeated key fails even when its value is equal. A 5-element Place array
// gives a length error, while a 7-element one fails as trailing characters at the extra element. A
// one-element RoutePlan array reports the 6 elements of ActivePlan::Route. 1e1 is taken as
// floating point 10.0, so exponent notation never fills an integer field. Out-of-range cases sit
// one past each limit: 256 for u8 and 2147483648 for i32.
INSTANTIATE_TEST_SUITE_P(
    Records, ReaderError,
    testing::Values(
        ErrorCase{"MissingField", text_reader<TransitTime>(), R"({"mode":"Depart"})", "missing field `offset_min`"},
        ErrorCase{"MissingFieldInNestedRecord", text_reader<Place>(),
                  R"({"id":"p","name":"n","category":"Cafe","address":"","pos":{"lat":1},"saved":true})",
                  "missing field `lon`"},
        ErrorCase{"CapitalisedKeyIsUnknown", text_reader<LatLon>(), R"({"Lat":1,"lon":2})", "missing field `lat`"},
        ErrorCase{"DuplicateFieldEvenWithEqualValues", text_reader<LatLon>(), R"({"lat":1,"lon":2,"lat":1})",
                  "duplicate field `lat`"},
        ErrorCase{"ShortArray", text_reader<Place>(), R"(["p","n","Cafe","",{"lat":1,"lon":2}])",
                  "invalid length 5, expected struct Place with 6 elements"},
        ErrorCase{"LongArray", text_reader<Place>(), R"(["p","n","Cafe","",{"lat":1,"lon":2},true,7])",
                  "trailing characters: expected `]` after the last field"},
        ErrorCase{"EmptyArray", text_reader<TransitTime>(), "[]",
                  "invalid length 0, expected struct TransitTime with 2 elements"},
        ErrorCase{"OptionalElementMustBePresent", text_reader<RoutePlan>(),
                  R"([{"mode":"Car","distance_m":1,"duration_s":2,"geometry":[],"steps":[],"from":[1,2],"to":[3,4]}])",
                  "invalid length 1, expected struct variant ActivePlan::Route with 6 elements"},
        ErrorCase{"RecordGivenAString", text_reader<Place>(), R"("p1")",
                  "invalid type: string \"p1\", expected struct Place"},
        ErrorCase{"RecordGivenANumber", text_reader<LatLon>(), "12",
                  "invalid type: integer `12`, expected struct LatLon"},
        ErrorCase{"TextGivenANumber", text_reader<CommitSearch>(), R"({"query":5})",
                  "invalid type: integer `5`, expected a string"},
        ErrorCase{"BooleanGivenNull", text_reader<SetPlaceSaved>(), R"({"id":"x","saved":null})",
                  "invalid type: null, expected a boolean"},
        ErrorCase{"FloatGivenAString", text_reader<LatLon>(), R"({"lat":"1","lon":2})",
                  "invalid type: string \"1\", expected f64"},
        ErrorCase{"FloatGivenNull", text_reader<Route>(),
                  R"({"mode":"Car","distance_m":1,"duration_s":null,"geometry":[],"steps":[],"from":[1,2],"to":[3,4]})",
                  "invalid type: null, expected f64"},
        ErrorCase{"ListGivenAnObject", text_reader<UpsertPlaces>(), R"({"places":{}})",
                  "invalid type: map, expected a sequence"},
        ErrorCase{"IntegerGivenAFraction", text_reader<TransitTime>(), R"({"mode":"Depart","offset_min":3.0})",
                  "invalid type: floating point `3.0`, expected i32"},
        ErrorCase{"IntegerGivenAnExponent", text_reader<TransitJourney>(),
                  R"({"dep":"","arr":"","duration_min":1e1,"transfers":0,"legs":[]})",
                  "invalid type: floating point `10.0`, expected u32"},
        ErrorCase{"UnsignedGivenANegative", text_reader<TransitJourney>(),
                  R"({"dep":"","arr":"","duration_min":-1,"transfers":0,"legs":[]})",
                  "invalid value: integer `-1`, expected u32"},
        ErrorCase{"ZoomLevelTooLarge", text_reader<DownloadedRegion>(),
                  "{" + kRegionFields + R"(,"z0":256,"z1":1,"tiles":1})", "invalid value: integer `256`, expected u8"},
        ErrorCase{"SignedOutOfRange", text_reader<TransitTime>(), R"({"mode":"Depart","offset_min":2147483648})",
                  "invalid value: integer `2147483648`, expected i32"},
        ErrorCase{"TileCountAboveU32", text_reader<DownloadedRegion>(),
                  "{" + kRegionFields + R"(,"z0":1,"z1":1,"tiles":18446744073709551615})",
                  "invalid value: integer `18446744073709551615`, expected u32"},
        ErrorCase{"InfiniteFloatWrittenAsNullDoesNotReadBack", text_reader<LatLon>(), R"({"lat":null,"lon":1})",
                  "invalid type: null, expected f64"}),
    [](const auto& info) { return info.param.name; });

// Union failures. An unknown name lists every alternative, and with exactly two alternatives they
// are joined by "or". A bare string naming a struct or newtype variant is read as a unit variant
// and rejected. A unit variant or enumeration must hold null. A newtype variant that holds the
// wrong record reports the inner record's own missing field.
INSTANTIATE_TEST_SUITE_P(
    Unions, ReaderError,
    testing::Values(ErrorCase{"LowerCaseTravelMode", text_reader<TravelMode>(), R"("car")",
                              "unknown variant `car`, expected one of `Car`, `Transit`, `Bike`, `Foot`"},
                    ErrorCase{"TwoNamesJoinedByOr", text_reader<TransitTime>(), R"({"mode":"depart","offset_min":0})",
                              "unknown variant `depart`, expected `Depart` or `Arrive`"},
                    ErrorCase{"UnknownAction", action_reader(), R"("Explode")",
                              "unknown variant `Explode`, expected one of `UpsertPlaces`, `SetPlaceSaved`, "
                              "`CommitSearch`, `ClearRecents`, `SetTravelMode`, `SetTransitTime`, "
                              "`ClearRoute`, `SetRoute`, `SetTransit`, `ClearTransit`, `AddRegion`, "
                              "`DeleteRegion`, `ClearRegions`"},
                    ErrorCase{"UnknownActionKey", action_reader(), R"({"clearRoute":null})",
                              "unknown variant `clearRoute`, expected one of `UpsertPlaces`, `SetPlaceSaved`, "
                              "`CommitSearch`, `ClearRecents`, `SetTravelMode`, `SetTransitTime`, "
                              "`ClearRoute`, `SetRoute`, `SetTransit`, `ClearTransit`, `AddRegion`, "
                              "`DeleteRegion`, `ClearRegions`"},
                    ErrorCase{"UnknownPlan", text_reader<ActivePlan>(), R"("Walk")",
                              "unknown variant `Walk`, expected one of `None`, `Route`, `Transit`"},
                    ErrorCase{"StructVariantAsString", action_reader(), R"("SetTravelMode")",
                              "invalid type: unit variant, expected struct variant"},
                    ErrorCase{"PlanAsString", text_reader<ActivePlan>(), R"("Route")",
                              "invalid type: unit variant, expected struct variant"},
                    ErrorCase{"NewtypeVariantAsString", action_reader(), R"("AddRegion")",
                              "invalid type: unit variant, expected newtype variant"},
                    ErrorCase{"UnitVariantHoldingAnObject", action_reader(), R"({"ClearRoute":{}})",
                              "invalid type: map, expected unit"},
                    ErrorCase{"EnumerationHoldingANumber", text_reader<TravelMode>(), R"({"Car":1})",
                              "invalid type: integer `1`, expected unit"},
                    ErrorCase{"StructVariantHoldingAString", action_reader(), R"({"SetTravelMode":"Car"})",
                              "invalid type: string \"Car\", expected struct variant MapsAction::SetTravelMode"},
                    ErrorCase{"StructVariantShortArray", action_reader(), R"({"SetPlaceSaved":["p1"]})",
                              "invalid length 1, expected struct variant MapsAction::SetPlaceSaved with 2 elements"},
                    ErrorCase{"OneElementLengthText", action_reader(), R"({"CommitSearch":[]})",
                              "invalid length 0, expected struct variant MapsAction::CommitSearch with 1 element"},
                    ErrorCase{"NewtypeHoldingTheWrongRecord", action_reader(), R"({"AddRegion":{"id":"r"}})",
                              "missing field `name`"},
                    ErrorCase{"NewtypeHoldingNull", action_reader(), R"({"AddRegion":null})",
                              "invalid type: null, expected struct DownloadedRegion"},
                    ErrorCase{"MissingPlanField", text_reader<ActivePlan>(),
                              R"({"Transit":{"origin_name":"","dest_name":""}})", "missing field `transit`"}),
    [](const auto& info) { return info.param.name; });

// Syntax-level failures. A union object must have exactly one key: a second key fails at the
// comma, and an empty object fails because no name is given. The NUL case builds the string with
// an explicit length of 13 so that the byte after the closing quote is part of the input. The
// TooDeep case puts 128 brackets inside the outer object, one level more than the 127 that
// NestingUpToTheLimitIsAccepted reads.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ReaderError,
    testing::Values(
        ErrorCase{"SecondKeyInUnion", action_reader(), R"({"ClearRoute":null,"ClearRecents":null})",
                  "expected `}` after the variant's value"},
        ErrorCase{"EmptyUnionObject", action_reader(), "{}", "expected a variant name"},
        ErrorCase{"UnionGivenANumber", action_reader(), "3", "expected a string or a one-key object naming a variant"},
        ErrorCase{"SecondValue", action_reader(), R"("ClearRoute" "ClearRoute")",
                  "syntax error while parsing value - unexpected string literal; expected end of input"},
        ErrorCase{"TrailingComma", text_reader<LatLon>(), R"({"lat":1,"lon":2,})",
                  "syntax error while parsing object key - unexpected '}'; expected string literal"},
        ErrorCase{"Empty", action_reader(), "",
                  "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        ErrorCase{"OnlyWhiteSpace", action_reader(), " \n\t",
                  "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        ErrorCase{"InvalidLiteral", action_reader(), R"({"SetPlaceSaved":{"id":"p","saved":tru}})",
                  "syntax error while parsing value - invalid literal"},
        ErrorCase{"MissingColon", text_reader<LatLon>(), R"({"lat" 1,"lon":2})",
                  "syntax error while parsing object separator - unexpected number literal; expected ':'"},
        ErrorCase{"InvalidUtf8InString", action_reader(), "{\"CommitSearch\":{\"query\":\"caf\xe9\"}}",
                  "syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        ErrorCase{
            "InvalidUtf8InKey", action_reader(), "{\"CommitSearch\":{\"q\xff\":1,\"query\":\"\"}}",
            "syntax error while parsing object key - invalid string: ill-formed UTF-8 byte; expected string literal"},
        ErrorCase{"UnescapedControlCharacter", action_reader(), "{\"CommitSearch\":{\"query\":\"a\tb\"}}",
                  "syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped to "
                  "\\u0009 or \\t"},
        ErrorCase{"NulAfterTheValue", action_reader(), std::string("\"ClearRoute\"\0", 13),
                  "syntax error while parsing value - unexpected NUL byte"},
        ErrorCase{"ByteOrderMark", action_reader(), "\xEF\xBB\xBF\"ClearRoute\"",
                  "syntax error while parsing value - unexpected byte order mark"},
        ErrorCase{"NumberOutOfRange", text_reader<LatLon>(), R"({"lat":1e400,"lon":2})",
                  "number overflow parsing '1e400'"},
        ErrorCase{"TooDeep", text_reader<LatLon>(),
                  R"({"lat":1,"lon":2,"x":)" + std::string(128, '[') + std::string(128, ']') + "}",
                  "nesting deeper than 128 levels"}),
    [](const auto& info) { return info.param.name; });

// The first error in reading order wins, also over a syntax error further on.
TEST(ReaderError, FirstErrorInReadingOrderWins) {
  // The unknown variant "Dpart" comes before the trailing comma, so the variant error is the one
  // reported.
  auto r = json_from_str_transit_time(R"({"mode":"Dpart","offset_min":0,})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unknown variant `Dpart`, expected `Depart` or `Arrive`");
  // The unknown key "x" is skipped, but its value is still parsed. The broken array inside it
  // therefore yields a syntax error even though every known field was already valid.
  r = json_from_str_transit_time(R"({"mode":"Depart","offset_min":0,"x":[1,}])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal");
}

// Holds the expected 1-based line and column of the reported error.
struct PositionCase {
  const char* name;
  std::string input;
  std::size_t line;
  std::size_t column;
};

class ErrorPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(ErrorPosition, PointsAtTheOffendingToken) {
  // Every position case uses the TransitTime reader, so each input is a TransitTime object with
  // one fault placed in it.
  const auto r = json_from_str_transit_time(GetParam().input);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, GetParam().line) << r.error().to_string();
  EXPECT_EQ(r.error().column, GetParam().column) << r.error().to_string();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorPosition,
    testing::Values(
        PositionCase{"UnknownVariantEndsAtItsString", "{\n  \"mode\": \"Later\",\n  \"offset_min\": 0\n}", 2, 17},
        PositionCase{"MissingFieldAtTheClosingBrace", "{\"mode\":\"Depart\"\n}", 2, 1},
        PositionCase{"InvalidValueAtTheNumber", "{\"mode\":\"Depart\",\"offset_min\":99999999999 }", 1, 41},
        PositionCase{"SyntaxErrorAtTheBadByte", "{\"mode\":\"Depart\",\n\"offset_min\":x}", 2, 14},
        PositionCase{"DuplicateAtTheKey", "{\"mode\":\"Depart\",\"mode\":\"Depart\",\"offset_min\":0}", 1, 23},
        PositionCase{"EmptyInput", "", 1, 1}),
    [](const auto& info) { return info.param.name; });

TEST(JsonError, ShowsLineAndColumn) {
  // to_string appends " at line L column C" to the message, which is the form streamed by the
  // failing assertions above.
  EXPECT_EQ((JsonError{"missing field `zoom`", 3, 14}).to_string(), "missing field `zoom` at line 3 column 14");
}

// ---- accepted forms ---------------------------------------------------------------------------

TEST(ReadRecord, ArrayFormReadsLikeTheObjectForm) {
  // Both layouts must give an equal Place. In the array form the nested LatLon may itself be an
  // array, here [1,2].
  const auto from_object = place_from_json_text(kPlace);
  const auto from_array = place_from_json_text(R"(["p","n","Cafe","",[1,2],true])");
  ASSERT_TRUE(from_object);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_EQ(from_array->pos, (LatLon{1, 2}));
  // The positional form also works through the byte reader and inside a struct variant of
  // MapsAction.
  const auto saved = set_place_saved_from_json_bytes(json_bytes(R"(["p1",true])"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (SetPlaceSaved{"p1", true}));
  const auto action = json_from_slice_maps_action(json_bytes(R"({"SetPlaceSaved":["p1",true]})"));
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, (MapsAction{SetPlaceSaved{"p1", true}}));
}

// The object has keys out of order, an unknown key "x" given twice with nested arrays and objects,
// and an extra "alt" inside pos. None of these is an error: a repeated key is rejected only when
// it is a known one.
TEST(ReadRecord, KeysInAnyOrderAndUnknownKeysSkippedAtAnyDepth) {
  const auto place =
      place_from_json_text(R"({"saved":true,"x":{"deep":[1,{"a":null}],"more":"y"},"pos":{"lon":2,"lat":1,"alt":[]},)"
                           R"("address":"","category":"Cafe","x":17,"name":"n","id":"p"})");
  ASSERT_TRUE(place) << place.error().to_string();
  EXPECT_EQ(*place, *place_from_json_text(kPlace));
}

// The object stops after geometry. color and text_color are left empty, agency is left empty and
// realtime is left false.
TEST(ReadRecord, MissingTransitLegKeysTakeTheirDefaults) {
  const auto leg =
      transit_leg_from_json_text(R"({"mode":"Tram","line":"19","headsign":"h","from_name":"a","to_name":"b","dep":"1",)"
                                 R"("arr":"2","duration_min":3,"num_stops":4,"geometry":[]})");
  ASSERT_TRUE(leg) << leg.error().to_string();
  EXPECT_EQ(leg->color, std::nullopt);
  EXPECT_EQ(leg->text_color, std::nullopt);
  EXPECT_EQ(leg->agency, "");
  EXPECT_FALSE(leg->realtime);
  // The array form may also stop early. Here the eleventh element fills color and the later fields
  // keep their defaults.
  const auto short_array = transit_leg_from_json_text(R"(["Tram","19","h","a","b","1","2",3,4,[],"#ff0000"])");
  ASSERT_TRUE(short_array) << short_array.error().to_string();
  EXPECT_EQ(short_array->color, "#ff0000");
  EXPECT_EQ(short_array->text_color, std::nullopt);
}

// Builds MapModel object text using only the older key set, with zoom and status each optional.
// This lets tests check that newer keys default while zoom remains required.
std::string model_fields(bool with_zoom, bool with_status) {
  std::string text = R"({"places":[],"recents":["a"],"selected":null,"route":null,"transit":[],"transit_choice":0,)"
                     R"("panel":"Directions","mode":"Bike","query":"q","results":[],"origin":null,)"
                     R"("origin_name":"Map centre","center":{"lat":48,"lon":11})";
  if (with_zoom) text += R"(,"zoom":12.5)";
  if (with_status) text += R"(,"status":"s")";
  return text + "}";
}

// Only zoom and status are supplied from the tail. regions, dest, dest_name, the queries and
// transit_time must all come back as defaults.
TEST(ReadMapModel, OlderTextWithoutTheNewerKeysReadsWithDefaults) {
  const auto model = json_from_str_map_model(model_fields(true, true));
  ASSERT_TRUE(model) << model.error().to_string();
  EXPECT_TRUE(model->regions.empty());
  EXPECT_EQ(model->dest, std::nullopt);
  EXPECT_EQ(model->dest_name, "");
  EXPECT_EQ(model->origin_query, "");
  EXPECT_EQ(model->dest_query, "");
  EXPECT_EQ(model->transit_time, (TransitTime{TransitTimeMode::Depart, 0}));
  EXPECT_EQ(model->panel, PanelMode::Directions);
  EXPECT_EQ(model->center, (LatLon{48, 11}));
  EXPECT_EQ(model->zoom, 12.5);
}

// zoom is required. With both zoom and status absent, the error names zoom, and the same message
// appears whether or not status is present.
TEST(ReadMapModel, MissingZoomIsNamedBeforeStatus) {
  auto model = json_from_str_map_model(model_fields(false, true));
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message, "missing field `zoom`");
  model = json_from_str_map_model(model_fields(false, false));
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message, "missing field `zoom`");
}

// Lists MapModel's 21 values in positional order, where index 11 is transit_time, index 16 is
// dest_name and index 20 is regions. count selects a prefix of that length, so a test can cut the
// array at any field.
std::string model_array(std::size_t count) {
  const std::string values[] = {"[]",    "[]",      "null",           "null",
                                "[]",    "0",       "\"Explore\"",    "\"Car\"",
                                "\"\"",  "\"oq\"",  "\"dq\"",         R"({"mode":"Arrive","offset_min":5})",
                                "[]",    "null",    "\"Map centre\"", "null",
                                "\"d\"", "[48,11]", "14.4",           "\"\"",
                                "[]"};
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

// A 20-element array leaves out only regions, which is defaulted. A 19-element array lacks a
// required field and fails, with the message giving the full length of 21.
TEST(ReadMapModel, ArrayFormEndingBeforeTheDefaultedRegions) {
  const auto model = json_from_str_map_model(model_array(20));
  ASSERT_TRUE(model) << model.error().to_string();
  EXPECT_TRUE(model->regions.empty());
  EXPECT_EQ(model->dest_name, "d");
  EXPECT_EQ(model->transit_time, (TransitTime{TransitTimeMode::Arrive, 5}));
  const auto full = json_from_str_map_model(model_array(21));
  ASSERT_TRUE(full) << full.error().to_string();
  const auto short_model = json_from_str_map_model(model_array(19));
  ASSERT_FALSE(short_model);
  EXPECT_EQ(short_model.error().message, "invalid length 19, expected struct MapModel with 21 elements");
}

// Float fields accept integer literals, including values outside the 64-bit integer range such as
// 2^64 and -(2^63+1). The expected values are double literals, so the reader must round to the
// same double as the compiler does.
TEST(ReadValues, FloatFieldsTakeIntegers) {
  const auto p = latlon_from_json_text(R"({"lat":48,"lon":-18446744073709551615})");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(p->lat, 48.0);
  const auto big = latlon_from_json_text(R"({"lat":18446744073709551616,"lon":-9223372036854775809})");
  ASSERT_TRUE(big) << big.error().to_string();
  EXPECT_EQ(big->lat, 18446744073709551616.0);
  EXPECT_EQ(big->lon, -9223372036854775809.0);
}

// Each value is exactly at its limit: 255 for u8, 4294967295 for u32 and -2147483648 for i32. The
// error table shows that one step past each limit is rejected.
TEST(ReadValues, IntegerLimitsAreAccepted) {
  const auto region = downloaded_region_from_json_text("{" + kRegionFields + R"(,"z0":0,"z1":255,"tiles":4294967295})");
  ASSERT_TRUE(region) << region.error().to_string();
  EXPECT_EQ(region->z1, 255);
  EXPECT_EQ(region->tiles, 4294967295u);
  const auto time = json_from_str_transit_time(R"({"mode":"Arrive","offset_min":-2147483648})");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->offset_min, -2147483648);
}

TEST(ReadValues, EscapesAndNonAsciiTextsArrive) {
  const auto search =
      commit_search_from_json_bytes(json_bytes(R"({"query":"\u00e9\ud83d\ude8f\"\\\/\b\f\n\r\t\u0000 東京"})"));
  ASSERT_TRUE(search) << search.error().to_string();
  const char expected[] = "é🚏\"\\/\b\f\n\r\t\0 東京";
  EXPECT_EQ(search->query, std::string(expected, sizeof expected - 1));
}

TEST(ReadUnion, StringAndNullObjectFormsAreTheSame) {
  // A unit variant may be written as a bare string or as a one-key object holding null, with any
  // whitespace around the key and colon. All three forms must give the same action.
  for (const char* text : {R"("ClearRoute")", R"({"ClearRoute":null})", " {\"ClearRoute\" : null} "}) {
    const auto action = json_from_slice_maps_action(json_bytes(text));
    ASSERT_TRUE(action) << text;
    EXPECT_EQ(*action, MapsAction{ClearRoute{}});
  }
  const auto mode = from_json_text<TravelMode>(R"({"Bike":null})");
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode, TravelMode::Bike);
  const auto plan = json_from_str_active_plan("\"None\"");
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, ActivePlan{NoPlan{}});
}

// The newtype AddRegion accepts the DownloadedRegion in object form or in array form, where min
// and max are themselves [lat,lon] arrays. Both forms must be equal.
TEST(ReadUnion, AddRegionHoldsTheRegionInEitherForm) {
  const auto object =
      json_from_slice_maps_action(json_bytes("{\"AddRegion\":{" + kRegionFields + R"(,"z0":1,"z1":2,"tiles":3}})"));
  const auto array = json_from_slice_maps_action(json_bytes(R"({"AddRegion":["r","n",[1,2],[3,4],1,2,3]})"));
  ASSERT_TRUE(object) << object.error().to_string();
  ASSERT_TRUE(array) << array.error().to_string();
  EXPECT_EQ(*object, *array);
  EXPECT_EQ(std::get<AddRegion>(*object).region.max, (LatLon{3, 4}));
}

// Each of the bare and tagged decoders accepts only its own spelling. Only the combined readers
// used elsewhere accept both.
TEST(ReadUnion, TaggedAndBareReadersTakeOneFormEach) {
  EXPECT_TRUE(decode_maps_action_bare(json_bytes(R"("ClearRegions")")));
  EXPECT_FALSE(decode_maps_action_bare(json_bytes(R"({"ClearRegions":null})")));
  EXPECT_TRUE(decode_maps_action_tagged(json_bytes(R"({"ClearRegions":null})")));
  EXPECT_FALSE(decode_maps_action_tagged(json_bytes(R"("ClearRegions")")));
  EXPECT_TRUE(decode_active_plan_bare(R"("None")"));
  EXPECT_FALSE(decode_active_plan_tagged(R"("None")"));
}

// Space, tab, CR and LF are accepted before and after the value and around keys, colons and
// commas.
TEST(ReadWhole, WhiteSpaceAroundTheValueIsAccepted) {
  const auto r = json_from_str_transit_time(" \t\r\n{ \"mode\" : \"Arrive\" , \"offset_min\" : 5 }\n ");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (TransitTime{TransitTimeMode::Arrive, 5}));
}

// The 127 brackets plus the enclosing object make 128 levels, which is exactly the depth the
// reader still accepts.
TEST(ReadWhole, NestingUpToTheLimitIsAccepted) {
  const auto deep =
      latlon_from_json_text(R"({"lat":1,"lon":2,"x":)" + std::string(127, '[') + std::string(127, ']') + "}");
  EXPECT_TRUE(deep) << deep.error().to_string();
}

// An infinite duration_s is written as null. Null is rejected for f64, so the written text is not
// readable back, which is the asymmetry this test pins down.
TEST(ReadWhole, NonFiniteRouteDoesNotReadBack) {
  RoutePlan plan;
  plan.route.duration_s = std::numeric_limits<double>::infinity();
  std::string text;
  ASSERT_TRUE(active_plan_to_json(plan, text));
  EXPECT_NE(text.find("\"duration_s\":null"), std::string::npos);
  const auto back = json_from_str_active_plan(text);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message, "invalid type: null, expected f64");
}

}  // namespace
}  // namespace maps
