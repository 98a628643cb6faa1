/*
 * Cuts search text at a character count by counting UTF-8 lead bytes, and words the busy status.
 */
#include "search_box/query_bound.h"

#include <fmt/format.h>

#include "model/model.h"

namespace maps {

BoundedQuery bound_query(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Count lead bytes only; a cut never splits a character's sequence.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Reached at the 257th character, keeping the bytes before it; a text of exactly 256
    // characters returns uncut.
    if (chars == kMaxQueryChars) return {std::string(text.substr(0, i)), true};
    ++chars;
  }
  return {std::string(text), false};
}

BoundedQuery query_to_send(std::string_view field_text) { return bound_query(trim_unicode(field_text)); }

std::string searching_status(const BoundedQuery& query) {
  if (!query.cut) return "Searching…";
  return fmt::format("Search text cut to its first {} characters · Searching…", kMaxQueryChars);
}

}  // namespace maps
