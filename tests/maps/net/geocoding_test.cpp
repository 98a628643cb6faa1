/*
 * Checks the geocoding client against a local server, and its parsers on single elements. The
 * NetTest cases set the body with answer(), call search_places, search_bounded or reverse_geocode,
 * then check the one request target the server saw and the parsed result. parse_place,
 * parse_search_hit and first_named_segment are fed JSON or text directly, which shows how names,
 * identifiers, boxes and details are derived when members are missing or malformed.
 * classify_osm_tag is checked against its key and value table, and the last case shows long
 * answers cut to kSearchResults.
 */
#include "net/geocoding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/limits.h"
#include "net/http.h"
#include "net/osm_category.h"
#include "net_fixture.h"
#include "support/test_name.h"

namespace maps::net {
namespace {

// Each test gets a fresh local server from NetTest, so requests seen by one test never leak into
// another.
class SearchPlaces : public NetTest {};

// The query is percent-encoded byte by byte, so é becomes %C3%A9 and the space becomes %20. The
// second element is dropped because its lat is a JSON number rather than a decimal text. The third
// has no name, so its name comes from the first named part of its display_name. It also has no
// "class", so its category comes from the "category" member.
TEST_F(SearchPlaces, SendsTheEncodedQueryAndKeepsTheServicesOrder) {
  answer(R"([
    {"lat": "48.1", "lon": "11.5", "name": "Café Luitpold", "display_name": "Café Luitpold, Brienner Straße 11, München",
     "class": "amenity", "type": "cafe", "osm_type": "node", "osm_id": 42},
    {"lat": 48.2, "lon": "11.6", "name": "Skipped: a number for lat"},
    {"lat": "-33.5", "lon": "151.25", "display_name": "12, Main Street, Town", "category": "amenity", "type": "pub",
     "osm_type": "way", "osm_id": 7}
  ])");
  const auto places = search_places("Café 1");
  ASSERT_TRUE(places.has_value()) << places.error();
  // limit=8 matches kSearchResults, as the last test shows by ending at Place 7.
  EXPECT_EQ(only_target(), "/search?q=Caf%C3%A9%201&format=jsonv2&limit=8&addressdetails=1");
  ASSERT_EQ(places->size(), 2u);
  // The identifier joins osm_type and osm_id as "osm-node-42", and amenity=cafe maps to Cafe.
  EXPECT_EQ((*places)[0], (Place{"osm-node-42",
                                 "Café Luitpold",
                                 PlaceCategory::Cafe,
                                 "Café Luitpold, Brienner Straße 11, München",
                                 {48.1, 11.5},
                                 false}));
  EXPECT_EQ((*places)[1],
            (Place{"osm-way-7", "Main Street", PlaceCategory::Bar, "12, Main Street, Town", {-33.5, 151.25}, false}));
  // Every request carries the user agent built from the current settings.
  EXPECT_EQ(http.requests()[0].user_agent, user_agent());
}

// An empty array is a successful search with no places, not an error.
TEST_F(SearchPlaces, EmptyArrayIsAnEmptyList) {
  answer("[]");
  const auto places = search_places("nowhere");
  ASSERT_TRUE(places.has_value());
  EXPECT_TRUE(places->empty());
}

// Any JSON answer that is not an array, even one carrying an error object, gives the fixed text
// "unexpected response" from both search functions.
TEST_F(SearchPlaces, AnswerThatIsNotAnArrayIsUnexpected) {
  answer(R"({"error": {"code": 400, "message": "Nothing to search for."}})");
  EXPECT_EQ(search_places("x").error(), "unexpected response");
  EXPECT_EQ(search_bounded("x").error(), "unexpected response");
}

// A failing status is reported as "HTTP " plus its status text, even though this body is valid
// JSON, so the status is checked before the body. A body that fails to parse keeps the reader's
// own message, which differs from the text for a wrong shape.
TEST_F(SearchPlaces, HttpErrorsAndBrokenBodiesPassThrough) {
  answer("{\"busy\": true}", 503);
  EXPECT_EQ(search_places("x").error(), "HTTP 503 Service Unavailable");
  answer("not json");
  const auto broken = search_places("x");
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error(), "unexpected response");
}

// One parse_place case: name labels the test, element is the JSON of one search element, and place
// is the expected result, or nullopt where the element is rejected.
struct PlaceCase {
  std::string name;
  std::string element;
  std::optional<Place> place;
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
};

class ParsePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ParsePlace, MapsOneSearchElement) {
  const auto doc = json(GetParam().element);
  EXPECT_EQ(parse_place(doc.root), GetParam().place);
}

// Every case uses lat "1.5" and lon "2.5", so only the identifier, name, category and address vary
// between cases.
Place place(std::string id, std::string name, PlaceCategory category, std::string address) {
  return Place{std::move(id), std::move(name), category, std::move(address), {1.5, 2.5}, false};
}

// The position must come as two decimal texts; a number, a missing lon, trailing characters or a
// non-object rejects the element. Without osm_type and osm_id the identifier is "osm-n-0". osm_id
// becomes 0 unless it is an integer within signed 64 bits, while a negative one is kept, as in
// "osm-W--3". The name falls back from name, to street plus house number, to the first named part
// of display_name, and finally to "Place". An empty street key ends the street search, a non-text
// one is passed over, and class is preferred over category.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePlace,
    ::testing::Values(
        PlaceCase{"NumberPosition", R"({"lat": 1.5, "lon": "2.5", "name": "A"})", std::nullopt},
        PlaceCase{"MissingLon", R"({"lat": "1.5", "name": "A"})", std::nullopt},
        PlaceCase{"NotADecimal", R"({"lat": "1.5x", "lon": "2.5", "name": "A"})", std::nullopt},
        PlaceCase{"NotAnObject", R"([1, 2])", std::nullopt},
        PlaceCase{"Bare", R"({"lat": "1.5", "lon": "2.5"})", place("osm-n-0", "Place", PlaceCategory::Other, "")},
        PlaceCase{"StreetAndHouse",
                  R"({"lat": "1.5", "lon": "2.5", "name": "", "display_name": "x",
                      "address": {"road": "Main Street", "house_number": "5"}})",
                  place("osm-n-0", "Main Street 5", PlaceCategory::Other, "x")},
        PlaceCase{"StreetWithEmptyHouse",
                  R"({"lat": "1.5", "lon": "2.5", "address": {"footway": "Path", "house_number": ""}})",
                  place("osm-n-0", "Path", PlaceCategory::Other, "")},
        PlaceCase{"EmptyRoadEndsTheStreetSearch",
                  R"({"lat": "1.5", "lon": "2.5", "display_name": "Town Hall, Town",
                      "address": {"road": "", "pedestrian": "Mall"}})",
                  place("osm-n-0", "Town Hall", PlaceCategory::Other, "Town Hall, Town")},
        PlaceCase{"NonTextRoadIsSkipped",
                  R"({"lat": "1.5", "lon": "2.5", "address": {"road": 5, "pedestrian": "Mall"}})",
                  place("osm-n-0", "Mall", PlaceCategory::Other, "")},
        PlaceCase{"DigitsOnlyDisplayName", R"({"lat": "1.5", "lon": "2.5", "display_name": "12, 34 ,, 5"})",
                  place("osm-n-0", "Place", PlaceCategory::Other, "12, 34 ,, 5")},
        PlaceCase{"ClassBeforeCategory",
                  R"({"lat": "1.5", "lon": "2.5", "class": "amenity", "category": "tourism", "type": "pharmacy"})",
                  place("osm-n-0", "Place", PlaceCategory::Other, "")},
        PlaceCase{"FractionalOsmId", R"({"lat": "1.5", "lon": "2.5", "osm_type": "relation", "osm_id": 1.5})",
                  place("osm-relation-0", "Place", PlaceCategory::Other, "")},
        PlaceCase{"OsmIdBeyondSigned64", R"({"lat": "1.5", "lon": "2.5", "osm_id": 18446744073709551615})",
                  place("osm-n-0", "Place", PlaceCategory::Other, "")},
        PlaceCase{"OsmIdBeyond64Bits", R"({"lat": "1.5", "lon": "2.5", "osm_id": 123456789012345678901234567890})",
                  place("osm-n-0", "Place", PlaceCategory::Other, "")},
        PlaceCase{"NegativeOsmIdBeyond64Bits", R"({"lat": "1.5", "lon": "2.5", "osm_id": -9223372036854775809})",
                  place("osm-n-0", "Place", PlaceCategory::Other, "")},
        PlaceCase{"NoBreakSpacesAroundTheSegment",
                  R"({"lat": "1.5", "lon": "2.5", "display_name": "12,\u00a0Main Street\u2003, Town"})",
                  place("osm-n-0", "Main Street", PlaceCategory::Other, "12,\u00a0Main Street\u2003, Town")},
        PlaceCase{"NegativeOsmId", R"({"lat": "1.5", "lon": "2.5", "osm_type": "W", "osm_id": -3})",
                  place("osm-W--3", "Place", PlaceCategory::Other, "")}),
    [](const auto& info) { return info.param.name; });

// boundingbox holds south, north, west and east as decimal texts, so ["48.0", "48.2", "11.3",
// "11.7"] becomes the corners {48.0, 11.3} and {48.2, 11.7}. The detail is the display_name after
// its first comma, with the spaces around it trimmed.
TEST(ParseSearchHit, ReadsTheBoundingBoxOfFourDecimalTexts) {
  const auto doc = json(R"({"lat": "48.1", "lon": "11.5", "name": "Munich",
    "display_name": "Munich,  Bavaria, Germany", "boundingbox": ["48.0", "48.2", "11.3", "11.7"]})");
  const auto hit = parse_search_hit(doc.root);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, (SearchHit{"Munich", "Bavaria, Germany", {48.1, 11.5}, {{48.0, 11.3}, {48.2, 11.7}}}));
}

// Each of these gives a box reaching 0.006 degrees to every side of the position: numbers instead
// of texts, three entries, a non-decimal entry, a plain string, or no box at all. With no name
// member the name is taken from display_name, and with no comma in it the detail is all of it.
TEST(ParseSearchHit, UnusableBoxFallsBackAroundThePosition) {
  for (const char* box : {R"("boundingbox": [48.0, 48.2, 11.3, 11.7])", R"("boundingbox": ["48.0", "48.2", "11.3"])",
                          R"("boundingbox": ["48.0", "48.2", "11.3", "east"])",
                          R"("boundingbox": "48.0,48.2,11.3,11.7")", R"("other": 1)"}) {
    const auto doc = json(std::string(R"({"lat": "10", "lon": "20", "display_name": "Solo", )") + box + "}");
    const auto hit = parse_search_hit(doc.root);
    ASSERT_TRUE(hit.has_value()) << box;
    EXPECT_EQ(hit->bbox, (LatLonBox{{10 - 0.006, 20 - 0.006}, {10 + 0.006, 20 + 0.006}})) << box;
    EXPECT_EQ(hit->detail, "Solo") << box;
    EXPECT_EQ(hit->name, "Solo") << box;
  }
}

TEST(ParseSearchHit, DetailWithoutCommaIsTheWholeAddressUntrimmed) {
  const auto doc = json(R"({"lat": "1", "lon": "2", "name": "N", "display_name": " Lone Hill "})");
  EXPECT_EQ(parse_search_hit(doc.root)->detail, " Lone Hill ");
  const auto spaced = json(R"({"lat": "1", "lon": "2", "name": "N", "display_name": "N,\u00a0Hill\u00a0"})");
  EXPECT_EQ(parse_search_hit(spaced.root)->detail, "Hill");
  EXPECT_FALSE(parse_search_hit(json(R"({"lat": 1, "lon": "2"})").root).has_value());
}

class SearchBounded : public NetTest {};

// search_bounded sends the same request as search_places. The second element is dropped because
// "x" is no decimal, which leaves one hit.
TEST_F(SearchBounded, UsesTheSearchRequestAndGivesHits) {
  answer(R"([{"lat": "48.1", "lon": "11.5", "name": "Munich", "display_name": "Munich, Bavaria",
              "boundingbox": ["48.0", "48.2", "11.3", "11.7"]}, {"lat": "x", "lon": "1"}])");
  const auto hits = search_bounded("Munich");
  ASSERT_TRUE(hits.has_value()) << hits.error();
  EXPECT_EQ(only_target(), "/search?q=Munich&format=jsonv2&limit=8&addressdetails=1");
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].bbox, (LatLonBox{{48.0, 11.3}, {48.2, 11.7}}));
}

// The text to split and the named part expected from it, or nullopt when every part is empty or
// digits only.
struct SegmentCase {
  std::string text;
  std::optional<std::string> segment;
  friend void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.text; }
};

class FirstNamedSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(FirstNamedSegment, SkipsEmptyAndNumericParts) {
  const auto segment = first_named_segment(GetParam().text);
  // The result is a string_view, so it is turned into a string to compare it with the expected
  // optional.
  EXPECT_EQ(segment.transform([](std::string_view s) { return std::string(s); }), GetParam().segment);
}

// Parts are split at commas and trimmed of ASCII and Unicode spaces such as U+00A0, U+3000, U+202F
// and U+2028. Empty parts and parts of digits only are skipped, so "  , 007,\tOld Town , X" gives
// "Old Town". "12 B" counts as a name because it holds a letter.
INSTANTIATE_TEST_SUITE_P(Cases, FirstNamedSegment,
                         ::testing::Values(SegmentCase{"12, Main Street, Town", "Main Street"},
                                           SegmentCase{"  , 007,\tOld Town , X", "Old Town"},
                                           SegmentCase{"", std::nullopt}, SegmentCase{"1,2,,3", std::nullopt},
                                           SegmentCase{"12 B", "12 B"}, SegmentCase{"Solo", "Solo"},
                                           SegmentCase{"\u00a0\u3000, 12,\u202fOld Town\u00a0", "Old Town"},
                                           SegmentCase{"\u2028,\u00a012\u00a0", std::nullopt}));

// The segment points into the caller's text, so that text must outlive it. In "1, Market " the
// segment starts at offset 3 and spans the six bytes of "Market", with the trailing space trimmed.
TEST(FirstNamedSegment, AnswersASliceOfTheInput) {
  const std::string text = "1, Market ";
  const auto segment = first_named_segment(text);
  ASSERT_TRUE(segment.has_value());
  EXPECT_EQ(segment->data(), text.data() + 3);
  EXPECT_EQ(segment->size(), 6u);
}

class ReverseGeocode : public NetTest {};

TEST_F(ReverseGeocode, SendsSixDecimalsInFixedNotation) {
  answer(R"({"name": "Pier 7"})");
  EXPECT_EQ(reverse_geocode(-0.5, 7).value(), "Pier 7");
  EXPECT_EQ(only_target(), "/reverse?lat=-0.500000&lon=7.000000&format=jsonv2&zoom=16&addressdetails=1");
}

struct ReverseCase {
  std::string name;
  std::string body;
  std::expected<std::string, std::string> result;
  friend void PrintTo(const ReverseCase& c, std::ostream* os) { *os << c.name; }
};

class ReverseAnswers : public NetTest, public ::testing::WithParamInterface<ReverseCase> {};

// reverse_geocode gives the name when it is a non-empty text, and otherwise the first two parts of
// display_name.
TEST_P(ReverseAnswers, GiveTheNameOrTheFirstTwoParts) {
  answer(GetParam().body);
  EXPECT_EQ(reverse_geocode(48.1, 11.5), GetParam().result);
}

// The error text shared by every answer that yields no usable name or address.
const auto no_address = std::unexpected(std::string("no address for this location"));

// Each part is trimmed, Unicode spaces included, and the two parts are joined with ", ", so "A, ,
// C" gives "A, " with its empty second part kept. A lone part is returned trimmed. An error
// object, a non-text name beside an empty display_name, or an array each give no_address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReverseAnswers,
    ::testing::Values(ReverseCase{"NameFirst", R"({"name": "Rathaus", "display_name": "A, B"})", "Rathaus"},
                      ReverseCase{"TwoParts", R"({"name": "", "display_name": "Marktplatz 1, Altstadt, Town"})",
                                  "Marktplatz 1, Altstadt"},
                      ReverseCase{"OnePart", R"({"display_name": " Lone Hill "})", "Lone Hill"},
                      ReverseCase{"UnicodeSpacesTrimmed",
                                  R"({"display_name": "\u00a0Marktplatz 1,\u3000Altstadt\u202f, Town"})",
                                  "Marktplatz 1, Altstadt"},
                      ReverseCase{"EmptySecondPart", R"({"display_name": "A, , C"})", "A, "},
                      ReverseCase{"ServiceError", R"({"error": "Unable to geocode"})", no_address},
                      ReverseCase{"NonTextName", R"({"name": 5, "display_name": ""})", no_address},
                      ReverseCase{"NotAnObject", R"(["Rathaus"])", no_address}),
    [](const auto& info) { return info.param.name; });

// A failing status wins over the body, so the error object is never turned into no_address.
TEST_F(ReverseGeocode, HttpErrorIsTheStatus) {
  answer(R"({"error": "overloaded"})", 503);
  EXPECT_EQ(reverse_geocode(1, 2).error(), "HTTP 503 Service Unavailable");
}

// An OSM key, its value, and the category classify_osm_tag should give for them.
struct TagCase {
  std::string key;
  std::string value;
  PlaceCategory category;
  friend void PrintTo(const TagCase& c, std::ostream* os) { *os << c.key << '=' << c.value; }
};

class ClassifyOsmTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(ClassifyOsmTag, FollowsTheTable) {
  EXPECT_EQ(classify_osm_tag(GetParam().key, GetParam().value), GetParam().category);
}

using enum PlaceCategory;
// Matching is exact and case-sensitive, so "Cafe" or "Amenity" fall to Other. historic and shop
// map to their category whatever the value, even an empty one. Unlisted values such as pharmacy,
// zoo or pitch give Other. test_name turns key_value into a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyOsmTag,
    ::testing::Values(TagCase{"amenity", "cafe", Cafe}, TagCase{"amenity", "food_court", Restaurant},
                      TagCase{"amenity", "biergarten", Bar}, TagCase{"amenity", "pub", Bar},
                      TagCase{"amenity", "doctors", Hospital}, TagCase{"amenity", "pharmacy", Other},
                      TagCase{"amenity", "Cafe", Other}, TagCase{"tourism", "artwork", Museum},
                      TagCase{"tourism", "motel", Hotel}, TagCase{"tourism", "monument", Landmark},
                      TagCase{"tourism", "zoo", Other}, TagCase{"historic", "", Landmark},
                      TagCase{"leisure", "nature_reserve", Park}, TagCase{"leisure", "pitch", Other},
                      TagCase{"shop", "", Shop}, TagCase{"railway", "halt", Transit},
                      TagCase{"public_transport", "platform", Transit}, TagCase{"highway", "bus_stop", Transit},
                      TagCase{"highway", "primary", Other}, TagCase{"Amenity", "cafe", Other}, TagCase{"", "", Other}),
    [](const auto& info) { return support::test_name(info.param.key + "_" + info.param.value); });


// An answer far longer than the eight results asked for is cut to them, in the service's
// order, elements without a position still skipped.
TEST_F(SearchPlaces, AnswerWithMoreResultsThanAskedForIsCutToThem) {
  // The first element is skipped for its numeric lat, so the kept places begin at Place 0 and the
  // eighth kept is Place 7. Two answer lengths check that the cut holds however long the answer
  // is, for both search functions.
  for (const std::size_t n : {std::size_t{2'000}, std::size_t{50'000}}) {
    SCOPED_TRACE(n);
    std::string body = R"([{"lat": 1, "lon": "2", "name": "skipped"})";
    for (std::size_t i = 0; i < n; ++i) {
      // Doubled braces are literal braces in fmt. Each element's lat is the text "48." followed by
      // i, so every element parses.
      body += fmt::format(R"(,{{"lat": "48.{}", "lon": "11.5", "name": "Place {}", "osm_id": {}}})", i, i, i);
    }
    answer(body + "]");
    const auto places = search_places("x");
    ASSERT_TRUE(places.has_value()) << places.error();
    ASSERT_EQ(places->size(), kSearchResults);
    EXPECT_EQ(places->front().name, "Place 0");
    EXPECT_EQ(places->back().name, "Place 7");
    const auto hits = search_bounded("x");
    ASSERT_TRUE(hits.has_value()) << hits.error();
    ASSERT_EQ(hits->size(), kSearchResults);
    EXPECT_EQ(hits->back().name, "Place 7");
  }
}

}  // namespace
}  // namespace maps::net
