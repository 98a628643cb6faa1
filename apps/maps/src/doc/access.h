#pragma once
// Typed access to the document: every read and write of the stored model goes through here.
//
// Reads are tolerant: a store error, an absent key and a value of another kind all read as
// nothing. Writes are minimal and never fail towards the caller: numbers and booleans are
// written only when the stored value differs, texts are edited by the smallest splice, and a
// store operation that fails is dropped. Nothing here opens or commits a transaction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavra_ui/doc/document.h"
#include "model/active_plan.h"
#include "model/records.h"

namespace maps {

namespace kdoc = kavra_ui::doc;

// Under this key of the root map lives everything the application stores.
inline constexpr std::string_view kRootKey = "maps_v2";

// ---- readers ------------------------------------------------------------------------------

[[nodiscard]] std::optional<kdoc::Value> get_value(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
[[nodiscard]] std::optional<kdoc::ObjId> get_object(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key,
                                                    kdoc::ObjKind kind);
[[nodiscard]] std::optional<kdoc::ObjId> get_map(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
[[nodiscard]] std::optional<kdoc::ObjId> get_list(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
[[nodiscard]] std::optional<kdoc::ObjId> get_map_at(const kdoc::Document& doc, kdoc::ObjId list, std::size_t index);
// A text object's content, or a string scalar.
[[nodiscard]] std::optional<std::string> get_text(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
// Any number.
[[nodiscard]] std::optional<double> get_f64(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
// An unsigned integer, or a signed one that is not negative.
[[nodiscard]] std::optional<std::uint64_t> get_u64(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
// A signed integer, or an unsigned one that fits.
[[nodiscard]] std::optional<std::int64_t> get_transit_time_offset(const kdoc::Document& doc, kdoc::ObjId map,
                                                                  std::string_view key);
[[nodiscard]] std::optional<bool> get_bool(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
[[nodiscard]] std::optional<LatLon> get_latlon(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
// True when any concurrent value under the key is true, so a deletion wins over a
// concurrent revival.
bool flag_is_true(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
bool is_deleted(const kdoc::Document& doc, kdoc::ObjId entry);
[[nodiscard]] std::optional<LatLon> read_latlon_at(const kdoc::Document& doc, kdoc::ObjId list, std::size_t index);
std::vector<LatLon> read_geometry(const kdoc::Document& doc, kdoc::ObjId map);
[[nodiscard]] std::optional<ActivePlan> read_plan_json(const kdoc::Document& doc, kdoc::ObjId map,
                                                       std::string_view key);

// The elements of the list under `key` that `read` (document, list, index) accepts.
template <class Read>
auto read_list(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key, Read read) {
  using T = typename decltype(read(doc, map, std::size_t{}))::value_type;
  std::vector<T> items;
  const auto list = get_list(doc, map, key);
  if (!list) return items;
  const std::size_t count = doc.length(*list).value_or(0);
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto item = read(doc, *list, i)) items.push_back(std::move(*item));
  }
  return items;
}

// Adapts a reader of one map to the elements of a list.
template <class Read>
auto map_element(Read read) {
  return [read](const kdoc::Document& doc, kdoc::ObjId list, std::size_t index) {
    const auto entry = get_map_at(doc, list, index);
    return entry ? read(doc, *entry) : decltype(read(doc, *entry)){};
  };
}

// ---- writers ------------------------------------------------------------------------------

void put_text(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, std::string_view text);
void put_opt_text(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const std::optional<std::string>& text);
void put_bool(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, bool value);
void put_f64(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, double value);
void put_u64(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, std::uint64_t value);
void put_transit_time_offset(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, std::int64_t value);
void put_latlon(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, LatLon pos);
void put_opt_latlon(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const std::optional<LatLon>& pos);
// Always written, as a string scalar holding the plan's compact JSON.
void put_plan_json(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const ActivePlan& plan);

// The object of `kind` under the key, made anew when the key holds anything else. When the
// store refuses to make it, the parent is returned so that the writes that follow still land.
kdoc::ObjId ensure_object(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, kdoc::ObjKind kind);
kdoc::ObjId ensure_map(kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
kdoc::ObjId ensure_list(kdoc::Document& doc, kdoc::ObjId map, std::string_view key);
kdoc::ObjId ensure_root(kdoc::Document& doc);
// The entry map of a collection under the root; creates root and collection, never the entry.
[[nodiscard]] std::optional<kdoc::ObjId> existing_entry(kdoc::Document& doc, std::string_view collection,
                                                        std::string_view entry);
void clear_list(kdoc::Document& doc, kdoc::ObjId list);

// Rewrites the list under `key` whole: emptied, then one new map per item, filled by
// `write` (document, element map, item). An item whose map cannot be inserted is skipped.
template <class Items, class Write>
void write_list(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const Items& items, Write write) {
  const kdoc::ObjId list = ensure_list(doc, map, key);
  clear_list(doc, list);
  std::size_t index = 0;
  for (const auto& item : items) {
    if (auto element = doc.insert_object(list, index, kdoc::ObjKind::Map)) {
      write(doc, *element, item);
    }
    ++index;
  }
}

void write_geometry(kdoc::Document& doc, kdoc::ObjId map, const std::vector<LatLon>& points);

// Tombstones: gives "deleted" true to every map entry of the collection whose key `keep`
// does not accept.
template <class Keep>
void mark_deleted_except(kdoc::Document& doc, kdoc::ObjId collection, Keep keep) {
  const auto keys = doc.keys(collection);
  if (!keys) return;
  for (const auto& key : *keys) {
    if (keep(key)) continue;
    if (const auto entry = get_map(doc, collection, key)) put_bool(doc, *entry, "deleted", true);
  }
}

void mark_all_deleted(kdoc::Document& doc, kdoc::ObjId root, std::string_view collection);

}  // namespace maps
