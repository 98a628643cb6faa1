#pragma once
// Readers and writers of the entries the document keeps: places, regions, the route, transit
// journeys and their parts. A reader returns nothing for an entry that breaks its reading
// rule, so the rest of its collection can still be read.

#include <optional>
#include <string_view>
#include <vector>

#include "doc/access.h"
#include "model/records.h"

namespace maps {

[[nodiscard]] std::optional<Place> read_place(const kdoc::Document& doc, kdoc::ObjId entry);
[[nodiscard]] std::optional<DownloadedRegion> read_region(const kdoc::Document& doc, kdoc::ObjId entry);
[[nodiscard]] std::optional<RouteStep> read_step(const kdoc::Document& doc, kdoc::ObjId step);
[[nodiscard]] std::optional<TransitLeg> read_leg(const kdoc::Document& doc, kdoc::ObjId leg);
[[nodiscard]] std::optional<TransitJourney> read_journey(const kdoc::Document& doc, kdoc::ObjId journey);
[[nodiscard]] std::optional<Route> read_route(const kdoc::Document& doc, kdoc::ObjId route);

void write_place_fields(kdoc::Document& doc, kdoc::ObjId entry, const Place& place);
void write_region_fields(kdoc::Document& doc, kdoc::ObjId entry, const DownloadedRegion& region);
void write_route(kdoc::Document& doc, kdoc::ObjId root, const std::optional<Route>& route);
void write_transit(kdoc::Document& doc, kdoc::ObjId root, const std::vector<TransitJourney>& transit);

// Writes one entry of a keyed collection and revives it: the fields, then "deleted" false.
template <class T, class WriteFields>
void write_entry(kdoc::Document& doc, kdoc::ObjId collection, std::string_view id, const T& item,
                 WriteFields write_fields) {
  const kdoc::ObjId entry = ensure_map(doc, collection, id);
  write_fields(doc, entry, item);
  put_bool(doc, entry, "deleted", false);
}

// The live entries of a keyed collection, in the store's key order: `read` (document, entry
// map, key) gives the record or nothing; entries marked deleted are left out.
template <class Read>
auto read_live_entries(const kdoc::Document& doc, kdoc::ObjId root, std::string_view collection, Read read) {
  using T = typename decltype(read(doc, root, std::string_view{}))::value_type;
  std::vector<T> items;
  const auto entries = get_map(doc, root, collection);
  if (!entries) return items;
  const auto keys = doc.keys(*entries);
  if (!keys) return items;
  items.reserve(keys->size());
  for (const auto& key : *keys) {
    const auto entry = get_map(doc, *entries, key);
    if (!entry || is_deleted(doc, *entry)) continue;
    if (auto item = read(doc, *entry, key)) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace maps
