#pragma once
// Every text of a service answer cut to the bound the document holds texts to, on the request
// thread, so that a hostile answer's megabytes of name never reach the user-interface thread
// and whatever is stored from an answer reads back. A text is cut, not dropped: the record
// stays whole and usable, and a cut at a character's end keeps the parser's valid UTF-8 valid.

#include <string>
#include <tuple>
#include <type_traits>

#include "model/json_schema.h"
#include "model/limits.h"
#include "model/model.h"
#include "net/service_records.h"
#include "net/service_reply.h"

namespace maps::net {

inline void bound_text(std::string& text) { text.resize(utf8_prefix(text, kTextBytes).size()); }

template <class T>
void bound_texts(T& value);

// The service's own records, which have no JSON form of their own.
inline void bound_texts(SearchHit& hit) {
  bound_text(hit.name);
  bound_text(hit.detail);
}
inline void bound_texts(Poi& poi) {
  for (std::string* text : {&poi.id, &poi.name, &poi.address}) bound_text(*text);
  for (auto* text : {&poi.opening_hours, &poi.website, &poi.phone, &poi.kind}) {
    if (*text) bound_text(**text);
  }
}

// A model record through its field table, so that a field added to a record is bounded too.
template <class T>
void bound_texts(T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    bound_text(value);
  } else if constexpr (json::is_optional<T>::value) {
    if (value) bound_texts(*value);
  } else if constexpr (json::is_vector<T>::value) {
    if constexpr (!std::is_same_v<T, std::vector<LatLon>>) {
      for (auto& element : value) bound_texts(element);
    }
  } else if constexpr (json::RecordType<T>) {
    std::apply([&](const auto&... field) { (bound_texts(value.*(field.member)), ...); }, json::Record<T>::fields);
  } else {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "a record the answers' bound does not know");
  }
}

// The records of the answer, or the error text the status line shows.
template <class T>
void bound_texts(ServiceResult<T>& result) {
  if (result) {
    bound_texts(*result);
  } else {
    bound_text(result.error());
  }
}

}  // namespace maps::net
