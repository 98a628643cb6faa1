/*
 * Maps an OpenStreetMap tag to a place category: the key picks a branch and, where the branch
 * cares, the value picks the category. Any pair no branch recognises falls to Other.
 */
#include "net/osm_category.h"

#include <algorithm>
#include <initializer_list>

namespace maps::net {

namespace {

// Linear scan of a short list; the empty list never matches.
bool one_of(std::string_view value, std::initializer_list<std::string_view> values) {
  return std::ranges::find(values, value) != values.end();
}

}  // namespace

PlaceCategory classify_osm_tag(std::string_view key, std::string_view value) {
  using enum PlaceCategory;
  if (key == "amenity") {
    if (value == "cafe") return Cafe;
    if (one_of(value, {"restaurant", "fast_food", "food_court"})) return Restaurant;
    if (one_of(value, {"bar", "pub", "biergarten", "nightclub"})) return Bar;
    if (one_of(value, {"hospital", "clinic", "doctors"})) return Hospital;
    return Other;
  }
  if (key == "tourism") {
    if (one_of(value, {"museum", "gallery", "artwork"})) return Museum;
    if (one_of(value, {"hotel", "hostel", "guest_house", "motel"})) return Hotel;
    if (one_of(value, {"attraction", "viewpoint", "monument"})) return Landmark;
    return Other;
  }
  // Keys below these ignore the value, except leisure and highway, so for example railway=station
  // and railway=abandoned both give Transit.
  if (key == "historic") return Landmark;
  if (key == "leisure") return one_of(value, {"park", "garden", "nature_reserve"}) ? Park : Other;
  if (key == "shop") return Shop;
  if (key == "railway" || key == "public_transport") return Transit;
  if (key == "highway") return value == "bus_stop" ? Transit : Other;
  return Other;
}

}  // namespace maps::net
