/*
 * Walks a node from either source into a model value by its static type. read_value sends texts,
 * booleans, numbers, lists, optionals, records, enumerations and tagged unions each to its own
 * reader. Records are read from an object keyed by field name or from an array in field order.
 * Unions are read from an alternative's name or from a one-key object. Text lengths and list sizes
 * are checked against the bounds of each field's declaration before the value is copied. Every
 * failure is a ReadError holding its message and the node's offset, and read_top is the entry
 * point that applies UnionForms at the top only.
 */
#pragma once
// The one reader of every JSON form, generic over the field declarations of json_schema.h and
// over the source of JSON nodes. A node source supplies:
//   Kind kind(); bool boolean(); int64 signed_value(); uint64 unsigned_value();
//   double float_value(); string_view string(); size_t offset() (where an error points);
//   elements() and members(): cursors whose next() gives the next element / member, nothing at
//   the end, or the syntax error that cut the input short; their offset() is the closing
//   bracket's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "model/json_forms.h"
#include "model/limits.h"
#include "model/json_schema.h"
#include "model/json_text.h"

namespace maps::json {

// The offset becomes the line and column of a JsonError in json_read.cpp.
struct ReadError {
  std::string message;
  std::size_t offset = 0;  // bytes from the start of the input
};
using Status = std::expected<void, ReadError>;

// Signed and Unsigned follow the parser's classification of an integer; read_integer accepts
// either one for any target type whose range holds the value.
enum class Kind : std::uint8_t { Null, Bool, Signed, Unsigned, Float, String, Array, Object };

// Which forms a tagged union accepts at the top of an input.
struct UnionForms {
  // Both forms are allowed by default; decode_*_tagged and decode_*_bare allow one form each.
  bool bare = true;    // "Name"
  bool tagged = true;  // {"Name": ...}
};

// Reads a whole input as T: the fast path, then, only when it fails, the slow path that locates
// the first error. Both are exposed so tests can hold them to the same results.
template <class T>
JsonRead<T> read_json(std::string_view input, UnionForms forms = {});
template <class T>
std::optional<T> read_json_fast(std::string_view input, UnionForms forms = {});
template <class T>
JsonRead<T> read_json_located(std::string_view input, UnionForms forms = {});
// The value or nothing, for callers that need no error: a tree the fast path parsed and
// refused is not parsed a second time.
template <class T>
std::optional<T> read_json_unlocated(std::string_view input, UnionForms forms = {});

// Declared ahead because read_list, read_bounded, read_tagged and the optional branch all recurse
// into it.
template <class T>
Status read_value(const auto& node, T& out);

// ---- error texts --------------------------------------------------------------------------

inline std::string describe(const auto& node) {
  // The found value as error messages show it, e.g. "integer `-1`", "boolean `true`", or a string
  // quoted by append_debug_string.
  std::string text;
  switch (node.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return node.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Signed: return fmt::format("integer `{}`", node.signed_value());
    case Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_value());
    case Kind::Float:
      text = "floating point `";
      append_float_with_point(text, node.float_value());
      text.push_back('`');
      return text;
    case Kind::String:
      text = "string ";
      append_debug_string(text, node.string());
      return text;
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  // Reached only for a kind value outside the enumeration.
  return "value";
}

// A node of the wrong kind, e.g. "invalid type: string \"a\", expected u8".
inline ReadError invalid_type(const auto& node, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(node), expected), node.offset()};
}

// A node of the right kind with a value out of range, e.g. "invalid value: integer `-1`, expected
// u8".
inline ReadError invalid_value(const auto& node, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(node), expected), node.offset()};
}

// With three names A, B and C, found X gives "unknown variant `X`, expected one of `A`, `B`, `C`".
template <std::size_t N>
std::string unknown_variant(std::string_view found, const std::array<std::string_view, N>& names) {
  std::string text = fmt::format("unknown variant `{}`, expected ", found);
  if constexpr (N == 1) {
    text += fmt::format("`{}`", names[0]);
  } else if constexpr (N == 2) {
    text += fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    text += "one of ";
    for (std::size_t i = 0; i < N; ++i) text += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  }
  return text;
}

// For a record of 2 fields this gives the record's expecting text followed by " with 2 elements";
// a single field drops the s.
template <class R>
std::string length_text() {
  constexpr std::size_t n = field_count<R>;
  return fmt::format("{} with {} element{}", Record<R>::expecting, n, n == 1 ? "" : "s");
}

// Only these four integer types have a JSON form; any other stops compilation.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::size_t>)
    return "usize";
  else
    static_assert(sizeof(T) == 0, "no JSON form for this integer type");
}

// ---- leaves -------------------------------------------------------------------------------

template <class T>
Status read_integer(const auto& node, T& out) {
  // std::in_range compares without conversion, so -1 into u8 or 300 into u8 is refused rather than
  // wrapped. A float such as 1.0 is a type error, not an integer.
  if (node.kind() == Kind::Signed) {
    const std::int64_t v = node.signed_value();
    if (!std::in_range<T>(v)) return std::unexpected(invalid_value(node, integer_name<T>()));
    out = static_cast<T>(v);
    return {};
  }
  if (node.kind() == Kind::Unsigned) {
    const std::uint64_t v = node.unsigned_value();
    if (!std::in_range<T>(v)) return std::unexpected(invalid_value(node, integer_name<T>()));
    out = static_cast<T>(v);
    return {};
  }
  return std::unexpected(invalid_type(node, integer_name<T>()));
}

// Integers widen to double; those beyond 2^53 in magnitude may round.
inline Status read_float(const auto& node, double& out) {
  switch (node.kind()) {
    case Kind::Float: out = node.float_value(); return {};
    case Kind::Signed: out = static_cast<double>(node.signed_value()); return {};
    case Kind::Unsigned: out = static_cast<double>(node.unsigned_value()); return {};
    default: return std::unexpected(invalid_type(node, "f64"));
  }
}

// ---- bounds -------------------------------------------------------------------------------

// Refused before it is copied: a text longer than any the application writes.
inline Status check_text(std::string_view field, const auto& node) {
  // A node that is not a string passes here; read_value reports its kind afterwards. Since the
  // check reads only the length, an oversize text is never copied.
  if (node.kind() != Kind::String || node.string().size() <= kTextBytes) return {};
  return std::unexpected(ReadError{fmt::format("field `{}` holds a text of {} bytes, more than the {} allowed", field,
                                               node.string().size(), kTextBytes),
                                   node.offset()});
}

// A list of at most `limit` elements; the elements of a field's list of texts are bounded as
// the field's own text would be.
template <class E>
Status read_list(const auto& node, std::vector<E>& out, std::string_view field = {}, std::size_t limit = SIZE_MAX) {
  if (node.kind() != Kind::Array) return std::unexpected(invalid_type(node, "a sequence"));
  auto elements = node.elements();
  out.clear();
  // The reservation is capped at the limit, so a huge array cannot make the reader reserve more
  // than it will ever keep.
  out.reserve(std::min<std::size_t>(elements.size_hint(), limit));
  for (;;) {
    auto next = elements.next();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) return {};
    // The limit is checked before an element beyond it is read: with limit 2, the third element is
    // refused at its own offset. An element is read in place, so on failure out keeps the elements
    // read before it.
    if (out.size() == limit) {
      return std::unexpected(
          ReadError{fmt::format("field `{}` holds more than the {} elements allowed", field, limit), (**next).offset()});
    }
    if constexpr (std::is_same_v<E, std::string>) {
      // An empty field name means a nested list that read_value reached, and such a list has no
      // text bound.
      if (!field.empty()) {
        if (auto s = check_text(field, **next); !s) return s;
      }
    }
    if (auto s = read_value(**next, out.emplace_back()); !s) return s;
  }
}

// One field's value, within the field's bounds.
template <class F>
Status read_bounded(const F& field, const auto& node, typename F::Member& out) {
  using M = typename F::Member;
  // A null optional text passes check_text because its kind is not String.
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>) {
    if (auto s = check_text(field.name, node); !s) return s;
  }
  // Only lists use the field's limit; every other member type is read by read_value.
  if constexpr (is_vector<M>::value) {
    return read_list(node, out, field.name, field.limit);
  } else {
    return read_value(node, out);
  }
}

// ---- records ------------------------------------------------------------------------------

template <class R>
inline constexpr auto field_names = std::apply(
    [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, Record<R>::fields);

// A linear search in declaration order; returns the field count for an unknown key.
template <class R>
std::size_t field_index(std::string_view key) {
  constexpr auto& names = field_names<R>;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return i;
  }
  return names.size();
}

// Reads the value of field `index` of R.
template <class R>
Status read_field(std::size_t index, const auto& node, R& out) {
  Status status;
  // The || fold stops at the field whose index matches. Callers pass only an index below
  // field_count, so status is always set.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (status = read_bounded(std::get<I>(Record<R>::fields), node,
                                                out.*(std::get<I>(Record<R>::fields).member)),
                          true)
                       : false) ||
           ...);
  }
  (std::make_index_sequence<field_count<R>>{});
  return status;
}

// Members are read in input order; a field's first occurrence is read, and a second one is refused
// at that second key's offset. Errors in members come before any missing-field error.
template <class R>
Status read_record_object(const auto& node, R& out) {
  constexpr std::size_t n = field_count<R>;
  std::array<bool, n> seen{};
  auto members = node.members();
  for (;;) {
    auto next = members.next();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    const auto& member = **next;
    const std::size_t index = field_index<R>(member.key);
    if (index == n) continue;  // unknown keys are skipped, whatever their value
    if (seen[index]) {
      return std::unexpected(ReadError{fmt::format("duplicate field `{}`", member.key), member.key_offset});
    }
    seen[index] = true;
    if (auto s = read_field(index, member.value, out); !s) return s;
  }
  Status status;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(([&] {
      const auto& field = std::get<I>(Record<R>::fields);
      if (seen[I]) return true;
      // Missing required fields are checked in declaration order, and the && fold stops at the
      // first, reporting it at the closing brace's offset.
      if (field.presence == Presence::Required) {
        status = std::unexpected(ReadError{fmt::format("missing field `{}`", field.name), members.offset()});
        return false;
      }
      // An absent field that is not required is reset, so nothing already in out survives the
      // read.
      out.*field.member = {};
      return true;
    }() && ...));
  }
  (std::make_index_sequence<n>{});
  return status;
}

// Fields are read in declaration order from successive elements. Once the array ends, each
// remaining field must be Defaulted; a field with any other presence stops the read. Example: a
// 3-field record read from [1, 2] whose third field is Required gives "invalid length 2, expected
// … with 3 elements" at the closing bracket.
template <class R>
Status read_record_array(const auto& node, R& out) {
  auto elements = node.elements();
  bool ended = false;
  Status status;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(([&] {
      const auto& field = std::get<I>(Record<R>::fields);
      if (!ended) {
        auto next = elements.next();
        if (!next) {
          status = std::unexpected(std::move(next.error()));
          return false;
        }
        if (*next) {
          status = read_bounded(field, **next, out.*field.member);
          return status.has_value();
        }
        ended = true;
      }
      if (field.presence == Presence::Defaulted) {
        out.*field.member = {};
        return true;
      }
      status = std::unexpected(
          ReadError{fmt::format("invalid length {}, expected {}", I, length_text<R>()), elements.offset()});
      return false;
    }() && ...));
  }
  (std::make_index_sequence<field_count<R>>{});
  // Every field took an element and the array has not yet ended, so one more next() checks for an
  // extra element.
  if (!status || ended) return status;
  auto next = elements.next();
  if (!next) return std::unexpected(std::move(next.error()));
  if (*next) {
    return std::unexpected(ReadError{"trailing characters: expected `]` after the last field", (**next).offset()});
  }
  return {};
}

template <class R>
Status read_record(const auto& node, R& out) {
  // Either form is accepted for any record, at any depth.
  if (node.kind() == Kind::Object) return read_record_object(node, out);
  if (node.kind() == Kind::Array) return read_record_array(node, out);
  return std::unexpected(invalid_type(node, Record<R>::expecting));
}

// ---- enumerations and tagged unions -------------------------------------------------------

template <class T>
constexpr const auto& alternative_names() {
  // Enumerations and unions share one name list per type; its order must match the enumerators'
  // values or the variant's alternatives.
  if constexpr (EnumType<T>)
    return Enum<T>::names;
  else
    return Union<T>::names;
}

// Returns N for a name that is not in the list.
template <std::size_t N>
std::size_t name_index(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return N;
}

// Calls f(std::in_place_index<I>) for the runtime alternative index of T.
template <class T>
Status with_alternative(std::size_t index, auto&& f) {
  // Turns a runtime index into a compile-time alternative with the same fold as read_field;
  // callers check index < N first.
  Status status;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (status = f(std::in_place_index<I>), true) : false) || ...);
  }
  (std::make_index_sequence<alternative_names<T>().size()>{});
  return status;
}

// The string form: only an alternative without data can be named.
template <class T>
Status read_bare(std::size_t index, const auto& node, T& out) {
  // The enumerator is the name's position in the name list.
  if constexpr (EnumType<T>) {
    out = static_cast<T>(index);
    return {};
  } else {
    return with_alternative<T>(index, [&]<std::size_t I>(std::in_place_index_t<I>) -> Status {
      using Alt = std::variant_alternative_t<I, T>;
      if constexpr (UnitType<Alt>) {
        out.template emplace<I>();
        return {};
      } else {
        // An alternative that carries data cannot be named by a string alone; the error says which
        // form was expected.
        const std::string_view expected = NewtypeType<Alt> ? "newtype variant" : "struct variant";
        return std::unexpected(
            ReadError{fmt::format("invalid type: unit variant, expected {}", expected), node.offset()});
      }
    });
  }
}

// The object form of an alternative without data must hold null, e.g. {"Name": null}.
inline Status read_unit(const auto& node) {
  if (node.kind() != Kind::Null) return std::unexpected(invalid_type(node, "unit"));
  return {};
}

// The object form's value.
template <class T>
Status read_tagged(std::size_t index, const auto& node, T& out) {
  if constexpr (EnumType<T>) {
    // out is set before the value is checked, so on failure it already holds the named enumerator.
    out = static_cast<T>(index);
    return read_unit(node);
  } else {
    return with_alternative<T>(index, [&]<std::size_t I>(std::in_place_index_t<I>) -> Status {
      using Alt = std::variant_alternative_t<I, T>;
      // The alternative is constructed before its data is read, so on failure the variant holds a
      // partly read alternative.
      auto& alt = out.template emplace<I>();
      if constexpr (UnitType<Alt>)
        return read_unit(node);
      else if constexpr (NewtypeType<Alt>)
        return read_value(node, alt.*Newtype<Alt>::member);
      else
        return read_record(node, alt);
    });
  }
}

template <class T>
Status read_union(const auto& node, T& out, UnionForms forms = {}) {
  constexpr auto& names = alternative_names<T>();
  // A string is read as a name only when the bare form is allowed; otherwise it falls through to
  // the final error.
  if (node.kind() == Kind::String && forms.bare) {
    const std::string_view name = node.string();
    const std::size_t index = name_index(names, name);
    if (index == names.size()) {
      return std::unexpected(ReadError{unknown_variant(name, names), node.offset()});
    }
    return read_bare(index, node, out);
  }
  if (node.kind() == Kind::Object && forms.tagged) {
    auto members = node.members();
    auto first = members.next();
    if (!first) return std::unexpected(std::move(first.error()));
    // An empty object names no alternative and is refused at its closing brace.
    if (!*first) return std::unexpected(ReadError{"expected a variant name", members.offset()});
    const auto& member = **first;
    const std::size_t index = name_index(names, member.key);
    if (index == names.size()) {
      return std::unexpected(ReadError{unknown_variant(member.key, names), member.key_offset});
    }
    // The first member's value is read before a second key is looked for, so an error inside the
    // value is reported first.
    if (auto s = read_tagged(index, member.value, out); !s) return s;
    auto second = members.next();
    if (!second) return std::unexpected(std::move(second.error()));
    if (*second) {
      return std::unexpected(ReadError{"expected `}` after the variant's value", (**second).key_offset});
    }
    return {};
  }
  // The message names only the forms that forms allows.
  std::string_view expected = forms.bare && forms.tagged ? "a string or a one-key object"
                              : forms.bare               ? "a string"
                                                         : "a one-key object";
  return std::unexpected(ReadError{fmt::format("expected {} naming a variant", expected), node.offset()});
}

// ---- dispatch by type ---------------------------------------------------------------------

template <class T>
Status read_value(const auto& node, T& out) {
  // No length bound here; read_bounded checks texts before it calls this.
  if constexpr (std::is_same_v<T, std::string>) {
    if (node.kind() != Kind::String) return std::unexpected(invalid_type(node, "a string"));
    out.assign(node.string());
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (node.kind() != Kind::Bool) return std::unexpected(invalid_type(node, "a boolean"));
    out = node.boolean();
    return {};
  } else if constexpr (std::is_same_v<T, double>) {
    return read_float(node, out);
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer(node, out);
  } else if constexpr (is_vector<T>::value) {
    return read_list(node, out);
  } else if constexpr (is_optional<T>::value) {
    // Null empties the optional; any other kind is read as the contained type, so a nested
    // optional can never be read as engaged but holding null.
    if (node.kind() == Kind::Null) {
      out.reset();
      return {};
    }
    return read_value(node, out.emplace());
  } else if constexpr (EnumType<T> || UnionType<T>) {
    // Nested enumerations and unions accept both forms.
    return read_union(node, out);
  } else {
    static_assert(RecordType<T>, "no JSON form for this type");
    return read_record(node, out);
  }
}

// The only place where forms applies: the input's top-level value.
template <class T>
Status read_top(const auto& node, T& out, UnionForms forms) {
  if constexpr (EnumType<T> || UnionType<T>)
    return read_union(node, out, forms);
  else
    return read_value(node, out);
}

}  // namespace maps::json
