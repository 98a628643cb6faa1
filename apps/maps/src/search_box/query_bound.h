#pragma once
// The longest text a search sends to a service and keeps as a recent search: 256 characters.
// Place names and addresses are far shorter; a longer text (a paste gone wrong) is cut at a
// character boundary, so requests, the stored recents, list rows and status texts stay small.

#include <cstddef>
#include <string>
#include <string_view>

namespace maps {

inline constexpr std::size_t kMaxQueryChars = 256;

struct BoundedQuery {
  std::string text;
  bool cut = false;
};

// The first kMaxQueryChars characters of a UTF-8 text.
BoundedQuery bound_query(std::string_view text);

// What a search sends for the text of a field: the text trimmed of white space, then cut to
// the bound. A reply answers the field's current text exactly when it carries this text.
BoundedQuery query_to_send(std::string_view field_text);

// The busy status of a search for a query: says so when the text was cut.
std::string searching_status(const BoundedQuery& query);

}  // namespace maps
