/*
 * Reads and writes the application's values in the document store. A reader turns a stored value
 * into an optional of the wanted kind, converting between number kinds only when the value fits. A
 * writer reads the stored value first and writes nothing when it is the same, so rewriting an
 * unchanged model adds no operations. Points are maps with lat and lon keys, and lists are emptied
 * and refilled whole. Objects are found, or made on the way down, from the map under kRootKey.
 */
#include "doc/access.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <variant>

#include "kavra_ui/doc/text_diff.h"
#include "model/json_forms.h"

namespace maps {

namespace {

// Floats this close count as unchanged, so rewriting a model read back writes nothing.
constexpr double kFloatTolerance = 2.220446049250313e-16;

template <class T>
std::optional<T> alternative(const kdoc::Value& value) {
  if (const T* v = std::get_if<T>(&value)) return *v;
  return std::nullopt;
}

std::optional<double> as_f64(const kdoc::Value& value) {
  // Integers are widened to double; ones above 2^53 in size may lose precision.
  if (const auto* v = std::get_if<double>(&value)) return *v;
  if (const auto* v = std::get_if<std::int64_t>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<std::uint64_t>(&value)) return static_cast<double>(*v);
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const kdoc::Value& value) {
  if (const auto* v = std::get_if<std::uint64_t>(&value)) return *v;
  // A negative signed value such as -1 reads as nothing, not as a wrapped unsigned number.
  if (const auto* v = std::get_if<std::int64_t>(&value); v && *v >= 0) {
    return static_cast<std::uint64_t>(*v);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const kdoc::Value& value) {
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  // An unsigned value above 2^63 - 1 reads as nothing.
  if (const auto* v = std::get_if<std::uint64_t>(&value);
      v && *v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(*v);
  }
  return std::nullopt;
}

// Writes the scalar unless `read` already yields a value that `same` takes for it.
template <class T, class Read, class Same = std::equal_to<>>
void put_unless_same(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, T value, Read read, Same same = {}) {
  // A missing key, a value of another kind or a value that `same` rejects all lead to a write.
  if (const auto current = read(doc, map, key); current && same(*current, value)) return;
  (void)doc.put(map, key, kdoc::Scalar{value});
}

template <class T, class Put>
void put_or_delete(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const std::optional<T>& value, Put put) {
  // An empty optional removes the key instead of storing an empty value.
  if (value) {
    put(doc, map, key, *value);
  } else {
    (void)doc.delete_key(map, key);
  }
}

std::optional<LatLon> read_point(const kdoc::Document& doc, kdoc::ObjId point) {
  const auto lat = get_f64(doc, point, "lat");
  const auto lon = get_f64(doc, point, "lon");
  // A point missing either coordinate reads as nothing.
  if (!lat || !lon) return std::nullopt;
  return LatLon{*lat, *lon};
}

void write_point(kdoc::Document& doc, kdoc::ObjId point, LatLon pos) {
  put_f64(doc, point, "lat", pos.lat);
  put_f64(doc, point, "lon", pos.lon);
}

}  // namespace

std::optional<kdoc::Value> get_value(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  // A store error and an absent key both read as nothing.
  auto value = doc.get(map, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<kdoc::ObjId> get_object(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key,
                                      kdoc::ObjKind kind) {
  const auto value = get_value(doc, map, key);
  if (!value) return std::nullopt;
  const auto* object = std::get_if<kdoc::Object>(&*value);
  // A value of another kind reads as nothing, e.g. a list under a key asked for as a map.
  if (object == nullptr || object->kind != kind) return std::nullopt;
  return object->id;
}

std::optional<kdoc::ObjId> get_map(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return get_object(doc, map, key, kdoc::ObjKind::Map);
}

std::optional<kdoc::ObjId> get_list(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return get_object(doc, map, key, kdoc::ObjKind::List);
}

std::optional<kdoc::ObjId> get_map_at(const kdoc::Document& doc, kdoc::ObjId list, std::size_t index) {
  const auto value = doc.get_at(list, index);
  // The outer layer is the store's result, the inner one whether the index holds a value; either
  // being empty reads as nothing.
  if (!value || !*value) return std::nullopt;
  const auto* object = std::get_if<kdoc::Object>(&**value);
  if (object == nullptr || object->kind != kdoc::ObjKind::Map) return std::nullopt;
  return object->id;
}

std::optional<std::string> get_text(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  auto value = get_value(doc, map, key);
  if (!value) return std::nullopt;
  // A string scalar is returned as it is; a text object's content is fetched separately.
  if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
  const auto* object = std::get_if<kdoc::Object>(&*value);
  if (object == nullptr || object->kind != kdoc::ObjKind::Text) return std::nullopt;
  auto content = doc.text(object->id);
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::optional<double> get_f64(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return get_value(doc, map, key).and_then(as_f64);
}

std::optional<std::uint64_t> get_u64(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return get_value(doc, map, key).and_then(as_u64);
}

std::optional<std::int64_t> get_transit_time_offset(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return get_value(doc, map, key).and_then(as_i64);
}

std::optional<bool> get_bool(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return get_value(doc, map, key).and_then(alternative<bool>);
}

std::optional<LatLon> get_latlon(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  const auto point = get_map(doc, map, key);
  return point ? read_point(doc, *point) : std::nullopt;
}

bool flag_is_true(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  // A store error reads as false.
  const auto values = doc.get_all(map, key);
  if (!values) return false;
  for (const auto& value : *values) {
    if (const auto* flag = std::get_if<bool>(&value); flag && *flag) return true;
  }
  return false;
}

bool is_deleted(const kdoc::Document& doc, kdoc::ObjId entry) { return flag_is_true(doc, entry, "deleted"); }

std::optional<LatLon> read_latlon_at(const kdoc::Document& doc, kdoc::ObjId list, std::size_t index) {
  const auto point = get_map_at(doc, list, index);
  return point ? read_point(doc, *point) : std::nullopt;
}

std::vector<LatLon> read_geometry(const kdoc::Document& doc, kdoc::ObjId map) {
  return read_list(doc, map, "geometry", read_latlon_at);
}

std::optional<ActivePlan> read_plan_json(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  const auto text = get_text(doc, map, key);
  if (!text) return std::nullopt;
  // No error position is wanted here: a plan that does not read costs one parse, like one that does.
  return try_from_json_text<ActivePlan>(*text);
}

void put_text(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, std::string_view text) {
  auto target = get_object(doc, map, key, kdoc::ObjKind::Text);
  // A key holding a string scalar or another kind of object gets a new text object. If the store
  // refuses to make it, nothing is written.
  if (!target) {
    const auto made = doc.put_object(map, key, kdoc::ObjKind::Text);
    if (!made) return;
    target = *made;
  }
  (void)kdoc::splice_text_diffed(doc, *target, text);
}

void put_opt_text(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const std::optional<std::string>& text) {
  put_or_delete(doc, map, key, text, [](kdoc::Document& d, kdoc::ObjId m, std::string_view k, const std::string& t) {
    put_text(d, m, k, t);
  });
}

void put_bool(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, bool value) {
  put_unless_same(doc, map, key, value, get_bool);
}

void put_f64(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, double value) {
  // A difference that is not a number counts as no change either.
  put_unless_same(doc, map, key, value, get_f64,
                  [](double current, double next) { return !(std::fabs(current - next) > kFloatTolerance); });
}

void put_u64(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, std::uint64_t value) {
  put_unless_same(doc, map, key, value, get_u64);
}

void put_transit_time_offset(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, std::int64_t value) {
  put_unless_same(doc, map, key, value, get_transit_time_offset);
}

void put_latlon(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, LatLon pos) {
  // lat and lon are each written only when they change.
  write_point(doc, ensure_map(doc, map, key), pos);
}

void put_opt_latlon(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const std::optional<LatLon>& pos) {
  put_or_delete(doc, map, key, pos, put_latlon);
}

void put_plan_json(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const ActivePlan& plan) {
  std::string text;
  text.reserve(128);
  // When the plan cannot be written as JSON, the stored value is left as it was.
  if (!active_plan_to_json(plan, text)) return;
  (void)doc.put(map, key, kdoc::Scalar{std::move(text)});
}

kdoc::ObjId ensure_object(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, kdoc::ObjKind kind) {
  if (const auto existing = get_object(doc, map, key, kind)) return *existing;
  // When the store refuses to make the object, the parent is returned so the writes that follow
  // still land.
  return doc.put_object(map, key, kind).value_or(map);
}

kdoc::ObjId ensure_map(kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return ensure_object(doc, map, key, kdoc::ObjKind::Map);
}

kdoc::ObjId ensure_list(kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  return ensure_object(doc, map, key, kdoc::ObjKind::List);
}

kdoc::ObjId ensure_root(kdoc::Document& doc) { return ensure_map(doc, kdoc::ROOT, kRootKey); }

std::optional<kdoc::ObjId> existing_entry(kdoc::Document& doc, std::string_view collection, std::string_view entry) {
  // Looking up an entry creates the root and the collection maps when they are missing.
  const kdoc::ObjId entries = ensure_map(doc, ensure_root(doc), collection);
  return get_map(doc, entries, entry);
}

void clear_list(kdoc::Document& doc, kdoc::ObjId list) {
  // Deletes from the end so the remaining indices stay valid; a length of 3 deletes 2, 1, then 0.
  // A store error for the length deletes nothing.
  for (std::size_t i = doc.length(list).value_or(0); i > 0; --i) (void)doc.delete_at(list, i - 1);
}

void write_geometry(kdoc::Document& doc, kdoc::ObjId map, const std::vector<LatLon>& points) {
  write_list(doc, map, "geometry", points, write_point);
}

void mark_all_deleted(kdoc::Document& doc, kdoc::ObjId root, std::string_view collection) {
  // With `keep` always false, every map entry of the collection is marked deleted; the entries
  // stay as maps.
  mark_deleted_except(doc, ensure_map(doc, root, collection), [](std::string_view) { return false; });
}

}  // namespace maps
