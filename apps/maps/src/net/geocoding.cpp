/*
 * Turns the geocoder's JSON answers into places, search hits and short names. Both searches go
 * through `search`, which builds the query URL, fetches it with `get_json` and maps each array
 * element with `parse_place` or `parse_search_hit`, keeping at most `kSearchResults` of them.
 * `parse_place` needs a position given as two decimal texts, and takes its name through the
 * fallbacks of `place_name`. `parse_search_hit` adds a bounding box and a detail line to that
 * place. `reverse_geocode` builds one short name from a single object answer.
 */
#include "net/geocoding.h"

#include <charconv>
#include <type_traits>

#include "model/limits.h"
#include "model/model.h"
#include "net/http.h"
#include "net/osm_category.h"
#include "net/service_settings.h"
#include "net/url.h"

namespace maps::net {

namespace {

constexpr double default_box_margin_deg = 0.006;

// A decimal text as a 64-bit float; the whole text must be the number.
std::optional<double> parse_decimal(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text with trailing characters such as "12.5x", an empty text and a value out of the double
  // range all give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> decimal_member(JsonValue value, std::string_view key) {
  const auto text = text_member(value, key);
  return text ? parse_decimal(*text) : std::nullopt;
}

// The first street member of the address that is a text, empty or not.
std::string_view street_of(JsonValue address) {
  for (std::string_view key : {"road", "pedestrian", "footway"}) {
    if (auto street = text_member(address, key)) return *street;
  }
  return {};
}

std::string place_name(JsonValue element, std::string_view display_name) {
  // The name comes from the first of these that is set: a non-empty "name"; else the street with
  // its house number, as "Main Street 12"; else a named segment of the display name; else "Place".
  if (auto name = text_member(element, "name"); name && !name->empty()) return std::string(*name);
  if (auto address = member(element, "address")) {
    const std::string_view street = street_of(*address);
    // An empty first street text falls through to the display name, even when a later street key
    // holds a name.
    if (!street.empty()) {
      std::string name(street);
      if (auto house = text_member(*address, "house_number"); house && !house->empty()) {
        name += ' ';
        name += *house;
      }
      return name;
    }
  }
  // For "12, High Street, Town" the digits-only "12" is skipped and "High Street" is the name.
  if (auto segment = first_named_segment(display_name)) return std::string(*segment);
  return "Place";
}

std::string search_url(std::string_view query) {
  // The query is URL-encoded, and the limit asks the service for exactly as many results as
  // `search` keeps.
  return service_settings().geocoder + "/search?q=" + url_encode(query) +
         "&format=jsonv2&limit=" + std::to_string(kSearchResults) + "&addressdetails=1";
}

// Runs the search and maps each element of the answer; elements that map to nothing are
// skipped. An answer with more results than were asked for is cut to them.
template <typename Parse, typename Item = typename std::invoke_result_t<Parse, JsonValue>::value_type>
std::expected<std::vector<Item>, std::string> search(std::string_view query, Parse parse) {
  auto answer = get_json(search_url(query));
  if (!answer) return std::unexpected(std::move(answer.error()));
  const auto elements = as_array(answer->root);
  if (!elements) return std::unexpected(std::string("unexpected response"));
  std::vector<Item> results;
  for (JsonValue element : *elements) {
    // The count is checked before each element, so elements after the last kept one are never
    // parsed.
    if (results.size() == kSearchResults) break;
    if (auto result = parse(element)) results.push_back(std::move(*result));
  }
  return results;
}

// The two corners of a "boundingbox" of four decimal texts: south, north, west, east.
std::optional<LatLonBox> bounding_box(JsonValue element) {
  const auto box = array_member(element, "boundingbox");
  if (!box) return std::nullopt;
  double corner[4] = {};
  // Each value lands in `corner` at its own index, so corner[0] is south, [1] north, [2] west and
  // [3] east. A missing element or one that is not a decimal text makes the whole box none.
  for (std::size_t index : {0, 2, 1, 3}) {
    const auto text = box->at(index).and_then(as_text);
    const auto value = text ? parse_decimal(*text) : std::nullopt;
    if (!value) return std::nullopt;
    corner[index] = *value;
  }
  // The first corner is south-west and the second is north-east.
  return LatLonBox{{corner[0], corner[2]}, {corner[1], corner[3]}};
}

}  // namespace

std::optional<std::string_view> first_named_segment(std::string_view text) {
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = trim_unicode(text.substr(0, comma));
    // An empty part has no non-digit either, so it is skipped like a number: "  , 10115, Berlin"
    // gives "Berlin".
    if (part.find_first_not_of("0123456789") != std::string_view::npos) return part;
    if (comma == std::string_view::npos) return std::nullopt;
    text.remove_prefix(comma + 1);
  }
}

std::optional<Place> parse_place(JsonValue element) {
  const auto lat = decimal_member(element, "lat");
  const auto lon = decimal_member(element, "lon");
  if (!lat || !lon) return std::nullopt;
  // The full display name becomes the address; it is empty when the member is missing or is not a
  // text.
  const std::string_view address = text_member(element, "display_name").value_or("");
  const std::string name = place_name(element, address);

  // "class" is preferred, and "category" is read only when "class" is not a text.
  const std::string_view key =
      text_member(element, "class").or_else([&] { return text_member(element, "category"); }).value_or("");
  const std::string_view value = text_member(element, "type").value_or("");

  // osm_type "way" with osm_id 123 gives "osm-way-123"; a missing type gives "n", and a missing or
  // non-integer id gives 0.
  const std::string id = "osm-" + std::string(text_member(element, "osm_type").value_or("n")) + "-" +
                         std::to_string(int_member(element, "osm_id").value_or(0));
  return new_place(id, name, classify_osm_tag(key, value), address, *lat, *lon);
}

std::optional<SearchHit> parse_search_hit(JsonValue element) {
  auto place = parse_place(element);
  if (!place) return std::nullopt;
  const LatLon pos = place->pos;
  const LatLonBox box =
      bounding_box(element).value_or(LatLonBox{{pos.lat - default_box_margin_deg, pos.lon - default_box_margin_deg},
                                               {pos.lat + default_box_margin_deg, pos.lon + default_box_margin_deg}});
  const std::string_view address = place->address;
  const std::size_t comma = address.find(',');
  // The detail is the address after its first comma, trimmed: "Cafe, Main St, Town" gives "Main
  // St, Town"; without a comma it is the whole address.
  const std::string_view detail = comma == std::string_view::npos ? address : trim_unicode(address.substr(comma + 1));
  return SearchHit{std::move(place->name), std::string(detail), pos, box};
}

std::expected<std::vector<Place>, std::string> search_places(std::string_view query) {
  return search(query, parse_place);
}

std::expected<std::vector<SearchHit>, std::string> search_bounded(std::string_view query) {
  return search(query, parse_search_hit);
}

std::expected<std::string, std::string> reverse_geocode(double lat, double lon) {
  // Coordinates go out with six decimals.
  auto answer = get_json(service_settings().geocoder + "/reverse?lat=" + fixed_decimal(lat, 6) +
                         "&lon=" + fixed_decimal(lon, 6) + "&format=jsonv2&zoom=16&addressdetails=1");
  if (!answer) return std::unexpected(std::move(answer.error()));
  const JsonValue root = answer->root;
  // A non-empty name wins. Otherwise the first two display-name segments are joined: "Main St 5,
  // Springfield, State" gives "Main St 5, Springfield".
  if (auto name = text_member(root, "name"); name && !name->empty()) return std::string(*name);
  if (auto display = text_member(root, "display_name"); display && !display->empty()) {
    const std::size_t comma = display->find(',');
    std::string result(trim_unicode(display->substr(0, comma)));
    if (comma != std::string_view::npos) {
      const std::string_view rest = display->substr(comma + 1);
      result += ", ";
      result += trim_unicode(rest.substr(0, rest.find(',')));
    }
    return result;
  }
  return std::unexpected(std::string("no address for this location"));
}

}  // namespace maps::net
