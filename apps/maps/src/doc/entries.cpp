#include "doc/entries.h"

#include <concepts>
#include <tuple>
#include <type_traits>
#include <utility>

#include "doc/enum_keys.h"
#include "model/json_schema.h"

namespace maps {

namespace {

// A record's document form is a map holding each field of its JSON field table under the
// field's name (json::Record): one table gives both forms.
template <class T>
std::optional<T> read_record(const kdoc::Document& doc, kdoc::ObjId map);
template <class T>
void write_record(kdoc::Document& doc, kdoc::ObjId map, const T& record);

// Counts are stored as 64-bit numbers; the records keep their low bits.
template <class M>
concept Count = std::unsigned_integral<M> && !std::same_as<M, bool>;

// A field's value by the member's type: a text as a text object, an enumeration as its key, a
// nested record as a map, a list as a list of maps (missing reads as empty, an element that
// does not read is left out); nothing when it is missing or does not read.
template <class M>
std::optional<M> read_value(const kdoc::Document& doc, kdoc::ObjId map, std::string_view key) {
  if constexpr (std::same_as<M, std::string>) {
    return get_text(doc, map, key);
  } else if constexpr (std::same_as<M, std::optional<std::string>>) {
    auto text = get_text(doc, map, key);
    return text ? std::optional<M>(std::move(text)) : std::nullopt;
  } else if constexpr (std::same_as<M, bool>) {
    return get_bool(doc, map, key);
  } else if constexpr (std::same_as<M, double>) {
    return get_f64(doc, map, key);
  } else if constexpr (Count<M>) {
    const auto n = get_u64(doc, map, key);
    return n ? std::optional(static_cast<M>(*n)) : std::nullopt;
  } else if constexpr (std::is_enum_v<M>) {
    const auto text = get_text(doc, map, key);
    return text ? parse_enum_key<M>(*text) : std::nullopt;
  } else if constexpr (json::is_vector<M>::value) {
    return read_list(doc, map, key, map_element(read_record<typename M::value_type>));
  } else {
    static_assert(json::RecordType<M>, "a field the document form cannot hold");
    const auto entry = get_map(doc, map, key);
    return entry ? read_record<M>(doc, *entry) : std::nullopt;
  }
}

template <class M>
void write_value(kdoc::Document& doc, kdoc::ObjId map, std::string_view key, const M& value) {
  if constexpr (std::same_as<M, std::string>) {
    put_text(doc, map, key, value);
  } else if constexpr (std::same_as<M, std::optional<std::string>>) {
    put_opt_text(doc, map, key, value);
  } else if constexpr (std::same_as<M, bool>) {
    put_bool(doc, map, key, value);
  } else if constexpr (std::same_as<M, double>) {
    put_f64(doc, map, key, value);
  } else if constexpr (Count<M>) {
    put_u64(doc, map, key, value);
  } else if constexpr (std::is_enum_v<M>) {
    put_text(doc, map, key, enum_key(value));
  } else if constexpr (json::is_vector<M>::value) {
    write_list(doc, map, key, value, write_record<typename M::value_type>);
  } else {
    static_assert(json::RecordType<M>, "a field the document form cannot hold");
    write_record(doc, ensure_map(doc, map, key), value);
  }
}

// A missing field drops the record when JSON requires it, unless the document form reads it
// as its default.
template <class T>
std::optional<T> read_record(const kdoc::Document& doc, kdoc::ObjId map) {
  T record{};
  const auto read_field = [&](const auto& field) {
    using M = typename std::remove_cvref_t<decltype(field)>::Member;
    if (auto value = read_value<M>(doc, map, field.name)) {
      record.*(field.member) = std::move(*value);
      return true;
    }
    return field.presence != json::Presence::Required || field.defaulted_in_document;
  };
  const bool complete =
      std::apply([&](const auto&... field) { return (read_field(field) && ...); }, json::Record<T>::fields);
  if (!complete) return std::nullopt;
  return record;
}

// In table order, but for a field placed after another, which follows that one.
template <class T>
void write_record(kdoc::Document& doc, kdoc::ObjId map, const T& record) {
  std::apply(
      [&](const auto&... field) {
        const auto write = [&](const auto& f) { write_value(doc, map, f.name, record.*(f.member)); };
        const auto write_placed_after = [&](std::string_view name) {
          ((field.written_after == name ? write(field) : void()), ...);
        };
        ((field.written_after.empty() ? (write(field), write_placed_after(field.name)) : void()), ...);
      },
      json::Record<T>::fields);
}

}  // namespace

std::optional<Place> read_place(const kdoc::Document& doc, kdoc::ObjId entry) { return read_record<Place>(doc, entry); }

std::optional<DownloadedRegion> read_region(const kdoc::Document& doc, kdoc::ObjId entry) {
  return read_record<DownloadedRegion>(doc, entry);
}

std::optional<RouteStep> read_step(const kdoc::Document& doc, kdoc::ObjId step) {
  return read_record<RouteStep>(doc, step);
}

std::optional<TransitLeg> read_leg(const kdoc::Document& doc, kdoc::ObjId leg) {
  return read_record<TransitLeg>(doc, leg);
}

std::optional<TransitJourney> read_journey(const kdoc::Document& doc, kdoc::ObjId journey) {
  return read_record<TransitJourney>(doc, journey);
}

std::optional<Route> read_route(const kdoc::Document& doc, kdoc::ObjId route) {
  return read_record<Route>(doc, route);
}

void write_place_fields(kdoc::Document& doc, kdoc::ObjId entry, const Place& place) {
  write_record(doc, entry, place);
}

void write_region_fields(kdoc::Document& doc, kdoc::ObjId entry, const DownloadedRegion& region) {
  write_record(doc, entry, region);
}

void write_route(kdoc::Document& doc, kdoc::ObjId root, const std::optional<Route>& route) {
  if (!route) return;
  write_record(doc, ensure_map(doc, root, "route"), *route);
}

void write_transit(kdoc::Document& doc, kdoc::ObjId root, const std::vector<TransitJourney>& transit) {
  write_value(doc, root, "transit", transit);
}

}  // namespace maps
