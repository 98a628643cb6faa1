#pragma once
// Where a press on the search field or its dropdown landed: the field, its clear button, a
// result row, or the card around the rows.

#include <cstddef>
#include <variant>

namespace maps {

namespace search_target {
struct Field {
  bool operator==(const Field&) const = default;
};
struct Clear {
  bool operator==(const Clear&) const = default;
};
struct Result {
  std::size_t index = 0;
  bool operator==(const Result&) const = default;
};
struct Backdrop {
  bool operator==(const Backdrop&) const = default;
};
}  // namespace search_target

using SearchTarget =
    std::variant<search_target::Field, search_target::Clear, search_target::Result, search_target::Backdrop>;

}  // namespace maps
