/*
 * Checks the maps document accessors against a fresh kdoc::Document in each test. It covers what
 * each scalar reader makes of one stored value of every kind, and writers that skip the write when
 * the stored value already matches. It also covers helpers that build or only look up nested maps
 * and lists, flags merged from two replicas, and the readers and writers of places, regions,
 * routes and transit. The remaining tests cover the order of keys each entry writer emits, the
 * enumeration keys, and the recents list with its folded keys. writes_of is expected to report how
 * many writes a callable made, so a count of zero marks a write that was skipped.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <variant>

#include "doc/access.h"
#include "doc/entries.h"
#include "doc/enum_keys.h"
#include "doc/recents.h"
#include "doc_fixture.h"
#include "support/temp_dir.h"

namespace maps {
namespace {

using testing::writes_of;

// ---- scalar readers: one stored value, what each reader makes of it ----------------------

struct ScalarCase {
  // Used as the gtest parameter name, so it may hold only letters, digits and underscores.
  const char* name;
  // The one value put under key "k" before every reader runs.
  kdoc::Scalar stored;
  // The result each reader is expected to give for `stored`. An empty optional means that reader
  // must refuse the value rather than convert it.
  std::optional<double> f64;
  std::optional<std::uint64_t> u64;
  std::optional<std::int64_t> offset;
  std::optional<bool> boolean;
  std::optional<std::string> text;
};

class ScalarReaders : public ::testing::TestWithParam<ScalarCase> {};

// Every reader runs on the same stored value, so each case shows at once which kinds a reader
// accepts and which it turns away.
TEST_P(ScalarReaders, ReadEachKindTolerantly) {
  const ScalarCase& c = GetParam();
  kdoc::Document doc;
  ASSERT_TRUE(doc.put(kdoc::ROOT, "k", c.stored));
  EXPECT_EQ(get_f64(doc, kdoc::ROOT, "k"), c.f64);
  EXPECT_EQ(get_u64(doc, kdoc::ROOT, "k"), c.u64);
  EXPECT_EQ(get_transit_time_offset(doc, kdoc::ROOT, "k"), c.offset);
  EXPECT_EQ(get_bool(doc, kdoc::ROOT, "k"), c.boolean);
  EXPECT_EQ(get_text(doc, kdoc::ROOT, "k"), c.text);
  // An absent key reads as nullopt, not as a default zero.
  EXPECT_EQ(get_f64(doc, kdoc::ROOT, "absent"), std::nullopt);
}

// 2^63, the smallest unsigned value that does not fit in int64. The u64 and f64 readers accept it,
// but the transit-time offset reader, which yields an int64, must refuse it.
constexpr std::uint64_t kBeyondSigned = std::uint64_t{1} << 63;

// For example, a signed -3 reads as -3.0 and as offset -3, but not as a u64, since a rank cannot
// be negative. Unsigned 2^63 - 1 still fits, so it reads as the int64 maximum offset. Booleans and
// strings read only as their own kind, and a float never reads as an integer.
INSTANTIATE_TEST_SUITE_P(
    Doc, ScalarReaders,
    ::testing::Values(ScalarCase{"float", 2.5, 2.5, {}, {}, {}, {}},
                      ScalarCase{"signed", std::int64_t{7}, 7.0, 7u, 7, {}, {}},
                      ScalarCase{"negative_signed_is_no_rank", std::int64_t{-3}, -3.0, {}, -3, {}, {}},
                      ScalarCase{"unsigned", std::uint64_t{9}, 9.0, 9u, 9, {}, {}},
                      ScalarCase{"unsigned_beyond_signed_range",
                                 kBeyondSigned,
                                 static_cast<double>(kBeyondSigned),
                                 kBeyondSigned,
                                 {},
                                 {},
                                 {}},
                      ScalarCase{"largest_signed_fits",
                                 std::uint64_t{kBeyondSigned - 1},
                                 static_cast<double>(kBeyondSigned - 1),
                                 kBeyondSigned - 1,
                                 std::numeric_limits<std::int64_t>::max(),
                                 {},
                                 {}},
                      ScalarCase{"boolean", true, {}, {}, {}, true, {}},
                      ScalarCase{"string_reads_as_text", std::string("car"), {}, {}, {}, {}, "car"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain string scalar reads as text. put_text then replaces it with a Text object, which
// get_object finds and which reads back the new value.
TEST(DocTextAccess, StringScalarReadsAsTextAndIsReplacedByATextObject) {
  kdoc::Document doc;
  ASSERT_TRUE(doc.put(kdoc::ROOT, "mode", std::string("bike")));
  EXPECT_EQ(get_text(doc, kdoc::ROOT, "mode"), "bike");
  put_text(doc, kdoc::ROOT, "mode", "foot");
  EXPECT_TRUE(get_object(doc, kdoc::ROOT, "mode", kdoc::ObjKind::Text));
  EXPECT_EQ(get_text(doc, kdoc::ROOT, "mode"), "foot");
}

// put_text edits the existing Text object rather than replacing it, so its id stays the same
// across edits.
TEST(DocTextAccess, PutTextEditsTheSameObject) {
  kdoc::Document doc;
  put_text(doc, kdoc::ROOT, "name", "Marienplatz");
  const auto first = get_object(doc, kdoc::ROOT, "name", kdoc::ObjKind::Text);
  put_text(doc, kdoc::ROOT, "name", "Marienplatz Süd");
  EXPECT_EQ(get_object(doc, kdoc::ROOT, "name", kdoc::ObjKind::Text), first);
  EXPECT_EQ(get_text(doc, kdoc::ROOT, "name"), "Marienplatz Süd");
  // Rewriting the same text must make no write at all.
  EXPECT_EQ(writes_of(doc, [&] { put_text(doc, kdoc::ROOT, "name", "Marienplatz Süd"); }), 0u);
  // put_opt_text with nullopt removes the key entirely.
  put_opt_text(doc, kdoc::ROOT, "name", std::nullopt);
  EXPECT_EQ(get_value(doc, kdoc::ROOT, "name"), std::nullopt);
}

// ---- minimal writes ------------------------------------------------------------------------

TEST(DocMinimalWrites, BooleanOnAnAbsentKeyIsWrittenOnce) {
  // An absent key counts as different from false, so the first false makes one write. Repeating it
  // makes none, and changing it to true makes one.
  kdoc::Document doc;
  EXPECT_EQ(writes_of(doc, [&] { put_bool(doc, kdoc::ROOT, "saved", false); }), 1u);
  EXPECT_EQ(get_bool(doc, kdoc::ROOT, "saved"), false);
  EXPECT_EQ(writes_of(doc, [&] { put_bool(doc, kdoc::ROOT, "saved", false); }), 0u);
  EXPECT_EQ(writes_of(doc, [&] { put_bool(doc, kdoc::ROOT, "saved", true); }), 1u);
}

// `next` is written over `stored`, and `writes` is the number of writes that step is expected to
// make.
struct FloatCase {
  const char* name;
  double stored;
  double next;
  std::size_t writes;
};

class FloatWrites : public ::testing::TestWithParam<FloatCase> {};

// put_f64 compares the new value with the stored one and writes only when they differ by more than
// its tolerance.
TEST_P(FloatWrites, WriteOnlyBeyondTheTolerance) {
  const FloatCase& c = GetParam();
  kdoc::Document doc;
  put_f64(doc, kdoc::ROOT, "lat", c.stored);
  EXPECT_EQ(writes_of(doc, [&] { put_f64(doc, kdoc::ROOT, "lat", c.next); }), c.writes);
}

// 0.5 + 1e-15 lies beyond the tolerance and makes one write. A NaN never replaces the stored
// number, so it makes none.
INSTANTIATE_TEST_SUITE_P(Doc, FloatWrites,
                         ::testing::Values(FloatCase{"same", 0.5, 0.5, 0},
                                           FloatCase{"within_tolerance", 0.5, 0.5 + 1e-17, 0},
                                           FloatCase{"beyond_tolerance", 0.5, 0.5 + 1e-15, 1},
                                           FloatCase{"not_a_number", 0.5, std::nan(""), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Integers compare by value across signedness, so a stored int64 4 matches u64 4 and no write is
// made. The offset writer likewise writes -30 once and then skips it.
TEST(DocMinimalWrites, IntegersCompareByValueAcrossSignedness) {
  kdoc::Document doc;
  ASSERT_TRUE(doc.put(kdoc::ROOT, "rank", std::int64_t{4}));
  EXPECT_EQ(writes_of(doc, [&] { put_u64(doc, kdoc::ROOT, "rank", 4); }), 0u);
  EXPECT_EQ(writes_of(doc, [&] { put_u64(doc, kdoc::ROOT, "rank", 5); }), 1u);
  EXPECT_EQ(writes_of(doc, [&] { put_transit_time_offset(doc, kdoc::ROOT, "off", -30); }), 1u);
  EXPECT_EQ(writes_of(doc, [&] { put_transit_time_offset(doc, kdoc::ROOT, "off", -30); }), 0u);
}

// ---- structure -----------------------------------------------------------------------------

TEST(DocStructure, EnsureMapReplacesAnotherKindAndKeepsAMap) {
  // A string under kRootKey is not a map, so get_map gives nullopt. ensure_root replaces it with a
  // map and returns that same id when called again. get_list on a map gives nullopt.
  kdoc::Document doc;
  ASSERT_TRUE(doc.put(kdoc::ROOT, kRootKey, std::string("not a map")));
  EXPECT_EQ(get_map(doc, kdoc::ROOT, kRootKey), std::nullopt);
  const kdoc::ObjId root = ensure_root(doc);
  EXPECT_EQ(get_map(doc, kdoc::ROOT, kRootKey), root);
  EXPECT_EQ(ensure_root(doc), root);
  EXPECT_EQ(get_list(doc, kdoc::ROOT, kRootKey), std::nullopt);
}

// existing_entry may leave the root and an empty "places" map behind, as the checks show, but it
// never adds the entry itself.
TEST(DocStructure, ExistingEntryNeverCreatesTheEntry) {
  kdoc::Document doc;
  EXPECT_EQ(existing_entry(doc, "places", "p1"), std::nullopt);
  const auto root = get_map(doc, kdoc::ROOT, kRootKey);
  ASSERT_TRUE(root);
  const auto places = get_map(doc, *root, "places");
  ASSERT_TRUE(places);
  EXPECT_TRUE(doc.keys(*places)->empty());
  // A scalar under the entry's key is not a map, so it does not count as an entry either.
  ASSERT_TRUE(doc.put(*places, "p2", std::string("scalar")));
  EXPECT_EQ(existing_entry(doc, "places", "p2"), std::nullopt);
}

// The second write_geometry replaces the whole list, so none of the first list's three points
// survive.
TEST(DocStructure, GeometryIsRewrittenWholeAndUnreadablePointsAreLeftOut) {
  kdoc::Document doc;
  write_geometry(doc, kdoc::ROOT, {{1, 2}, {3, 4}, {5, 6}});
  write_geometry(doc, kdoc::ROOT, {{7, 8}, {9, 10}});
  EXPECT_EQ(read_geometry(doc, kdoc::ROOT), (std::vector<LatLon>{{7, 8}, {9, 10}}));
  const auto list = get_list(doc, kdoc::ROOT, "geometry");
  ASSERT_TRUE(list);
  const auto first = get_map_at(doc, *list, 0);
  ASSERT_TRUE(first);
  // After these edits the list holds a point with no lon, then a nested list, then {9, 10}.
  // read_geometry skips the first two and keeps only the last.
  ASSERT_TRUE(doc.delete_key(*first, "lon"));
  ASSERT_TRUE(doc.insert_object(*list, 1, kdoc::ObjKind::List));
  EXPECT_EQ(read_geometry(doc, kdoc::ROOT), (std::vector<LatLon>{{9, 10}}));
}

// put_opt_latlon with nullopt deletes the key rather than storing an empty map.
TEST(DocStructure, LatLonIsDeletedForNone) {
  kdoc::Document doc;
  put_opt_latlon(doc, kdoc::ROOT, "origin", LatLon{1.5, -2.5});
  EXPECT_EQ(get_latlon(doc, kdoc::ROOT, "origin"), (LatLon{1.5, -2.5}));
  put_opt_latlon(doc, kdoc::ROOT, "origin", std::nullopt);
  EXPECT_EQ(get_value(doc, kdoc::ROOT, "origin"), std::nullopt);
}

// ---- tombstones and merged flags -----------------------------------------------------------

TEST(DocFlags, ConcurrentTrueAndFalseReadAsTrueOnBothReplicas) {
  // b is forked from a after the shared false. Each replica then sets the flag concurrently, so
  // after the merge both values survive as conflicting values (get_all gives 2).
  kdoc::Document a = testing::replica(1);
  put_bool(a, kdoc::ROOT, "deleted", false);
  kdoc::Document b = testing::fork(a, 2);
  put_bool(a, kdoc::ROOT, "deleted", true);
  ASSERT_TRUE(b.put(kdoc::ROOT, "deleted", false));
  testing::merge_both(a, b);
  EXPECT_EQ(a.get_all(kdoc::ROOT, "deleted")->size(), 2u);
  // is_deleted reads the flag as true on both replicas whenever any of the conflicting values is
  // true.
  EXPECT_TRUE(is_deleted(a, kdoc::ROOT));
  EXPECT_TRUE(is_deleted(b, kdoc::ROOT));
  EXPECT_FALSE(flag_is_true(a, kdoc::ROOT, "absent"));
}

// mark_all_deleted flags only the map entries under "regions". The stray u64 is left untouched.
TEST(DocFlags, MarkAllDeletedTouchesOnlyMapEntries) {
  kdoc::Document doc;
  const kdoc::ObjId root = ensure_root(doc);
  const kdoc::ObjId regions = ensure_map(doc, root, "regions");
  ensure_map(doc, regions, "r1");
  ASSERT_TRUE(doc.put(regions, "stray", std::uint64_t{1}));
  mark_all_deleted(doc, root, "regions");
  EXPECT_TRUE(is_deleted(doc, *get_map(doc, regions, "r1")));
  EXPECT_EQ(get_u64(doc, regions, "stray"), 1u);
}

// ---- entries -------------------------------------------------------------------------------

TEST(DocEntries, PlaceRoundTripsAndAWrongCategoryKeyDropsIt) {
  // The category must be a lower-case enumeration key, as the enum-key test checks, so "Cafe"
  // makes read_place drop the whole place.
  kdoc::Document doc;
  const kdoc::ObjId entry = ensure_map(doc, kdoc::ROOT, "p");
  const Place place{"cafe-glueck", "Café Glück", PlaceCategory::Cafe, "", {48.1, 11.5}, true};
  write_place_fields(doc, entry, place);
  EXPECT_EQ(read_place(doc, entry), place);
  put_text(doc, entry, "category", "Cafe");
  EXPECT_EQ(read_place(doc, entry), std::nullopt);
}

// A missing address reads as empty, and a "saved" that is not a boolean reads as false. Neither
// makes the place unreadable.
TEST(DocEntries, PlaceDefaultsForMissingAddressAndSaved) {
  kdoc::Document doc;
  const kdoc::ObjId entry = ensure_map(doc, kdoc::ROOT, "p");
  write_place_fields(doc, entry, Place{"p", "P", PlaceCategory::Park, "Addr", {1, 2}, true});
  ASSERT_TRUE(doc.delete_key(entry, "address"));
  ASSERT_TRUE(doc.put(entry, "saved", std::string("yes")));
  EXPECT_EQ(read_place(doc, entry), (Place{"p", "P", PlaceCategory::Park, "", {1, 2}, false}));
}

// z0 keeps its low 8 bits, so 300 - 256 = 44. tiles keeps its low 32 bits, so 2^32 + 5 reads as 5.
TEST(DocEntries, RegionKeepsTheLowBitsOfItsCounts) {
  kdoc::Document doc;
  const kdoc::ObjId entry = ensure_map(doc, kdoc::ROOT, "r");
  write_region_fields(doc, entry, DownloadedRegion{"r", "R", {1, 2}, {3, 4}, 13, 16, 1148});
  ASSERT_TRUE(doc.put(entry, "z0", std::uint64_t{300}));
  ASSERT_TRUE(doc.put(entry, "tiles", (std::uint64_t{1} << 32) + 5));
  const auto region = read_region(doc, entry);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->z0, 44);
  EXPECT_EQ(region->tiles, 5u);
  // z1 is required, so without it the whole region reads as nullopt.
  ASSERT_TRUE(doc.delete_key(entry, "z1"));
  EXPECT_EQ(read_region(doc, entry), std::nullopt);
}

// write_route puts the route in its own map under "route", and read_route is handed that map.
TEST(DocEntries, RouteLeavesOutUnreadableStepsAndNeedsItsRequiredKeys) {
  kdoc::Document doc;
  const Route route{TravelMode::Foot,
                    120.5,
                    90,
                    {{1, 1}, {2, 2}},
                    {{"Head north", 10, Maneuver::Depart}, {"Arrive", 0, Maneuver::Arrive}},
                    {1, 1},
                    {2, 2}};
  write_route(doc, kdoc::ROOT, route);
  const auto map = get_map(doc, kdoc::ROOT, "route");
  ASSERT_TRUE(map);
  EXPECT_EQ(read_route(doc, *map), route);
  const auto steps = get_list(doc, *map, "steps");
  // "sharp left" is no maneuver key, so only that step is left out and the second step is kept.
  put_text(doc, *get_map_at(doc, *steps, 0), "maneuver", "sharp left");
  EXPECT_EQ(read_route(doc, *map)->steps, (std::vector<RouteStep>{route.steps[1]}));
  // A mode key in the wrong case makes the whole route unreadable, unlike a bad step.
  put_text(doc, *map, "mode", "Foot");
  EXPECT_EQ(read_route(doc, *map), std::nullopt);
}

// The walk leg has no colors and an empty agency; the subway leg fills in every field. Both must
// round-trip unchanged.
TEST(DocEntries, TransitRoundTripsWithOptionalAndDefaultedLegFields) {
  kdoc::Document doc;
  TransitLeg walk{
      TransitMode::Walk, "", "",   "Your location", "Goetheplatz", "09:12", "09:16", 4, 0, {{1, 2}}, std::nullopt,
      std::nullopt,      "", false};
  TransitLeg subway{TransitMode::Subway,
                    "U3",
                    "→ Moosach",
                    "Goetheplatz",
                    "Marienplatz",
                    "09:17",
                    "09:23",
                    6,
                    3,
                    {},
                    "eb690b",
                    "ffffff",
                    "MVG",
                    true};
  const std::vector<TransitJourney> transit{{"09:12", "09:26", 14, 0, {walk, subway}}, {"09:08", "09:27", 19, 1, {}}};
  write_transit(doc, kdoc::ROOT, transit);
  // map_element(read_journey) reads each list element as a map holding one journey.
  const auto read = [&] { return read_list(doc, kdoc::ROOT, "transit", map_element(read_journey)); };
  EXPECT_EQ(read(), transit);
  // A second write_transit replaces the list, so only the one journey written last remains.
  write_transit(doc, kdoc::ROOT, {transit[1]});
  EXPECT_EQ(read(), (std::vector<TransitJourney>{transit[1]}));
}

// The keys each entry writer puts, in the order of its writes: the order decides the
// operations of the change and with them the stored bytes, which must not move when a record's
// fields are declared anew. Text and list contents show as their object's key.
struct WriteOrderCase {
  // Names the case for gtest, so it is limited to letters, digits and underscores.
  const char* name;
  void (*write)(kdoc::Document&, kdoc::ObjId);
  // The expected keys, separated by single spaces.
  const char* keys;
};

class EntryWriteOrder : public ::testing::TestWithParam<WriteOrderCase> {};

// A replica is used so that edited_since can report each edit made after the version taken just
// before the write.
TEST_P(EntryWriteOrder, FollowsTheLayout) {
  kdoc::Document doc = testing::replica(1);
  const std::uint64_t before = doc.version();
  GetParam().write(doc, kdoc::ROOT);
  const auto edits = doc.edited_since(before);
  ASSERT_TRUE(edits.has_value()) << "the edits since the version before the write";
  std::string keys;
  for (const auto& edit : *edits) {
    // Edits with an empty key are skipped, and only keyed edits make up the expected string.
    if (edit.key.empty()) continue;
    if (!keys.empty()) keys += ' ';
    keys += edit.key;
  }
  EXPECT_EQ(keys, GetParam().keys);
}

// A nested map shows its own key followed by its fields. For example, the region's "min lat lon
// max lat lon" is the min map and its two fields, then the max map and its fields. The transit
// order differs from the TransitLeg constructor order: agency comes before duration_min and
// num_stops, and the two colors follow geometry.
INSTANTIATE_TEST_SUITE_P(
    DocEntries, EntryWriteOrder,
    ::testing::Values(
        WriteOrderCase{"place",
                       [](kdoc::Document& d, kdoc::ObjId m) {
                         write_place_fields(d, m, {"p", "P", PlaceCategory::Park, "", {1, 2}, false});
                       },
                       "id name category address pos lat lon saved"},
        WriteOrderCase{"region",
                       [](kdoc::Document& d, kdoc::ObjId m) {
                         write_region_fields(d, m, {"r", "R", {1, 2}, {3, 4}, 5, 9, 40});
                       },
                       "id name min lat lon max lat lon z0 z1 tiles"},
        WriteOrderCase{"route",
                       [](kdoc::Document& d, kdoc::ObjId m) {
                         write_route(d, m, Route{TravelMode::Bike, 10, 20, {{1, 2}}, {{"Go", 5, Maneuver::Left}},
                                                 {1, 2}, {3, 4}});
                       },
                       "route mode distance_m duration_s geometry lat lon steps instruction distance_m maneuver "
                       "from lat lon to lat lon"},
        WriteOrderCase{"transit",
                       [](kdoc::Document& d, kdoc::ObjId m) {
                         const TransitLeg leg{TransitMode::Bus, "52", "Ost", "A", "B", "09:00", "09:10", 10, 4,
                                              {{1, 2}}, "eb690b", "ffffff", "MVG", true};
                         write_transit(d, m, {{"09:00", "09:10", 10, 0, {leg}}});
                       },
                       "transit dep arr duration_min transfers legs mode line headsign from_name to_name dep arr "
                       "agency duration_min num_stops geometry lat lon color text_color realtime"}),
    [](const ::testing::TestParamInfo<WriteOrderCase>& info) { return std::string(info.param.name); });

// ---- enumeration keys ----------------------------------------------------------------------

TEST(DocEnumKeys, TravelModesRoundTripAndCaseMatters) {
  // Every travel mode must survive a round trip through its key.
  for (const TravelMode mode : {TravelMode::Car, TravelMode::Transit, TravelMode::Bike, TravelMode::Foot}) {
    EXPECT_EQ(parse_travel_mode_key(travel_mode_key(mode)), mode);
  }
  // Parsing is case-sensitive, so "Car" is refused.
  EXPECT_EQ(parse_travel_mode_key("Car"), std::nullopt);
  // Keys of enumerators made of several words use lower case joined by underscores.
  EXPECT_EQ(enum_key(Maneuver::SlightRight), "slight_right");
  EXPECT_EQ(enum_key(PlaceCategory::Hospital), "hospital");
  EXPECT_EQ(parse_enum_key<TransitMode>("ferry"), TransitMode::Ferry);
}

// ---- recents -------------------------------------------------------------------------------

struct KeyCase {
  // The text to fold into a recent key.
  std::string_view text;
  // The expected key, as lower-case hexadecimal of the folded text's bytes.
  const char* key;
};

class RecentKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RecentKeys, TrimLowerCaseAndHex) { EXPECT_EQ(recent_key(GetParam().text), GetParam().key); }

using namespace std::string_view_literals;

// Leading and trailing white space, including spaces outside ASCII, is trimmed. Capital and small
// forms of a letter give one key, and empty text gives an empty key. The "sv" literal keeps the
// embedded NUL in the text instead of ending the string there.
INSTANTIATE_TEST_SUITE_P(Doc, RecentKeys,
                         ::testing::Values(KeyCase{"abc", "616263"}, KeyCase{"  ABC\t", "616263"},
                                           KeyCase{"\u3000abc\u00a0", "616263"}, KeyCase{"É", "c3a9"},
                                           KeyCase{"é", "c3a9"}, KeyCase{"ΑΒ", "ceb1ceb2"}, KeyCase{"", ""},
                                           KeyCase{"A\0B"sv, "610062"},
                                           // a capital sigma is final after a cased letter
                                           // with no cased letter after it, marks and
                                           // apostrophes skipped on both sides
                                           KeyCase{"Σ", "cf83"}, KeyCase{"ΟΣ", "cebfcf82"},
                                           KeyCase{"ΟΔΟΣ", "cebfceb4cebfcf82"}, KeyCase{"ΣΑ", "cf83ceb1"},
                                           KeyCase{"ΟΣΑ", "cebfcf83ceb1"}, KeyCase{"ΟΣ Α", "cebfcf8220ceb1"},
                                           KeyCase{"ΌΣ", "cebfcc81cf82"}, KeyCase{"ΟΣ'Α", "cebfcf8327ceb1"},
                                           KeyCase{"1Σ", "31cf83"},
                                           KeyCase{"İ", "69cc87"},
                                           // bytes that are not UTF-8 stay; the rest is lowered
                                           KeyCase{"\xc3"
                                                   "A\xff",
                                                   "c361ff"}));

// A Turkish locale built into a temporary directory: lower-casing must not follow it.
TEST(RecentKeyLocale, TurkishLocaleChangesNothing) {
  // Runs only where localedef can build the locale. Its output is discarded and only its exit
  // status is checked.
  const support::TempDir dir("kavra-locale");
  const std::string build = "localedef -i tr_TR -f UTF-8 '" + (dir / "tr_TR.UTF-8").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << "could not build the tr_TR.UTF-8 locale (package locales)";
  // The current locale name is copied into a std::string because the pointer setlocale returns may
  // be overwritten by the next setlocale call.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_EQ(setenv("LOCPATH", dir.path().c_str(), 1), 0);
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "tr_TR.UTF-8 under LOCPATH";
  const std::string upper = recent_key("ISTANBUL");
  const std::string dotted = recent_key("İstanbul");
  // The locale and LOCPATH are restored before the checks run, so a failed EXPECT does not leave
  // the Turkish locale set.
  std::setlocale(LC_ALL, before.c_str());
  unsetenv("LOCPATH");
  EXPECT_EQ(upper, recent_key("istanbul"));
  EXPECT_EQ(dotted, "69cc877374616e62756c");
}

// entry(key) creates the "recents" map and the entry map under key if either is missing, and
// returns the entry's id.
class DocRecents : public ::testing::Test {
 protected:
  kdoc::ObjId entry(std::string_view key) { return ensure_map(doc_, ensure_map(doc_, root_, "recents"), key); }
  kdoc::Document doc_;
  // This member is initialized after doc_ because members are initialized in declaration order,
  // and ensure_root needs doc_ to exist already.
  kdoc::ObjId root_ = ensure_root(doc_);
};

// Ranked entries come first, by rank and then by key, so rank 0 comes before the two rank-1
// entries, with "aa" before "bb". Entries with no rank or a negative rank follow, in key order
// ("00" before "01").
TEST_F(DocRecents, OrderByRankThenKeyWithUnrankedLast) {
  put_text(doc_, entry("bb"), "text", "second by key");
  put_u64(doc_, entry("bb"), "rank", 1);
  put_text(doc_, entry("aa"), "text", "first by key");
  put_u64(doc_, entry("aa"), "rank", 1);
  put_text(doc_, entry("00"), "text", "no rank");
  put_text(doc_, entry("01"), "text", "negative rank");
  ASSERT_TRUE(doc_.put(entry("01"), "rank", std::int64_t{-1}));
  put_text(doc_, entry("ff"), "text", "newest");
  put_u64(doc_, entry("ff"), "rank", 0);
  // An entry whose text is a map has no readable text.
  ensure_map(doc_, entry("ee"), "text");  // no readable text: left out
  EXPECT_EQ(read_recents(doc_, root_),
            (std::vector<std::string>{"newest", "first by key", "second by key", "no rank", "negative rank"}));
}

// é and É fold to one key. Each text is written in turn, so the single entry ends up holding the
// later "É" with rank 1, its index in the list.
TEST_F(DocRecents, TextsOfOneKeyShareAnEntryHoldingTheLaterOne) {
  write_recents(doc_, root_, {"é", "É"});
  EXPECT_EQ(doc_.keys(*get_map(doc_, root_, "recents"))->size(), 1u);
  EXPECT_EQ(read_recents(doc_, root_), (std::vector<std::string>{"É"}));
  EXPECT_EQ(get_u64(doc_, entry(recent_key("é")), "rank"), 1u);
}

// Texts left out of a write are marked deleted, not removed. An empty list marks every entry, and
// writing texts again revives their entries with new ranks.
TEST_F(DocRecents, WritingFewerMarksTheRestDeletedAndRewritingRevives) {
  write_recents(doc_, root_, {"a", "b", "c"});
  write_recents(doc_, root_, {"c"});
  EXPECT_EQ(read_recents(doc_, root_), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(is_deleted(doc_, entry(recent_key("a"))));
  write_recents(doc_, root_, {});
  EXPECT_TRUE(read_recents(doc_, root_).empty());
  write_recents(doc_, root_, {"b", "a"});
  EXPECT_EQ(read_recents(doc_, root_), (std::vector<std::string>{"b", "a"}));
}

// A document with no recents map reads as an empty list, not as a failure.
TEST(DocRecentsAbsent, NoRecentsMapGivesAnEmptyList) {
  kdoc::Document doc;
  EXPECT_TRUE(read_recents(doc, kdoc::ROOT).empty());
}

}  // namespace
}  // namespace maps
