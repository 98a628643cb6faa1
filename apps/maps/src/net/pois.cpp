/*
 * Finds points of interest inside a box. fetch_pois builds one Overpass QL URL with poi_query,
 * fetches its JSON, and hands the root to parse_pois, which turns each element into a Poi through
 * read_poi and its helpers for position, category and address. The same kPoisPerAnswer bound is
 * sent in the query and enforced again while parsing. Duplicate identifiers are dropped, keeping
 * the first.
 */
#include "net/pois.h"

#include <algorithm>
#include <unordered_set>

#include "model/limits.h"
#include "net/http.h"
#include "net/osm_category.h"
#include "net/service_settings.h"
#include "net/url.h"

namespace maps::net {

namespace {

// The tag filters of the query, in Overpass QL.
constexpr std::string_view poi_filters[] = {
    R"("amenity"~"^(restaurant|cafe|bar|pub|fast_food|biergarten|hospital|clinic|pharmacy|bank|cinema|theatre)$")",
    R"("shop")",
    R"("tourism"~"^(museum|gallery|artwork|attraction|viewpoint|hotel|hostel|guest_house)$")",
    R"("leisure"~"^(park|garden)$")",
    R"("railway"~"^(station|halt|tram_stop)$")",
    R"("highway"="bus_stop")",
    R"("public_transport"="station")",
};

// The tag keys that give a category, in the order they are tried.
constexpr std::string_view category_keys[] = {"amenity", "tourism",          "shop",   "leisure",
                                              "railway", "public_transport", "highway"};

// A missing member and an empty text both give none, so every caller treats an empty tag as
// absent.
std::optional<std::string_view> tag_view(JsonValue tags, std::string_view key) {
  const auto text = text_member(tags, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Nodes carry their own lat and lon; other elements fall back to the "center" object that the
// query's "out center" asks for, and without both numbers there is no position.
std::optional<LatLon> position_of(JsonValue element) {
  const auto lat = number_member(element, "lat");
  const auto lon = number_member(element, "lon");
  if (lat && lon) return LatLon{*lat, *lon};
  const auto center = member(element, "center");
  if (!center) return std::nullopt;
  const auto center_lat = number_member(*center, "lat");
  const auto center_lon = number_member(*center, "lon");
  if (!center_lat || !center_lon) return std::nullopt;
  return LatLon{*center_lat, *center_lon};
}

// The first key of category_keys that has a text decides, even when it classifies as Other:
// amenity=pharmacy with shop=chemist gives Other, because amenity is tried before shop. None only
// when no listed key is present.
std::optional<PlaceCategory> category_of(JsonValue tags) {
  for (std::string_view key : category_keys) {
    if (auto value = tag_view(tags, key)) return classify_osm_tag(key, *value);
  }
  return std::nullopt;
}

// Street "Elm Road", number "5", city "Town" give "Elm Road 5, Town"; a house number without a
// street is dropped, and a city alone gives "Town".
std::string address_of(JsonValue tags) {
  std::string address;
  if (auto street = tag_view(tags, "addr:street")) {
    address = *street;
    if (auto house = tag_view(tags, "addr:housenumber")) {
      address += ' ';
      address += *house;
    }
  }
  if (auto city = tag_view(tags, "addr:city")) {
    if (!address.empty()) address += ", ";
    address += *city;
  }
  return address;
}

// The fallback key is read only when the first is missing or empty.
std::optional<std::string> first_tag(JsonValue tags, std::string_view key, std::string_view fallback) {
  return tag_text(tags, key).or_else([&] { return tag_text(tags, fallback); });
}

// An element is skipped unless it has tags, a name, a position and a category; the id becomes, for
// example, "osm-way-42", with "node" and 0 taking the place of a missing type or id.
std::optional<Poi> read_poi(JsonValue element) {
  const auto tags = member(element, "tags");
  if (!tags) return std::nullopt;
  auto name = tag_text(*tags, "name");
  const auto pos = position_of(element);
  const auto category = category_of(*tags);
  if (!name || !pos || !category) return std::nullopt;

  // The cuisine, else the shop value, with underscores turned to spaces: "ice_cream" becomes "ice
  // cream".
  auto kind = first_tag(*tags, "cuisine", "shop");
  if (kind) std::ranges::replace(*kind, '_', ' ');
  return Poi{
      .id = "osm-" + std::string(text_member(element, "type").value_or("node")) + "-" +
            std::to_string(int_member(element, "id").value_or(0)),
      .name = std::move(*name),
      .address = address_of(*tags),
      .opening_hours = tag_text(*tags, "opening_hours"),
      .website = first_tag(*tags, "website", "contact:website"),
      .phone = first_tag(*tags, "phone", "contact:phone"),
      .kind = std::move(kind),
      .lat = pos->lat,
      .lon = pos->lon,
      .category = *category,
  };
}

}  // namespace

std::optional<std::string> tag_text(JsonValue tags, std::string_view key) {
  return tag_view(tags, key).transform([](std::string_view text) { return std::string(text); });
}

// The box is written south, west, north, east at five decimals; each filter becomes one nwr clause
// over that box, all unioned, and the whole query is percent-encoded into the data parameter.
std::string poi_query(double south, double west, double north, double east) {
  const std::string box = fixed_decimal(south, 5) + "," + fixed_decimal(west, 5) + "," + fixed_decimal(north, 5) + "," +
                          fixed_decimal(east, 5);
  std::string query = "[out:json][timeout:20];(";
  for (std::string_view filter : poi_filters) {
    query += "nwr[";
    query += filter;
    query += "](" + box + ");";
  }
  query += ");out center " + std::to_string(kPoisPerAnswer) + ";";
  return service_settings().overpass + "/api/interpreter?data=" + url_encode(query);
}

std::expected<std::vector<Poi>, std::string> fetch_pois(double south, double west, double north, double east) {
  // A transport or JSON failure passes its error text through unchanged.
  auto answer = get_json(poi_query(south, west, north, east));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_pois(answer->root);
}

std::vector<Poi> parse_pois(JsonValue answer) {
  std::vector<Poi> pois;
  const auto elements = array_member(answer, "elements");
  if (!elements) return pois;
  // Only accepted points insert their id, so a rejected element cannot hide a later valid one with
  // the same id.
  std::unordered_set<std::string> seen;
  for (JsonValue element : *elements) {
    if (pois.size() == kPoisPerAnswer) break;
    auto poi = read_poi(element);
    if (poi && seen.insert(poi->id).second) pois.push_back(std::move(*poi));
  }
  return pois;
}

}  // namespace maps::net
