/*
 * Checks the points-of-interest client. poi_query builds one Overpass query for a box and
 * percent-encodes it into the interpreter URL. fetch_pois sends that query to the local NetTest
 * server and reads the answer, and parse_pois turns an "elements" array into Poi values. The parse
 * tests show which elements are kept, where category, position, address, kind and contacts come
 * from, and how repeated identifiers and over-long answers are handled. Sent URLs are compared
 * with expected_query after percent_decode.
 */
#include "net/pois.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/limits.h"
#include "net_fixture.h"

namespace maps::net {
namespace {

// The query of the box south 48.1, west 11.5, north 48.2, east 11.6, as Overpass reads it.
constexpr std::string_view expected_query =
    R"([out:json][timeout:20];()"
    R"(nwr["amenity"~"^(restaurant|cafe|bar|pub|fast_food|biergarten|hospital|clinic|pharmacy|bank|cinema|theatre)$"](48.10000,11.50000,48.20000,11.60000);)"
    R"(nwr["shop"](48.10000,11.50000,48.20000,11.60000);)"
    R"(nwr["tourism"~"^(museum|gallery|artwork|attraction|viewpoint|hotel|hostel|guest_house)$"](48.10000,11.50000,48.20000,11.60000);)"
    R"(nwr["leisure"~"^(park|garden)$"](48.10000,11.50000,48.20000,11.60000);)"
    R"(nwr["railway"~"^(station|halt|tram_stop)$"](48.10000,11.50000,48.20000,11.60000);)"
    R"(nwr["highway"="bus_stop"](48.10000,11.50000,48.20000,11.60000);)"
    R"(nwr["public_transport"="station"](48.10000,11.50000,48.20000,11.60000);)"
    R"();out center 250;)";

// Turns each %XX escape back into its byte and copies every other character, so URLs can be
// compared with the plain query.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      // The two characters after % are read as one hexadecimal byte.
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The URL is the overpass setting, then /api/interpreter?data=, then the encoded query. The query
// writes the box as south, west, north, east with five decimals.
TEST(PoiQuery, EncodesTheWholeQueryOfTheBox) {
  service_settings() = builtin_service_settings();
  service_settings().overpass = "http://overpass";
  const std::string url = poi_query(48.1, 11.5, 48.2, 11.6);
  const std::string prefix = "http://overpass/api/interpreter?data=";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  const std::string_view data = std::string_view(url).substr(prefix.size());
  EXPECT_EQ(percent_decode(data), expected_query);
  // Only unreserved characters and escapes remain; the tildes of the patterns stay as they are.
  EXPECT_EQ(data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string_view::npos);
  EXPECT_NE(data.find("%22amenity%22~%22%5E%28restaurant%7Ccafe"), std::string_view::npos);
  EXPECT_NE(data.find("out%20center%20250%3B"), std::string_view::npos);
}

// Signs pass through unchanged and each value gets five decimals, so -33.91 is written as
// -33.91000.
TEST(PoiQuery, NegativeBoxKeepsItsSigns) {
  service_settings() = builtin_service_settings();
  const std::string url = poi_query(-33.91, -0.5, -33.8, 151.25);
  EXPECT_NE(percent_decode(url).find("(-33.91000,-0.50000,-33.80000,151.25000);"), std::string::npos);
}

class FetchPois : public NetTest {};

// The first element is a node with its own position; the second is a way placed by its center. The
// address joins street and house number, then adds the city after a comma. phone is taken over
// contact:phone, and contact:website fills website when that tag is absent. The kind is the
// cuisine with underscores turned into spaces, and absent tags stay nullopt.
TEST_F(FetchPois, SendsTheQueryAndReadsTheElements) {
  answer(R"({"version": 0.6, "elements": [
    {"type": "node", "id": 1, "lat": 48.15, "lon": 11.55,
     "tags": {"amenity": "cafe", "name": "Café Frischhut", "addr:street": "Prälat-Zistl-Straße",
              "addr:housenumber": "8", "addr:city": "München", "opening_hours": "Mo-Sa 07:00-18:00",
              "contact:website": "https://example.org", "phone": "+49 89 0", "contact:phone": "unused",
              "cuisine": "coffee_shop"}},
    {"type": "way", "id": 2, "center": {"lat": 48.16, "lon": 11.56},
     "tags": {"leisure": "park", "name": "Hofgarten"}}]})");
  const auto pois = fetch_pois(48.1, 11.5, 48.2, 11.6);
  ASSERT_TRUE(pois.has_value()) << pois.error();
  const std::string target = only_target();
  EXPECT_EQ(percent_decode(target), "/api/interpreter?data=" + std::string(expected_query));
  ASSERT_EQ(pois->size(), 2u);
  EXPECT_EQ((*pois)[0], (Poi{"osm-node-1", "Café Frischhut", "Prälat-Zistl-Straße 8, München", "Mo-Sa 07:00-18:00",
                             "https://example.org", "+49 89 0", "coffee shop", 48.15, 11.55, PlaceCategory::Cafe}));
  EXPECT_EQ((*pois)[1], (Poi{"osm-way-2", "Hofgarten", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             48.16, 11.56, PlaceCategory::Park}));
}

// A number beyond 64 bits in a member nobody reads leaves the answer readable; as an
// identifier it is no integer, so the element gets 0.
TEST_F(FetchPois, IntegersBeyond64BitsDoNotSpoilTheAnswer) {
  answer(R"({"osm3s": {"serial": 123456789012345678901234567890, "low": -99999999999999999999},
    "elements": [{"type": "node", "id": 18446744073709551616, "lat": 48.15, "lon": 11.55,
                  "tags": {"shop": "books", "name": "Bücherei", "level": "12345678901234567890123"}}]})");
  const auto pois = fetch_pois(48.1, 11.5, 48.2, 11.6);
  ASSERT_TRUE(pois.has_value()) << pois.error();
  ASSERT_EQ(pois->size(), 1u);
  EXPECT_EQ((*pois)[0].id, "osm-node-0");
  EXPECT_EQ((*pois)[0].name, "Bücherei");
}

// A failing status gives its status text even with a non-JSON body. An answer with a remark but no
// elements is an empty list, not an error.
TEST_F(FetchPois, OverloadIsTheStatusAndARemarkIsAnEmptyList) {
  answer("<html>rate limited</html>", 429);
  EXPECT_EQ(fetch_pois(1, 2, 3, 4).error(), "HTTP 429 Too Many Requests");
  answer(R"({"remark": "runtime error: Query timed out"})");
  EXPECT_EQ(fetch_pois(1, 2, 3, 4).value(), std::vector<Poi>{});
}

// The one point of interest of an answer holding `element`, if it is kept.
std::optional<Poi> only_poi(const std::string& element) {
  // parse_pois takes the whole answer object, so the element is wrapped in an "elements" array.
  const auto pois = parse_pois(json(R"({"elements": [)" + element + "]}").root);
  EXPECT_LE(pois.size(), 1u);
  return pois.empty() ? std::nullopt : std::optional(pois[0]);
}

// An empty amenity does not count, so shop decides. With shop and tourism both present, tourism
// decides, so it is looked at before shop. A present tag whose value maps to no category still
// decides, giving Other, and the element is kept.
TEST(ParsePois, CategoryComesFromTheFirstPresentTag) {
  const std::pair<const char*, PlaceCategory> cases[] = {
      {R"("amenity": "pharmacy")", PlaceCategory::Other},
      {R"("highway": "crossing")", PlaceCategory::Other},
      {R"("highway": "bus_stop")", PlaceCategory::Transit},
      {R"("amenity": "", "shop": "bakery")", PlaceCategory::Shop},
      {R"("shop": "books", "tourism": "museum")", PlaceCategory::Museum},
      {R"("railway": "tram_stop", "public_transport": "station")", PlaceCategory::Transit}};
  for (const auto& [tags, category] : cases) {
    const auto poi = only_poi(std::string(R"({"lat": 1, "lon": 2, "tags": {"name": "N", )") + tags + "}}");
    ASSERT_TRUE(poi.has_value()) << tags;
    EXPECT_EQ(poi->category, category) << tags;
  }
}

// Each of these is rejected: no name or an empty name, a historic tag alone, a non-text amenity,
// positions given as texts, a center without lon, no tags, and an element that is not an object.
TEST(ParsePois, ElementsWithoutNamePositionOrCategoryAreSkipped) {
  for (const char* element :
       {R"({"lat": 1, "lon": 2, "tags": {"shop": "x"}})", R"({"lat": 1, "lon": 2, "tags": {"shop": "x", "name": ""}})",
        R"({"lat": 1, "lon": 2, "tags": {"name": "N", "historic": "castle"}})",
        R"({"lat": 1, "lon": 2, "tags": {"name": "N", "amenity": 5}})",
        R"({"lat": "1", "lon": "2", "tags": {"name": "N", "shop": "x"}})",
        R"({"lat": 1, "center": {"lat": 3}, "tags": {"name": "N", "shop": "x"}})", R"({"lat": 1, "lon": 2})",
        R"("node")"}) {
    EXPECT_EQ(only_poi(element), std::nullopt) << element;
  }
}

// Latitude and longitude are taken as a pair. The way has lat but no lon, so both come from
// center. The node has both, so its own lat 1 wins over the center's 3. A fractional id is no
// integer and gives 0.
TEST(ParsePois, PositionComesWholeFromTheElementOrFromItsCentre) {
  const auto way = only_poi(R"({"type": "way", "id": 9, "lat": 1, "center": {"lat": 3, "lon": 4},
                                "tags": {"name": "N", "shop": "x"}})");
  ASSERT_TRUE(way.has_value());
  EXPECT_EQ(way->id, "osm-way-9");
  EXPECT_EQ(way->lat, 3);
  EXPECT_EQ(way->lon, 4);
  const auto node = only_poi(R"({"id": 1.5, "lat": 1, "lon": 2, "center": {"lat": 3, "lon": 4},
                                 "tags": {"name": "N", "shop": "x"}})");
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->id, "osm-node-0");
  EXPECT_EQ(node->lat, 1);
}

// A house number counts only with a street and only when non-empty, and the city follows after ",
// ". Without a non-empty cuisine, the kind falls back to the category tag's value x. website is
// preferred over contact:website unless it is empty.
TEST(ParsePois, AddressKindAndContactsFollowTheirTags) {
  struct Case {
    const char* tags;
    std::string address;
    std::optional<std::string> kind;
    std::optional<std::string> website;
  };
  const Case cases[] = {{R"("addr:housenumber": "5", "addr:city": "Town")", "Town", "x", std::nullopt},
                        {R"("addr:street": "Main", "addr:housenumber": "")", "Main", "x", std::nullopt},
                        {R"("addr:street": "Main", "addr:city": "Town")", "Main, Town", "x", std::nullopt},
                        {R"("cuisine": "ice_cream", "website": "w1", "contact:website": "w2")", "", "ice cream", "w1"},
                        {R"("cuisine": "", "website": "", "contact:website": "w2")", "", "x", "w2"}};
  for (const Case& c : cases) {
    const auto poi =
        only_poi(std::string(R"({"lat": 1, "lon": 2, "tags": {"name": "N", "shop": "x", )") + c.tags + "}}");
    ASSERT_TRUE(poi.has_value()) << c.tags;
    EXPECT_EQ(poi->address, c.address) << c.tags;
    EXPECT_EQ(poi->kind, c.kind) << c.tags;
    EXPECT_EQ(poi->website, c.website) << c.tags;
  }
}

// An identifier is the type plus the id, so way 5 is kept beside node 5, while the later node 5 is
// dropped in favour of the first.
TEST(ParsePois, RepeatedIdentifiersKeepTheFirst) {
  const auto pois = parse_pois(json(R"({"elements": [
      {"type": "node", "id": 5, "lat": 1, "lon": 2, "tags": {"name": "First", "shop": "x"}},
      {"type": "way", "id": 5, "lat": 1, "lon": 2, "tags": {"name": "Way", "shop": "x"}},
      {"type": "node", "id": 5, "lat": 3, "lon": 4, "tags": {"name": "Second", "shop": "x"}}]})")
                                   .root);
  ASSERT_EQ(pois.size(), 2u);
  EXPECT_EQ(pois[0].name, "First");
  EXPECT_EQ(pois[1].name, "Way");
}

// Only a member that is a non-empty text counts; empty, numeric and missing members give nullopt.
TEST(TagText, IsANonEmptyTextOnly) {
  const auto tags = json(R"({"a": "x", "b": "", "c": 1})");
  EXPECT_EQ(tag_text(tags.root, "a"), "x");
  EXPECT_EQ(tag_text(tags.root, "b"), std::nullopt);
  EXPECT_EQ(tag_text(tags.root, "c"), std::nullopt);
  EXPECT_EQ(tag_text(tags.root, "d"), std::nullopt);
}


// Four times kPoisPerAnswer valid elements are sent. Only the first kPoisPerAnswer are kept, in
// order, so the last one kept has id kPoisPerAnswer - 1.
TEST(ParsePois, AnAnswerIsCutToTheQuerysLimit) {
  std::string elements;
  for (std::size_t i = 0; i < 4 * kPoisPerAnswer; ++i) {
    // The condition on i puts commas only between elements. No element has a type, so each
    // identifier uses node.
    elements += fmt::format(R"({}{{"id": {}, "lat": 1, "lon": 2, "tags": {{"name": "N", "shop": "x"}}}})", i ? "," : "", i);
  }
  const auto pois = parse_pois(json(R"({"elements": [)" + elements + "]}").root);
  ASSERT_EQ(pois.size(), kPoisPerAnswer);
  EXPECT_EQ(pois.back().id, fmt::format("osm-node-{}", kPoisPerAnswer - 1));
}

}  // namespace
}  // namespace maps::net
