/*
 * Checks the local place search: how names are folded before comparing, how a query is ranked
 * against a name, which category synonyms count, which saved places and view points of interest
 * match, and how results are ordered and thinned. The helpers build an app centred on kCentre,
 * with saved places in the model and points of interest in view_pois, which is what known_places()
 * reads. Most places sit exactly at the centre so that distance plays no part; lat_north places
 * them at a measured distance when the order or the duplicate rule depends on it.
 */
#include "search_box/local_search.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app_harness.h"
#include "geo/geo.h"
#include "model/model.h"
#include "sample/sample_basemap.h"

namespace maps {
namespace {

// The map centre of every helper app and the point distances are measured from while no origin is
// set.
constexpr LatLon kCentre{48.1371, 11.5754};

// A latitude `metres` north of the centre whose great-circle distance is at least `metres`.
double lat_north(double metres) {
  // Starts from the flat estimate metres / kMetresPerDegree, then raises the latitude one
  // representable double at a time until the haversine distance reaches the target. This keeps the
  // 150 m duplicate case on or above the threshold even when the estimate rounds a little short.
  double lat = kCentre.lat + metres / kMetresPerDegree;
  while (haversine_m(kCentre, {lat, kCentre.lon}) < metres) lat = std::nextafter(lat, 90.0);
  return lat;
}

// The places become the saved places and the points of interest the view's, so known_places() sees
// both kinds.
app::MapsApp app_with(std::vector<Place> places, std::vector<Poi> pois = {}) {
  MapModel model = default_model();
  model.places = std::move(places);
  model.center = kCentre;
  auto app = app::testing::app_of(std::move(model));
  app.view_pois = std::move(pois);
  return app;
}

// Every point of interest sits at the centre, so only its name, category or kind decides whether
// it matches.
Poi poi(std::string id, std::string name, PlaceCategory category, std::optional<std::string> kind = std::nullopt) {
  Poi p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.category = category;
  p.kind = std::move(kind);
  p.lat = kCentre.lat;
  p.lon = kCentre.lon;
  return p;
}

// Keeps the result order, so comparing id lists also checks the ordering.
std::vector<std::string> ids(const std::vector<Place>& places) {
  std::vector<std::string> out;
  for (const Place& p : places) out.push_back(p.id);
  return out;
}

struct NormalizeCase {
  std::string input;
  std::string expected;
};

class NormalizePlaceName : public testing::TestWithParam<NormalizeCase> {};

// Whitespace runs, tabs and no-break spaces included, collapse to one space and are trimmed. The
// listed Latin accents fold to their base letter and ß becomes "ss"; other letters are only
// lower-cased.
TEST_P(NormalizePlaceName, FoldsSpacingCaseAndLatinAccents) {
  EXPECT_EQ(normalize_place_name(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalizePlaceName,
                         testing::Values(NormalizeCase{"", ""}, NormalizeCase{" \t\n ", ""},
                                         NormalizeCase{"  Café   Luitpold  ", "cafe luitpold"},
                                         NormalizeCase{"Marien\t \u00a0platz", "marien platz"},
                                         NormalizeCase{"ÀÁÂÃÄÅàáâãäå", "aaaaaaaaaaaa"}, NormalizeCase{"Çç", "cc"},
                                         NormalizeCase{"ÈÉÊËèéêë", "eeeeeeee"}, NormalizeCase{"ÌÍÎÏìíîï", "iiiiiiii"},
                                         NormalizeCase{"Ññ", "nn"}, NormalizeCase{"ÒÓÔÕÖØòóôõöø", "oooooooooooo"},
                                         NormalizeCase{"ÙÚÛÜùúûü", "uuuuuuuu"}, NormalizeCase{"Straße", "strasse"},
                                         // Letters outside the folded set are only lower-cased.
                                         NormalizeCase{"ÆÐÝÞæðýþÿ", "æðýþæðýþÿ"}, NormalizeCase{"ΣΟΦΙΑ", "σοφια"},
                                         // A capital sigma that ends a word is the final sigma.
                                         NormalizeCase{"ΟΔΟΣ  ΑΘΗΝΑΣ", "οδος αθηνας"},
                                         // Full lower-casing: the dotted capital I becomes two characters.
                                         NormalizeCase{"İ", "i\u0307"}));

struct MatchClassCase {
  std::string query;
  std::string name;
  int expected;
};

class SearchMatchClass : public testing::TestWithParam<MatchClassCase> {};

// Both sides are normalized first, so " Café " is a whole match for "cafe". 0 is whole, 1 prefix,
// 2 inside, 3 none; a blank query gives 0, and a query longer than the name, like "abcd" against
// "abc", gives 3.
TEST_P(SearchMatchClass, RanksWholeThenPrefixThenInsideThenRest) {
  EXPECT_EQ(search_match_class(GetParam().query, GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchMatchClass,
                         testing::Values(MatchClassCase{"", "anything", 0}, MatchClassCase{"  ", "anything", 0},
                                         MatchClassCase{"abc", "ABC", 0}, MatchClassCase{" Café ", "cafe", 0},
                                         MatchClassCase{"abc", "Abcde", 1}, MatchClassCase{"cafe", "Café Luitpold", 1},
                                         MatchClassCase{"abc", "xx abc", 2}, MatchClassCase{"abc", "xyz", 3},
                                         MatchClassCase{"abcd", "abc", 3}));

struct SynonymCase {
  std::string q;
  PlaceCategory category;
  bool expected;
};

class CategoryMatchesQuery : public testing::TestWithParam<SynonymCase> {};

TEST_P(CategoryMatchesQuery, EitherContainsTheOther) {
  EXPECT_EQ(category_matches_query(GetParam().q, GetParam().category), GetParam().expected);
}

// "cof" is contained in a Cafe synonym, and "strong espresso" contains one. The hospital case
// shows that a query equal to a category's English name need not match that category.
INSTANTIATE_TEST_SUITE_P(Cases, CategoryMatchesQuery,
                         testing::Values(SynonymCase{"coffee", PlaceCategory::Cafe, true},
                                         SynonymCase{"cof", PlaceCategory::Cafe, true},
                                         SynonymCase{"strong espresso", PlaceCategory::Cafe, true},
                                         SynonymCase{"biergarten", PlaceCategory::Bar, true},
                                         SynonymCase{"coffee", PlaceCategory::Bar, false},
                                         SynonymCase{"hospital", PlaceCategory::Hospital, false},
                                         SynonymCase{"place", PlaceCategory::Other, false}));

// Each query reaches a place through a different field: "MARKT" through the name, "platzl" through
// the address, "MUSEUM" through the category label. "hau" is inside two names, which come back in
// place order b, c; a blank query matches nothing.
TEST(MatchKnownPlaces, TextPassMatchesNameAddressAndCategoryLabel) {
  auto app = app_with({new_place("a", "Viktualienmarkt", PlaceCategory::Shop, "Altstadt", kCentre.lat, kCentre.lon),
                       new_place("b", "Hofbräuhaus", PlaceCategory::Bar, "Platzl 9", kCentre.lat, kCentre.lon),
                       new_place("c", "Lenbachhaus", PlaceCategory::Museum, "Luisenstraße", kCentre.lat, kCentre.lon)});
  EXPECT_EQ(ids(match_known_places(app.known_places(), "  MARKT ")), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ids(match_known_places(app.known_places(), "platzl")), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ids(match_known_places(app.known_places(), "MUSEUM")), (std::vector<std::string>{"c"}));
  EXPECT_EQ(ids(match_known_places(app.known_places(), "hau")), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(match_known_places(app.known_places(), "   ").empty());
}

// Lower-casing a capital sigma at the end of a word gives the final sigma, so "οδος" and "ΟΔΟΣ"
// match the name, but "οδοσ" with a medial sigma does not.
TEST(MatchKnownPlaces, AWordEndingInCapitalSigmaMatchesItsFinalSigma) {
  auto app = app_with({new_place("odos", "ΟΔΟΣ ΕΡΜΟΥ", PlaceCategory::Shop, "", kCentre.lat, kCentre.lon)});
  EXPECT_EQ(ids(match_known_places(app.known_places(), "οδος")), (std::vector<std::string>{"odos"}));
  EXPECT_EQ(ids(match_known_places(app.known_places(), "ΟΔΟΣ")), (std::vector<std::string>{"odos"}));
  EXPECT_TRUE(match_known_places(app.known_places(), "οδοσ").empty());
}

// "coffee" is in no name or address of the first two places, so the synonym pass finds the Cafe.
// Once a place whose name contains "coffee" is added, the text pass succeeds, the synonym pass is
// skipped, and the Cafe drops out.
TEST(MatchKnownPlaces, SynonymPassOnlyWhenTheTextPassFindsNothing) {
  auto app =
      app_with({new_place("luitpold", "Luitpold", PlaceCategory::Cafe, "Brienner Str.", kCentre.lat, kCentre.lon),
                new_place("bar", "Schumann's", PlaceCategory::Bar, "Odeonsplatz", kCentre.lat, kCentre.lon)});
  EXPECT_EQ(ids(match_known_places(app.known_places(), "coffee")), (std::vector<std::string>{"luitpold"}));
  app.model.places.push_back(new_place("shop", "Coffee Beans Shop", PlaceCategory::Shop, "", kCentre.lat, kCentre.lon));
  EXPECT_EQ(ids(match_known_places(app.known_places(), "coffee")), (std::vector<std::string>{"shop"}));
}

// The shop matches by text, poi-cafe by its category and poi-kind by its kind "coffee_roaster";
// the Bar point stays out. "roaster" matches through the kind alone, and a point of interest comes
// back unsaved.
TEST(MatchKnownPlaces, PointsOfInterestAreTestedWhetherOrNotTheSynonymPassRan) {
  auto app = app_with({new_place("shop", "Coffee Beans Shop", PlaceCategory::Shop, "", kCentre.lat, kCentre.lon)},
                      {poi("poi-cafe", "Rischart", PlaceCategory::Cafe), poi("poi-bar", "Tap", PlaceCategory::Bar),
                       poi("poi-kind", "Zimmermann", PlaceCategory::Other, "coffee_roaster")});
  EXPECT_EQ(ids(match_known_places(app.known_places(), "coffee")),
            (std::vector<std::string>{"shop", "poi-cafe", "poi-kind"}));
  const auto found = match_known_places(app.known_places(), "roaster");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Zimmermann");
  EXPECT_FALSE(found[0].saved);
}

// node/1 is already a saved place, so its point of interest is skipped. The second node/2 repeats
// an id already taken, so only one entry per id remains.
TEST(MatchKnownPlaces, PointOfInterestWithTheIdOfAListedPlaceIsNotListedTwice) {
  auto app = app_with({new_place("node/1", "Rischart", PlaceCategory::Cafe, "Marienplatz", kCentre.lat, kCentre.lon)},
                      {poi("node/1", "Rischart am Markt", PlaceCategory::Cafe),
                       poi("node/2", "Rischart Viktualienmarkt", PlaceCategory::Cafe),
                       poi("node/2", "Rischart copy", PlaceCategory::Cafe)});
  EXPECT_EQ(ids(match_known_places(app.known_places(), "rischart")), (std::vector<std::string>{"node/1", "node/2"}));
}

// The places are 200, 800 and 3000 m north. The whole match wins although it is farthest. Within
// the prefix and inside classes the nearer place comes first, and the non-match is last although
// it is nearest.
TEST(OrderResults, MatchClassFirstThenNearestWithinAClass) {
  const double near = lat_north(200), mid = lat_north(800), far = lat_north(3000);
  std::vector<Place> places{
      new_place("rest-near", "Xyz", PlaceCategory::Other, "", near, kCentre.lon),
      new_place("inside-far", "Das Abc", PlaceCategory::Other, "", far, kCentre.lon),
      new_place("prefix-far", "Abc Garten", PlaceCategory::Other, "", far, kCentre.lon),
      new_place("whole-far", "ABC", PlaceCategory::Other, "", far, kCentre.lon),
      new_place("inside-near", "Zum Abc", PlaceCategory::Other, "", near, kCentre.lon),
      new_place("prefix-mid", "Abcde", PlaceCategory::Other, "", mid, kCentre.lon),
  };
  auto app = app_with({});
  order_results(app.model, places, "abc");
  EXPECT_EQ(ids(places), (std::vector<std::string>{"whole-far", "prefix-mid", "prefix-far", "inside-near", "inside-far",
                                                   "rest-near"}));
}

struct DuplicateCase {
  double metres;
  std::vector<std::string> kept;
};

class NearDuplicates : public testing::TestWithParam<DuplicateCase> {};

// "Café  Müller" normalizes to "cafe muller", the same as the second name, so only the distance
// decides. The earlier place is the one kept.
TEST_P(NearDuplicates, SameNormalizedNameCloserThan150MetresIsDropped) {
  std::vector<Place> places{
      new_place("first", "Café  Müller", PlaceCategory::Cafe, "", kCentre.lat, kCentre.lon),
      new_place("second", "cafe muller", PlaceCategory::Cafe, "", lat_north(GetParam().metres), kCentre.lon),
  };
  auto app = app_with({});
  order_results(app.model, places, "cafe");
  EXPECT_EQ(ids(places), GetParam().kept);
}

// The limit is strict: at 149 m the second place is dropped, and at exactly 150 m it stays.
INSTANTIATE_TEST_SUITE_P(Distances, NearDuplicates,
                         testing::Values(DuplicateCase{100.0, {"first"}}, DuplicateCase{149.0, {"first"}},
                                         DuplicateCase{150.0, {"first", "second"}},
                                         DuplicateCase{400.0, {"first", "second"}}));

// The two stops have the same name and match class, so distance alone orders them. Setting the
// origin to the northern stop moves the reference point there and reverses the order.
TEST(OrderResults, DistancesAreMeasuredFromTheOriginWhenItIsSet) {
  const double north = lat_north(1000);
  auto app = app_with({new_place("centre", "Stop", PlaceCategory::Transit, "", kCentre.lat, kCentre.lon),
                       new_place("north", "Stop", PlaceCategory::Transit, "", north, kCentre.lon)});
  EXPECT_EQ(ids(local_search(app.known_places(), "stop")), (std::vector<std::string>{"centre", "north"}));
  EXPECT_EQ(reference_point(app.model), kCentre);
  app.model.origin = LatLon{north, kCentre.lon};
  EXPECT_EQ(reference_point(app.model), *app.model.origin);
  EXPECT_EQ(ids(local_search(app.known_places(), "stop")), (std::vector<std::string>{"north", "centre"}));
}

}  // namespace
}  // namespace maps
